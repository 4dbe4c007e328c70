#!/usr/bin/env python3
"""Runs a command on a fresh pseudo-terminal and types scripted answers.

    pty_driver.py [--job-control] [--expect TEXT | --send TEXT | --fg]... -- command [args...]

Each --expect waits until the terminal has shown TEXT (counted from the end of
the previous match), then the following --send is typed; "\\n", "\\x04" and
other Python escapes are understood.

With --job-control the command runs as a job of a small stand-in for an
interactive shell on the terminal: when the job stops (Ctrl-Z, "\\x1a"), the
shell takes the terminal back, switches its echo on (as shells do for their
own prompt) and shows "[stopped]"; --fg then gives the job the terminal again
and continues it, as "fg" does. After the script the driver keeps
reading until the command ends. Standard output receives everything the
terminal showed; the exit status is the command's (128 + signal when killed).
A prompt that never comes ends the run after 60 seconds with status 124 (a bound
for a hang, not for the speed of a loaded machine).
"""

import os
import pty
import select
import signal
import sys
import termios
import time

TIMEOUT_SECONDS = 60.0


def parse(argv):
    steps, i = [], 0
    job_control = bool(argv) and argv[0] == "--job-control"
    if job_control:
        i = 1
    while i < len(argv) and argv[i] != "--":
        if argv[i] == "--fg":
            steps.append(("fg", b""))
            i += 1
            continue
        if argv[i] not in ("--expect", "--send") or i + 1 >= len(argv):
            raise SystemExit("usage: pty_driver.py [--job-control] [--expect TEXT | --send TEXT | --fg]... -- command")
        steps.append((argv[i][2:], argv[i + 1].encode().decode("unicode_escape").encode("latin-1")))
        i += 2
    if i + 1 >= len(argv):
        raise SystemExit("pty_driver.py: no command")
    return job_control, steps, argv[i + 1:]


def exit_code(status):
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


def run_as_job(command):
    """The stand-in shell: runs command as a job in its own process group in
    the terminal's foreground; stops of the job are handled as --fg asks
    (SIGUSR1). Ends with the job's exit status."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGUSR1})
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    try:
        os.setpgid(job, job)
    except OSError:  # the job did it first
        pass
    while True:
        _, status = os.waitpid(job, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            os._exit(exit_code(status))
        os.tcsetpgrp(0, os.getpgrp())
        modes = termios.tcgetattr(0)
        modes[3] |= termios.ECHO | termios.ICANON
        termios.tcsetattr(0, termios.TCSANOW, modes)
        os.write(1, b"\r\n[stopped]\r\n")
        signal.sigwait({signal.SIGUSR1})
        os.tcsetpgrp(0, job)
        os.killpg(job, signal.SIGCONT)


def main():
    job_control, steps, command = parse(sys.argv[1:])
    # Inside the test sandbox the machine's /tmp is seen at another place.
    host_tmp = "/run/vorpak-sandbox-host-tmp"
    if command[0].startswith("/tmp/") and os.path.isdir(host_tmp):
        command[0] = host_tmp + command[0][len("/tmp"):]
    pid, fd = pty.fork()
    if pid == 0:
        if job_control:
            run_as_job(command)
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
        if kind == "fg":
            os.kill(pid, signal.SIGUSR1)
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
