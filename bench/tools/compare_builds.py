#!/usr/bin/env python3
"""One benchmark of two builds, run in turn, as a ratio measured in the same run.

A shared machine changes speed from one minute to the next, so two builds measured an hour apart
cannot be compared. This runs the same benchmark of build A and build B alternately, ROUNDS
times, reads one column of each table row (a row whose first field is its key, e.g. the chunk
size of tracker_bench), and prints, per row, each build's median and the median of the rounds'
own B/A ratios.

  bench/tools/compare_builds.py OLD/bin/tracker_bench NEW/bin/tracker_bench \\
      --rounds 5 --column 2 -- 200000 3 47

Everything after -- goes to both builds' benchmark as it is.

--column: the field (counting from 1) that holds the figure, here "host rec/s". A row is a line
whose key and chosen field are numbers; other lines are ignored.
"""
import argparse
import statistics
import subprocess
import sys


def figures(command, column):
    """key -> figure, from one run of `command`."""
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < column:
            continue
        try:
            float(fields[0])
            rows[fields[0]] = float(fields[column - 1])
        except ValueError:
            continue
    if not rows:
        sys.exit(f"no table rows with a number in field {column} in the output of {command[0]}:\n{out}")
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("a", help="build A's benchmark (the baseline)")
    parser.add_argument("b", help="build B's benchmark")
    parser.add_argument("--rounds", type=int, default=5, help="runs of each build (default 5)")
    parser.add_argument("--column", type=int, default=2, help="the field holding the figure (default 2)")
    argv = sys.argv[1:]
    shared = argv[argv.index("--") + 1:] if "--" in argv else []
    options = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    options.args = shared
    if options.rounds < 1 or options.column < 2:
        sys.exit("--rounds must be at least 1 and --column at least 2 (field 1 is the row's key)")

    runs = {"a": [], "b": []}
    for _ in range(options.rounds):
        for build in ("a", "b"):
            runs[build].append(figures([getattr(options, build)] + options.args, options.column))
    keys = [key for key in runs["a"][0] if all(key in run for run in runs["a"] + runs["b"])]
    print(f"{'row':>10} {'A median':>14} {'B median':>14} {'B/A median':>11} {'B/A range':>15}")
    for key in keys:
        a = [run[key] for run in runs["a"]]
        b = [run[key] for run in runs["b"]]
        ratios = [y / x for x, y in zip(a, b) if x != 0]
        spread = f"{min(ratios):.2f}-{max(ratios):.2f}" if ratios else "-"
        median = f"{statistics.median(ratios):.2f}" if ratios else "-"
        print(f"{key:>10} {statistics.median(a):>14.0f} {statistics.median(b):>14.0f} {median:>11} {spread:>15}")


if __name__ == "__main__":
    main()
