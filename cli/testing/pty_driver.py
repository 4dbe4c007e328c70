#!/usr/bin/env python3
"""Runs a command on a fresh pseudo-terminal and types scripted answers.

    pty_driver.py [--expect TEXT --send TEXT]... -- command [args...]

Each --expect waits until the terminal has shown TEXT (counted from the end of
the previous match), then the following --send is typed; "\\n", "\\x04" and
other Python escapes are understood. After the script the driver keeps
reading until the command ends. Standard output receives everything the
terminal showed; the exit status is the command's (128 + signal when killed).
A prompt that never comes ends the run after 60 seconds with status 124 (a bound
for a hang, not for the speed of a loaded machine).
"""

import os
import pty
import select
import sys
import time

TIMEOUT_SECONDS = 60.0


def parse(argv):
    steps, i = [], 0
    while i < len(argv) and argv[i] != "--":
        if argv[i] not in ("--expect", "--send") or i + 1 >= len(argv):
            raise SystemExit("usage: pty_driver.py [--expect TEXT --send TEXT]... -- command")
        steps.append((argv[i][2:], argv[i + 1].encode().decode("unicode_escape").encode("latin-1")))
        i += 2
    if i + 1 >= len(argv):
        raise SystemExit("pty_driver.py: no command")
    return steps, argv[i + 1:]


def exit_code(status):
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


def main():
    steps, command = parse(sys.argv[1:])
    # Inside the test sandbox the machine's /tmp is seen at another place.
    host_tmp = "/run/vorpak-sandbox-host-tmp"
    if command[0].startswith("/tmp/") and os.path.isdir(host_tmp):
        command[0] = host_tmp + command[0][len("/tmp"):]
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)

    shown = b""
    seen = 0  # end of the last match
    deadline = time.monotonic() + TIMEOUT_SECONDS
    for kind, data in steps:
        if kind == "send":
            os.write(fd, data)
            continue
        while data not in shown[seen:]:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            chunk = b""
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    chunk = b""
            if not chunk:
                sys.stdout.buffer.write(shown)
                sys.stderr.write("pty_driver.py: never saw %r\n" % data)
                if not ready:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                    sys.exit(124)
                _, status = os.waitpid(pid, 0)
                sys.exit(exit_code(status))
            shown += chunk
        seen = shown.index(data, seen) + len(data)

    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal's other side is gone
            break
        if not chunk:
            break
        shown += chunk
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(shown)
    sys.exit(exit_code(status))


if __name__ == "__main__":
    main()
