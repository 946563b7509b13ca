#!/usr/bin/env python3
"""Compares two lists of sessions, lines of "START END STATUS" in nanoseconds (END "-" for an
ongoing one): the same sessions, each end within a second. Under nspawn every boot starts at
the host's boot time, so sessions are matched by their status and end, not by their start.

  same_sessions.py EXPECTED GOT
  same_sessions.py --last-entries LIST_BOOTS_JSON GOT   (each Ok session ends at the last
                                                         entry of a boot, within a second)
"""
import json
import sys

SECOND = 1_000_000_000


def sessions(path):
    with open(path) as lines:
        for line in lines:
            start, end, status = line.rstrip("\n").split(" ", 2)
            yield int(start), None if end == "-" else int(end), status


def ordered(items):
    return sorted(items, key=lambda s: (s[2], s[1] if s[1] is not None else 2**63, s[0]))


def close(a, b):
    return (a is None and b is None) or (a is not None and b is not None and abs(a - b) <= SECOND)


def main(argv):
    if argv[1] == "--last-entries":
        with open(argv[2]) as listing:
            last_entries = [boot["last_entry"] * 1000 for boot in json.load(listing)]
        ends = [end for _, end, status in sessions(argv[3]) if status == "Ok"]
        missing = [end for end in ends if not any(close(end, last) for last in last_entries)]
        for end in missing:
            print(f"an Ok session ends at {end}, at no boot's last entry", file=sys.stderr)
        return 1 if missing or not ends else 0
    expected, got = ordered(sessions(argv[1])), ordered(sessions(argv[2]))
    if len(expected) != len(got):
        print(f"{len(expected)} sessions expected, {len(got)} read", file=sys.stderr)
        return 1
    differing = [(e, g) for e, g in zip(expected, got)
                 if e[2] != g[2] or not close(e[0], g[0]) or not close(e[1], g[1])]
    for e, g in differing:
        print(f"expected {e}, read {g}", file=sys.stderr)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
