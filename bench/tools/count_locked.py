#!/usr/bin/env python3
"""Locked instructions a run executed, from callgrind's per-instruction counts.

A virtual machine without hardware counters cannot count them any other way, and on the host
road they cost far more than their number: each is a full barrier of some 7 ns here.

  valgrind --tool=callgrind --dump-instr=yes --toggle-collect='*throughHost*' \\
      --callgrind-out-file=cg.out build/default/bin/tracker_bench 20000 1 47
  bench/tools/count_locked.py cg.out 20000      # per record: 20,000 records

Prints the busiest locked instructions (lock-prefixed, or xchg with memory) with the function
they are in (those run at least once per 200 units), and the total of all, each divided by DIVISOR. The binaries are disassembled as they are
now, so run it before rebuilding them.
"""
import collections
import re
import subprocess
import sys


def read_counts(path):
    """(object file, address) -> instructions executed there, and the function of each."""
    names = {"ob": {}, "fn": {}}
    counts = collections.defaultdict(int)
    function_of = {}
    obj = fn = None
    address = 0
    call_cost_next = False

    def name(kind, text):
        # Names are compressed: "(7) /path" defines number 7, a later "(7)" refers to it.
        m = re.match(r"\((\d+)\)\s*(.*)", text)
        if not m:
            return text
        if m.group(2):
            names[kind][m.group(1)] = m.group(2)
        return names[kind][m.group(1)]

    for line in open(path):
        line = line.rstrip("\n")
        if not line:
            continue
        key, _, value = line.partition("=")
        if key in ("ob", "cob"):
            n = name("ob", value)
            if key == "ob":
                obj = n
            continue
        if key in ("fn", "cfn"):
            n = name("fn", value)
            if key == "fn":
                fn = n
            continue
        if key == "calls":
            call_cost_next = True  # the next cost line is the call's inclusive cost
            continue
        if line[0] not in "0123456789+-*":
            continue
        fields = line.split()
        position = fields[0]
        if position.startswith("0x"):
            address = int(position, 16)
        elif position[0] == "+":
            address += int(position[1:])
        elif position[0] == "-":
            address -= int(position[1:])
        if call_cost_next:
            call_cost_next = False
            continue
        if len(fields) >= 3:
            counts[(obj, address)] += int(fields[2])
            function_of[(obj, address)] = fn
    return counts, function_of


def locked_addresses(obj):
    """Address -> text of each locked instruction in `obj`."""
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", obj], capture_output=True, text=True).stdout
    found = {}
    for line in text.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(.*)", line)
        if m and (m.group(2).startswith("lock") or (m.group(2).startswith("xchg") and "(" in m.group(2))):
            found[int(m.group(1), 16)] = m.group(2)
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    divisor = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    counts, function_of = read_counts(sys.argv[1])
    by_object = collections.defaultdict(list)
    for obj, address in counts:
        if obj and obj.startswith("/"):
            by_object[obj].append(address)
    rows = []
    for obj, addresses in by_object.items():
        locked = locked_addresses(obj)
        rows += [(counts[(obj, a)], function_of[(obj, a)], locked[a]) for a in addresses if a in locked]
    rows.sort(reverse=True)
    for n, fn, instruction in rows[:30]:
        if n / divisor < 0.005:
            break
        print(f"{n / divisor:8.2f}  {instruction[:36]:36s} {fn[:110]}")
    print(f"locked instructions per unit: {sum(n for n, _, _ in rows) / divisor:.2f}")


if __name__ == "__main__":
    main()
