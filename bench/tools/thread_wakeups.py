#!/usr/bin/env python3
"""Each thread's CPU time and wake-ups of a running process over an interval, from /proc.

  bench/tools/thread_wakeups.py PID [SECONDS]     # default 5 s

A thread that sleeps and is woken is counted once per wake-up (its voluntary context switches);
its CPU time comes from schedstat, so a few short wake-ups show even where a sampling profiler
sees nothing. Threads that neither ran nor woke are left out; the last line counts all of them.
What a thread sleeps in (the system call and the kernel function) says which thread it is: the
host thread in epoll_pwait2, a socket client's worker in poll, the live view's in futex waits.
"""
import os
import sys
import time


def snapshot(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/schedstat") as f:
                ran_ns = int(f.read().split()[0])
            with open(f"{base}/status") as f:
                status = f.read()
            woken = int(status.split("\nvoluntary_ctxt_switches:")[1].split()[0])
            with open(f"{base}/syscall") as f:
                call = f.read().split()[0]
            with open(f"{base}/wchan") as f:
                where = f.read()
        except (OSError, IndexError, ValueError):
            continue  # the thread ended meanwhile
        threads[int(tid)] = (ran_ns, woken, call, where)
    return threads


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    before = snapshot(pid)
    time.sleep(seconds)
    after = snapshot(pid)
    total_ms = 0.0
    total_wakes = 0.0
    print(f"{'thread':>8} {'CPU ms/s':>9} {'wakes/s':>9}  sleeps in")
    for tid in sorted(after):
        if tid not in before:
            continue
        ran = (after[tid][0] - before[tid][0]) / 1e6 / seconds
        wakes = (after[tid][1] - before[tid][1]) / seconds
        total_ms += ran
        total_wakes += wakes
        if ran > 0.001 or wakes > 0.1:
            call = after[tid][2]
            print(f"{tid:>8} {ran:>9.2f} {wakes:>9.1f}  {'running' if call == 'running' else 'syscall ' + call} {after[tid][3]}")
    print(f"{len(after)} threads: {total_ms:.2f} ms of CPU a second, {total_wakes:.1f} wake-ups a second")


if __name__ == "__main__":
    main()
