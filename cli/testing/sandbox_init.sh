#!/bin/sh
# Runs inside a private mount and network namespace (see sandbox.cpp):
# binds the sandbox's fresh folders over the program's fixed paths, brings
# loopback up, runs the optional setup hook (stand-in services), then
# replaces itself with the command.
#   sandbox_init.sh <root> <command> [args...]
set -e
root=$1
shift
mount --make-rprivate /
for dir in /var/lib/tarv /var/tmp/tarv; do
  mkdir -p "$dir"
  mount --bind "$root$dir" "$dir"
done
ip link set lo up
if [ -n "$SANDBOX_SETUP" ]; then
  . "$SANDBOX_SETUP"
fi
# /tmp last: the root itself may lie below it. A command that lives below
# the machine's /tmp (a checkout there) is reached through a second view of it.
cmd=$1
shift
case $cmd in
  /tmp/*)
    mkdir -p /run/vorpak-sandbox-host-tmp
    mount --bind /tmp /run/vorpak-sandbox-host-tmp
    cmd=/run/vorpak-sandbox-host-tmp${cmd#/tmp}
    ;;
esac
mount --bind "$root/tmp" /tmp
# A working folder below the machine's /tmp is gone now.
cd /
exec "$cmd" "$@"
