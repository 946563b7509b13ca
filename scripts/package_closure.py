#!/usr/bin/env python3
"""Prints "name version" of the named packages and of everything they depend on (the first
choice of each alternative), from a Debian Packages index on standard input, sorted: the
packages a root with them installed is made from.
    xz -dc Packages.xz | scripts/package_closure.py golang-go golang-opentelemetry-collector-dev
Exits 1, naming it, when a named package is not in the index."""
import re
import sys


def read_index(stream):
    packages = {}
    for stanza in stream.read().split("\n\n"):
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", stanza, re.M))
        if "Package" in fields:
            packages[fields["Package"]] = fields
            for provided in fields.get("Provides", "").split(","):
                name = provided.split("(")[0].strip()
                if name:
                    packages.setdefault(name, fields)
    return packages


def depends(fields):
    text = ", ".join(fields.get(key, "") for key in ("Pre-Depends", "Depends"))
    for choice in text.split(","):
        name = choice.split("|")[0].split("(")[0].split(":")[0].strip()
        if name:
            yield name


def main():
    packages = read_index(sys.stdin)
    missing = [name for name in sys.argv[1:] if name not in packages]
    if missing:
        print("not in the index: " + " ".join(missing), file=sys.stderr)
        return 1
    seen, todo = {}, list(sys.argv[1:])
    while todo:
        name = todo.pop()
        fields = packages.get(name)
        if fields is None or fields["Package"] in seen:
            continue
        seen[fields["Package"]] = fields["Version"]
        todo.extend(depends(fields))
    for name in sorted(seen):
        print(name, seen[name])
    return 0


if __name__ == "__main__":
    sys.exit(main())
