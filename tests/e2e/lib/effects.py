#!/usr/bin/env python3
"""Prints what a run did, from its transcript, one event a line: the file
and profile events, the DDE commands Program Manager was sent, the programs
started and the exit event, without their sequence numbers, times and
window handles, so that two runs that did the same compare equal."""
import json
import sys

KEPT = {"file", "profile", "exec", "exit"}
VOLATILE = {"seq", "t", "from", "to", "window"}

with open(sys.argv[1], encoding="utf-8") as log:
    for line in log:
        event = json.loads(line)
        kind = event.get("event")
        if kind == "dde" and event.get("message") == "execute":
            print(json.dumps({"event": "dde", "text": event.get("text")}, sort_keys=True))
        elif kind in KEPT:
            print(json.dumps({k: v for k, v in event.items() if k not in VOLATILE}, sort_keys=True))
