#!/usr/bin/env python3
"""The socket client module against Pure Data's [netsend -b] sending the same messages over
loopback, both measured in one run.

Pure Data runs headless (pd -nogui -nosound -nomidi) on a patch this script writes: after
connecting it sends COUNT messages of SIZE bytes in one go and quits. The receiver here counts the
bytes; the rate runs from the first byte to the last. Pure Data's CPU time (user and system, from
the kernel's account of the child) is taken for COUNT messages and for none (start-up and quit
alone, the baseline); the difference over COUNT is its CPU per message.

The module's figures come from netclient_bench in the same run: data messages from a source
through the module to jnetpeer's core, which acknowledges each, against a raw client.

Needs the package puredata-core; without it the script says so and gives the module's figures
alone. --install installs it with apt-get (as root).

  bench/pd/netsend_compare.py [--install] [--count N] [--build DIR]
"""
import argparse
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def patch_text(port, count, size):
    # loadbang -> [t b b]: connect first, then after 300 ms [t b b] again: COUNT bangs of
    # [until] each send one message, then pd quits.
    payload = " ".join(["112"] * size)
    lines = [
        "#N canvas 0 0 600 400 12;",
        "#X obj 20 20 loadbang;",                      # 0
        "#X obj 20 50 t b b;",                         # 1
        "#X msg 120 80 connect 127.0.0.1 %d;" % port,  # 2
        "#X obj 120 260 netsend -b;",                  # 3
        "#X obj 20 80 delay 300;",                     # 4
        "#X obj 20 110 t b b;",                        # 5
        "#X msg 60 140 %d;" % count,                   # 6
        "#X obj 60 170 until;",                        # 7
        "#X msg 60 200 send %s;" % payload,            # 8
        "#X msg 20 320 \\; pd quit;",                  # 9
        "#X connect 0 0 1 0;",
        "#X connect 1 1 2 0;",
        "#X connect 2 0 3 0;",
        "#X connect 1 0 4 0;",
        "#X connect 4 0 5 0;",
        "#X connect 5 1 6 0;",
        "#X connect 6 0 7 0;",
        "#X connect 7 0 8 0;",
        "#X connect 8 0 3 0;",
        "#X connect 5 0 9 0;",
    ]
    return "\n".join(lines) + "\n"


class Receiver:
    """Accepts one connection and counts its bytes until `expected` have come or it closes."""

    def __init__(self, expected):
        self.expected = expected
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(20)
        self.port = self.listener.getsockname()[1]
        self.received = 0
        self.first = None
        self.last = None
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        try:
            conn, _ = self.listener.accept()
        except socket.timeout:
            return
        conn.settimeout(20)
        with conn:
            while self.received < self.expected:
                try:
                    data = conn.recv(1 << 20)
                except socket.timeout:
                    break
                if not data:
                    break
                now = time.perf_counter()
                if self.first is None:
                    self.first = now
                self.received += len(data)
                self.last = now
        self.listener.close()

    def join(self):
        self.thread.join(30)


def run_pd(pd, folder, count, size):
    """Runs one patch; returns (bytes received, seconds first to last byte, CPU seconds)."""
    receiver = Receiver(count * size)
    path = os.path.join(folder, "send_%d_%d.pd" % (count, size))
    with open(path, "w") as f:
        f.write(patch_text(receiver.port, count, size))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([pd, "-nogui", "-nosound", "-nomidi", "-nrt", "-open", path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    receiver.join()
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    seconds = (receiver.last - receiver.first) if receiver.first is not None else 0.0
    return receiver.received, seconds, cpu


def module_figures(build, count):
    bench = os.path.join(build, "bin", "netclient_bench")
    if not os.path.exists(bench):
        print("netclient_bench not built (%s): build the default preset first" % bench)
        return {}
    out = subprocess.run([bench, str(count), "3"], capture_output=True, text=True, timeout=600).stdout
    figures = {}
    for line in out.splitlines():
        m = re.match(r"send\s+(\d+) B:\s+module\s+(\d+) msg/s\s+raw client\s+(\d+)", line)
        if m:
            figures[int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--install", action="store_true", help="install puredata-core with apt-get")
    parser.add_argument("--count", type=int, default=100000, help="messages per figure")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    args = parser.parse_args()

    pd = shutil.which("pd")
    if pd is None and args.install:
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "puredata-core"],
                       check=False)
        pd = shutil.which("pd")

    pd_rates = {}
    if pd is None:
        print("Pure Data is not installed (Debian package puredata-core): its figures are left out."
              " Run with --install to install it.")
    else:
        with tempfile.TemporaryDirectory() as folder:
            _, _, idle_cpu = run_pd(pd, folder, 0, 16)
            print("Pure Data [netsend -b], %d messages per figure (start-up and quit alone: "
                  "%.3f s CPU)" % (args.count, idle_cpu))
            for size in (16, 1024):
                received, seconds, cpu = run_pd(pd, folder, args.count, size)
                if received != args.count * size or seconds <= 0:
                    print("  %4d B: FAILED, %d of %d bytes came" % (size, received, args.count * size))
                    continue
                rate = args.count / seconds
                pd_rates[size] = rate
                print("  %4d B: %9.0f msg/s   CPU per message %.2f us (whole process, less start-up)"
                      % (size, rate, 1e6 * (cpu - idle_cpu) / args.count))

    figures = module_figures(args.build, args.count)
    if figures:
        print("socket client module (netclient_bench: acknowledged by jnetpeer's core)")
    for size in sorted(figures):
        module, raw = figures[size]
        line = "  %4d B: %9.0f msg/s   raw client %9.0f msg/s" % (size, module, raw)
        if size in pd_rates:
            line += "   module / Pure Data %.2fx" % (module / pd_rates[size])
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
