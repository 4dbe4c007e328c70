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
# /tmp last: the root itself may lie below it. The checkout and the build
# folder (SANDBOX_KEEP_SOURCE, SANDBOX_KEEP_BUILD) stay reachable under their
# own names when they lie below the machine's /tmp, so programs, scripts and
# stand-ins named by absolute path still work inside; they are seen through
# a second view of the machine's /tmp.
mkdir -p /run/vorpak-sandbox-host-tmp
mount --bind /tmp /run/vorpak-sandbox-host-tmp
mount --bind "$root/tmp" /tmp
for keep in "${SANDBOX_KEEP_SOURCE:-}" "${SANDBOX_KEEP_BUILD:-}"; do
  case $keep in
    /tmp/?*)
      if [ ! -d "$keep" ]; then
        mkdir -p "$keep"
        mount --bind "/run/vorpak-sandbox-host-tmp${keep#/tmp}" "$keep"
      fi
      ;;
  esac
done
cmd=$1
shift
case $cmd in
  /tmp/*)
    [ -e "$cmd" ] || cmd=/run/vorpak-sandbox-host-tmp${cmd#/tmp}
    ;;
esac
# A working folder below the machine's /tmp is gone now.
cd /
exec "$cmd" "$@"
