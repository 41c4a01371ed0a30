#!/usr/bin/env python3
"""Writes a transcript in the form that compares equal between a headless
run and a run in a window: without the clock and sequence fields and
without cursor, answer and screenshot events, keys in order.

    scripts/transcript-filter.py [FILE]     (stdin without FILE)
"""
import json
import sys

DROPPED_FIELDS = ("t", "seq")
DROPPED_EVENTS = ("cursor", "answer", "screenshot")


def main():
    source = open(sys.argv[1], encoding="utf-8") if len(sys.argv) > 1 else sys.stdin
    with source:
        for number, line in enumerate(source, 1):
            line = line.strip()
            if not line:
                continue
            try:
                event = json.loads(line)
            except json.JSONDecodeError as e:
                sys.stderr.write(f"transcript-filter: line {number}: {e}\n")
                return 2
            if event.get("event") in DROPPED_EVENTS:
                continue
            for field in DROPPED_FIELDS:
                event.pop(field, None)
            print(json.dumps(event, sort_keys=True, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
