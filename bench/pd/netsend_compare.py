#!/usr/bin/env python3
"""The socket client module against Pure Data's [netsend -b] sending the same messages over
loopback, both measured in one run.

Pure Data runs headless (pd -nogui -nosound -nomidi) on a patch this script writes: after
connecting it sends COUNT messages of SIZE bytes in one go and quits. A receiver counts the
bytes; the rate runs from the first byte to the last. Each size is sent twice: into
netsend_receiver (bench/pd, C++), which reads as fast as bytes come, as the module's peer does, so
its rates are the ones set beside the module's; and into a reader in this script, which is slower
than Pure Data's sends, so they pile up in the kernel and seldom wake it (as the jhost graph's peer
below is, so its CPU per message is the one set beside that graph's). Pure Data's CPU time (user and system, from
the kernel's account of the child) is taken for COUNT messages and for none (start-up and quit
alone, the baseline); the difference over COUNT is its CPU per message.

The module's figures come from netclient_bench in the same run: data messages from a source
through the module to jnetpeer's core, which acknowledges each, against a raw client; one block
per run of deliveries ("send"), and as many as the window has room for queued at once ("burst",
as Pure Data's patch sends its messages in one go), which the module writes together.

Then a whole jhost process: `jhost run` of a graph in which a simulated tracker (four stations,
its replies cut into 16-byte chunks: 16, 16 and 15 bytes a record) feeds the socket client, which
sends every chunk as a data message to a peer in this script that acknowledges each. Its CPU
time for the run less that of the same graph for as long with no message flowing (continuous
output never asked for), over the messages received, is its CPU per message, set beside Pure
Data's.

Needs the package puredata-core; without it the script says so and gives the module's figures
alone. --install installs it with apt-get (as root).

  bench/pd/netsend_compare.py [--install] [--count N] [--build DIR] [--seconds S] [--rate R]
"""
import argparse
import json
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
        self.reads = 0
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
                self.reads += 1
                self.last = now
        self.listener.close()

    def join(self):
        self.thread.join(30)


class ProgramReceiver:
    """The same as Receiver, but netsend_receiver (bench/pd/NetsendReceiver.cpp) reads: a reader
    in C++ that takes what has come as fast as it comes, as the module's peer does."""

    def __init__(self, program, expected):
        self.process = subprocess.Popen([program, str(expected)], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.received, self.reads, self.seconds = 0, 0, 0.0

    def join(self):
        out, _ = self.process.communicate(timeout=60)
        fields = out.split()
        if len(fields) == 3:
            self.received, self.reads, self.seconds = int(fields[0]), int(fields[1]), float(fields[2])


def run_pd(pd, folder, count, size, receiver_program=None):
    """Runs one patch; returns (bytes received, seconds first to last byte, CPU seconds, reads).
    With `receiver_program` that program receives, else a reader in this script."""
    if receiver_program:
        receiver = ProgramReceiver(receiver_program, count * size)
    else:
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
    if receiver_program:
        return receiver.received, receiver.seconds, cpu, receiver.reads
    seconds = (receiver.last - receiver.first) if receiver.first is not None else 0.0
    return receiver.received, seconds, cpu, receiver.reads


class AcknowledgingPeer:
    """The far end of one socket client connection: sends the channel count 1, then takes the
    module's data messages ([length u16 LE][sequence][channel][payload]) and acknowledges each
    ([sequence][0]), all the messages of one read in one write."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.messages = 0
        self.payload_bytes = 0
        self.connections = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.connections += 1
            with conn:
                self.serve(conn)
        self.listener.close()

    def serve(self, conn):
        conn.settimeout(0.2)
        conn.sendall(b"\x01")
        pending = b""
        while not self.stopping.is_set():
            try:
                data = conn.recv(1 << 20)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            buf = pending + data if pending else data
            at, end, sequences = 0, len(buf), bytearray()
            while end - at >= 2:
                length = buf[at] | (buf[at + 1] << 8)
                if end - at - 2 < length:
                    break
                sequences.append(buf[at + 2])
                self.payload_bytes += length - 2
                at += 2 + length
            pending = buf[at:]
            if sequences:
                self.messages += len(sequences)
                acks = bytearray(2 * len(sequences))
                acks[0::2] = sequences
                try:
                    conn.sendall(acks)
                except OSError:
                    return

    def stop(self):
        self.stopping.set()
        self.thread.join(10)


def graph_text(port, rate, flowing):
    modules = [
        {"name": "sim", "class": "JSimTrackerObj", "position": [40, 200],
         "content": {"stations": 4, "rate": rate, "chunk": 16, "seed": 1}},
        {"name": "tracker", "class": "JTrackerObj", "position": [240, 200],
         "content": {"numberSensors": 4}},
        {"name": "continuous", "class": "JToggleObj", "position": [200, 60],
         "content": {"value": 1}},
        {"name": "enable", "class": "JToggleObj", "position": [420, 60],
         "content": {"value": 1}},
        {"name": "net", "class": "JNetClientObj", "position": [460, 200],
         "content": {"address": "127.0.0.1", "port": port, "N": 1}},
    ]
    links = [
        {"from": "tracker.command", "to": "sim.command"},
        {"from": "enable.value", "to": "net.enable(logical)"},
        {"from": "sim.data", "to": "net.in-0"},
    ]
    if flowing:
        # Without this link the tracker never asks for continuous output: nothing flows.
        links.append({"from": "continuous.value", "to": "tracker.continuous data enabled"})
    return json.dumps({"format": "jhost-graph", "version": 1, "modules": modules, "links": links},
                      indent=1)


def run_jhost(jhost, folder, seconds, rate, flowing):
    """Runs the graph for `seconds`; returns (messages, payload bytes, CPU seconds, connections)."""
    peer = AcknowledgingPeer()
    path = os.path.join(folder, "graph.json")
    with open(path, "w") as f:
        f.write(graph_text(peer.port, rate, flowing))
    shutil.copy(os.path.join(ROOT, "examples", "polhemus.profile"), folder)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([jhost, "run", path, "--for", str(seconds), "--debug", os.path.join(folder, "debug.log")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=seconds + 60)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    peer.stop()
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return peer.messages, peer.payload_bytes, cpu, peer.connections


def graph_figures(build, seconds, rate):
    jhost = os.path.join(build, "bin", "jhost")
    if not os.path.exists(jhost):
        print("jhost not built (%s): build the default preset first" % jhost)
        return None
    with tempfile.TemporaryDirectory() as folder:
        idle = run_jhost(jhost, folder, seconds, rate, False)
        flowing = run_jhost(jhost, folder, seconds, rate, True)
    messages, payload, cpu, connections = flowing
    if messages == 0:
        print("jhost graph: FAILED, no message came")
        return None
    per_message = (cpu - idle[2]) / messages
    print("jhost graph (simulated tracker, 4 stations at %d cycles/s, 16-byte chunks -> socket "
          "client), %d s each" % (rate, seconds))
    print("  no message flowing: %.3f s CPU; flowing: %.3f s CPU, %d messages (%.1f bytes on "
          "average, %.0f msg/s), %d connection(s)"
          % (idle[2], cpu, messages, payload / messages, messages / seconds, connections))
    print("  CPU per message %.2f us (whole process, less the run with none)" % (1e6 * per_message))
    return per_message


def module_figures(build, count):
    bench = os.path.join(build, "bin", "netclient_bench")
    if not os.path.exists(bench):
        print("netclient_bench not built (%s): build the default preset first" % bench)
        return {}
    out = subprocess.run([bench, str(count), "3", "send", "burst"], capture_output=True, text=True,
                         timeout=600).stdout
    figures = {}
    for line in out.splitlines():
        m = re.match(r"(send|burst)\s+(\d+) B:\s+module\s+(\d+) msg/s\s+raw client\s+(\d+)", line)
        if m:
            figures[(m.group(1), int(m.group(2)))] = (float(m.group(3)), float(m.group(4)))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--install", action="store_true", help="install puredata-core with apt-get")
    parser.add_argument("--count", type=int, default=100000, help="messages per figure")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    parser.add_argument("--seconds", type=int, default=5, help="length of each jhost run")
    parser.add_argument("--rate", type=int, default=10000,
                        help="the simulated tracker's cycles per second (at most 10000)")
    args = parser.parse_args()

    pd = shutil.which("pd")
    if pd is None and args.install:
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "puredata-core"],
                       check=False)
        pd = shutil.which("pd")

    program = os.path.join(args.build, "bin", "netsend_receiver")
    if not os.path.exists(program):
        print("netsend_receiver not built (%s): Pure Data is measured against the reader in this "
              "script only" % program)
        program = None
    # Pure Data's figures by receiver: "c++" reads as the module's peer does (the rates are set
    # beside the module's); "python" is slower than Pure Data's sends, as the peer of the jhost
    # graph below is (its CPU per message is set beside that graph's).
    pd_rates = {}
    pd_cpu = {}
    if pd is None:
        print("Pure Data is not installed (Debian package puredata-core): its figures are left out."
              " Run with --install to install it.")
    else:
        with tempfile.TemporaryDirectory() as folder:
            _, _, idle_cpu, _ = run_pd(pd, folder, 0, 16)
            print("Pure Data [netsend -b], %d messages per figure in one go (start-up and quit "
                  "alone: %.3f s CPU)" % (args.count, idle_cpu))
            for size in (16, 1024):
                for reader in (["c++"] if program else []) + ["python"]:
                    received, seconds, cpu, reads = run_pd(pd, folder, args.count, size,
                                                           program if reader == "c++" else None)
                    if received != args.count * size or seconds <= 0:
                        print("  %4d B into %-6s: FAILED, %d of %d bytes came"
                              % (size, reader, received, args.count * size))
                        continue
                    rate = args.count / seconds
                    pd_rates[(size, reader)] = rate
                    pd_cpu[(size, reader)] = (cpu - idle_cpu) / args.count
                    print("  %4d B into a %-6s reader: %9.0f msg/s   CPU per message %.2f us "
                          "(whole process, less start-up)   %6d reads"
                          % (size, reader, rate, 1e6 * (cpu - idle_cpu) / args.count, reads))

    figures = module_figures(args.build, args.count)
    if figures:
        print("socket client module (netclient_bench: acknowledged by jnetpeer's core, in C++)")
    for road, size in sorted(figures, key=lambda k: (k[0] != "send", k[1])):
        module, raw = figures[(road, size)]
        line = "  %-5s %4d B: %9.0f msg/s   raw client %9.0f msg/s" % (road, size, module, raw)
        if (size, "c++") in pd_rates:
            line += "   module / Pure Data into C++ %.2fx" % (module / pd_rates[(size, "c++")])
        if (size, "python") in pd_rates:
            line += ", into Python %.2fx" % (module / pd_rates[(size, "python")])
        print(line)

    per_message = graph_figures(args.build, args.seconds, args.rate)
    base = pd_cpu.get((16, "python"), 0)
    if per_message is not None and base > 0:
        print("  jhost graph / Pure Data into Python, CPU per 16-byte message: %.2fx (aim <= 2x)"
              % (per_message / base))
    return 0


if __name__ == "__main__":
    sys.exit(main())
