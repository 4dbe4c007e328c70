#!/usr/bin/python3
"""Stand-in for the installer tool and the native package tools (sudo, apt,
dpkg-deb, rpm, installer, pgrep, killall, lsb_release).

Appends its argument vector (argv[0] as invoked) as one JSON line to
record.jsonl and answers as script.json says, both in TOOL_STANDIN_DIR
(default /var/lib/tarv/testbin). The script is a list of rules
  {"program": "zel", "args": ["install"], "status": 3, "signal": 0, "stdout": "..."}
The first rule whose program is the invoked file name and whose args start
the arguments answers: it writes the files of "writes" (path -> text, as
the installer tool writes its installed-component records), prints stdout,
then ends with the signal (when not 0) or the status. Without a rule: status 0, no output. Runs nothing else.
"""
import json
import os
import signal
import sys

folder = os.environ.get("TOOL_STANDIN_DIR", "/var/lib/tarv/testbin")
program = os.path.basename(sys.argv[0])
args = sys.argv[1:]

# Made when missing: a stand-in that dies on its own folder would read as the
# tool's failure.
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "record.jsonl"), "a", encoding="utf-8") as record:
    record.write(json.dumps(sys.argv) + "\n")

try:
    with open(os.path.join(folder, "script.json"), encoding="utf-8") as script:
        rules = json.load(script)
except FileNotFoundError:
    rules = []

for rule in rules:
    prefix = rule.get("args", [])
    if rule.get("program") != program or args[: len(prefix)] != prefix:
        continue
    for path, text in rule.get("writes", {}).items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as written:
            written.write(text)
    sys.stdout.write(rule.get("stdout", ""))
    sys.stdout.flush()
    number = rule.get("signal", 0)
    if number:
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)
    sys.exit(rule.get("status", 0))
sys.exit(0)
