#!/usr/bin/env python3
"""Whether the spans that arrived are those a run wrote, each once: the console lines of a
journal against the JSON bodies a collector received (one per line).
    same_spans.py JOURNAL RECEIVED"""
import json
import sys


def span_ids(lines):
    return [span["spanId"] for line in lines if line.startswith('{"resourceSpans"')
            for group in json.loads(line)["resourceSpans"] for scope in group["scopeSpans"]
            for span in scope["spans"]]


written = span_ids(open(sys.argv[1]))
arrived = span_ids(line.strip() for line in open(sys.argv[2]))
print(f"  {len(arrived)} of {len(written)} spans arrived")
sys.exit(0 if written and sorted(arrived) == sorted(written) else 1)
