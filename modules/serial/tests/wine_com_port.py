#!/usr/bin/env python3
"""The Windows build's serial code on a real tty under wine.

A pseudo-terminal made here stands for the device; wine maps it as a COM port through its
registry key for ports (HKLM\\Software\\Wine\\Ports, read when wine's services start; the test
suite keeps one wine server running, so the link the key leads to, dosdevices/comN, is made here
too). The far end plays a tracker: each 'P' is answered with a record. Then, as Windows programs:

  jhost.exe ports --probe COMn       must name a tracker at 115200 baud
  jhost.exe run GRAPH --for 2        a JSerialObj on COMn behind a tracker module, polled by a
                                     timer, must print decoded records
  jhost.exe run GRAPH --for 4        the same, with the far end closed once records flow: the
                                     module must say it lost the line, and the run end cleanly

Usage: wine_com_port.py WINE_RUN JHOST_EXE PLUGIN_FOLDER WINEPREFIX WORK_FOLDER
"""
import os
import subprocess
import sys
import tempfile
import threading
import tty

PORT = "COM33"
RECORD = b"01  -12.34-101.50   7.05 179.99  -0.50 -90.00\r\n"


def far_end(master, stop, answering):
    answered = 0
    while not stop.is_set():
        try:
            data = os.read(master, 256)
        except OSError:
            return  # no one has the slave open just now, or the test is over
        for _ in range(data.count(b"P")):
            os.write(master, RECORD)
            answered += 1
        if answered >= 3:
            answering.set()


class Result:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def wine(wine_run, *args, cwd=None, timeout=30):
    # Output to files, not pipes: the wine services a first program starts keep its pipes open.
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        try:
            code = subprocess.run([wine_run, *args], stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=timeout,
                                  cwd=cwd).returncode
        except subprocess.TimeoutExpired:
            code = -1
        out.seek(0)
        err.seek(0)
        return Result(code, out.read(), err.read() + ("" if code != -1 else "\n(still running after %d s)" % timeout))


def unplugged(wine_run, jhost, plugins, work, master, stop, answering, responder):
    """Runs the graph, closes the far end once it has answered a poll of this run, and answers
    what went wrong."""
    answering.clear()
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        process = subprocess.Popen([wine_run, jhost, "run", "wine-serial.json", "--for", "4", "--plugins", plugins],
                                   stdout=out, stderr=err, stdin=subprocess.DEVNULL, cwd=work)
        flowing = answering.wait(timeout=30)
        # The responder ends at the next poll it reads; only then is the far end closed, so that
        # no read of it is left blocked on a closed descriptor.
        stop.set()
        responder.join(timeout=5)
        os.close(master)
        try:
            code = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            code = -1
        out.seek(0)
        err.seek(0)
        text = out.read() + err.read()
    if not flowing:
        return ["unplug: no poll was answered before the far end was to go:\n" + text]
    problems = []
    if "wine show int-0 -1234" not in text:
        problems.append("unplug: no record was decoded before the far end went:\n" + text)
    if code != 0:
        problems.append("unplug: exit code %d (-1: still running 30 s after its time)\n%s" % (code, text))
    if "lost " + PORT not in text:
        problems.append("unplug: expected 'lost %s', got:\n%s" % (PORT, text))
    return problems


def main():
    wine_run, jhost, plugins, prefix, work = sys.argv[1:6]
    master, slave = os.openpty()
    tty.setraw(slave)
    slave_path = os.ttyname(slave)
    link = os.path.join(prefix, "dosdevices", PORT.lower())
    stop = threading.Event()
    answering = threading.Event()  # set once it has answered polls, and again at each after a clear
    responder = threading.Thread(target=far_end, args=(master, stop, answering), daemon=True)
    responder.start()
    failures = []
    try:
        added = wine(wine_run, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", PORT, "/d", slave_path, "/f")
        if added.returncode != 0:
            failures.append("reg add failed: " + added.stdout + added.stderr)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(slave_path, link)

        probe = wine(wine_run, jhost, "ports", "--probe", PORT)
        expected = PORT + ": a tracker at 115200 baud: " + RECORD[:-2].decode()
        if expected not in probe.stdout:
            failures.append("probe: expected '%s', got:\n%s%s" % (expected, probe.stdout, probe.stderr))

        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "polhemus.profile"), "wb") as profile:
            profile.write(b"C\r\nc\r\nP\r\n")
        graph = os.path.join(work, "wine-serial.json")
        with open(graph, "w") as out:
            out.write("""{"format": "jhost-graph", "version": 1,
 "modules": [
  {"name": "line", "class": "JSerialObj", "position": [0, 0], "content": {"port": "%s"}},
  {"name": "tracker", "class": "JTrackerObj", "position": [200, 0], "content": {"numberSensors": 1}},
  {"name": "poll", "class": "JTimerObj", "position": [100, 100], "content": {"period": 100}},
  {"name": "show", "class": "JPrinterObj", "position": [400, 0],
   "content": {"integers": 6, "blocks": 0, "prefix": "wine"}}],
 "links": [
  {"from": "tracker.command", "to": "line.write"}, {"from": "line.data", "to": "tracker.data"},
  {"from": "poll.tick", "to": "tracker.timer"},
  {"from": "tracker.x", "to": "show.int-0"}, {"from": "tracker.roll", "to": "show.int-5"}]}
""" % PORT)
        run = wine(wine_run, jhost, "run", "wine-serial.json", "--for", "2", "--plugins", plugins, cwd=work)
        if run.returncode != 0:
            failures.append("run: exit code %d\n%s" % (run.returncode, run.stderr))
        for line in ("wine show int-0 -1234", "wine show int-5 -9000"):
            if line not in run.stdout:
                failures.append("run: expected '%s', got:\n%s%s" % (line, run.stdout, run.stderr))

        # The device goes while the host thread's read is under way: the module must say it lost
        # the line and the run must still end cleanly at its time.
        lost = unplugged(wine_run, jhost, plugins, work, master, stop, answering, responder)
        master = None
        failures.extend(lost)
    finally:
        stop.set()
        wine(wine_run, "reg", "delete", "HKLM\\Software\\Wine\\Ports", "/v", PORT, "/f")
        if os.path.islink(link):
            os.remove(link)
        os.close(slave)
        if master is not None:
            os.close(master)
    for failure in failures:
        print(failure)
    print("ok" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
