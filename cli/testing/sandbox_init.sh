#!/bin/sh
# Runs inside a private mount and network namespace (see sandbox.cpp):
# binds the sandbox's fresh folders over the program's fixed paths, brings
# loopback up, runs the optional setup hook (stand-in services), then
# replaces itself with the command.
#   sandbox_init.sh <root> <command> [args...]
# A sandbox with long-lived services keeps one namespace for all its runs:
#   sandbox_init.sh --hold <root>
#     makes the namespace as above, starts the services of the file named by
#     SANDBOX_SERVICES (each snippet returns once its service is ready),
#     writes "ready" to standard output, then holds the namespace until its
#     standard input ends, and ends the services.
#   sandbox_init.sh --enter <root> <command> [args...]
#     run inside that namespace (entered with nsenter): the setup hook, then
#     the command.
set -e
mode=run
case $1 in
  --hold | --enter)
    mode=${1#--}
    shift
    ;;
esac
root=$1
shift

# The checkout and the build folder (SANDBOX_KEEP_SOURCE, SANDBOX_KEEP_BUILD)
# stay reachable under their own names when they lie below the machine's
# /tmp, so programs, scripts and stand-ins named by absolute path still work
# inside; they are seen through a second view of the machine's /tmp. /tmp is
# bound last: the root itself may lie below it.
bind_tmp() {
  mkdir -p /run/vorpak-sandbox-host-tmp
  mount --bind /tmp /run/vorpak-sandbox-host-tmp
  bind_own_tmp
}
bind_own_tmp() {
  mount --bind "$root/tmp" /tmp
  bind_kept
}
bind_kept() {
  for keep in "${SANDBOX_KEEP_SOURCE:-}" "${SANDBOX_KEEP_BUILD:-}"; do
    case $keep in
      /tmp/?*)
        # An empty folder left by an earlier namespace of the same root is
        # only a mount point: bound again unless it already is the kept one.
        if [ ! "$keep" -ef "/run/vorpak-sandbox-host-tmp${keep#/tmp}" ]; then
          mkdir -p "$keep"
          mount --bind "/run/vorpak-sandbox-host-tmp${keep#/tmp}" "$keep"
        fi
        ;;
    esac
  done
}

run_command() {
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
}

if [ "$mode" = enter ]; then
  # Only ever inside a namespace of its own, never the machine's.
  if [ /proc/self/ns/mnt -ef /proc/1/ns/mnt ]; then
    echo "sandbox_init.sh: not inside the namespace of $root" >&2
    exit 125
  fi
  # A test may have removed and made again a bound folder since the last
  # run: the new one takes the place of the gone one. /tmp first: the root
  # may be reachable only through the folders kept below it.
  if [ /tmp -ef "$root/tmp" ]; then
    bind_kept
  else
    umount -l /tmp
    bind_own_tmp
  fi
  for dir in /var/lib/tarv /var/tmp/tarv; do
    if [ ! "$dir" -ef "$root$dir" ]; then
      umount -l "$dir"
      mount --bind "$root$dir" "$dir"
    fi
  done
  if [ -n "$SANDBOX_SETUP" ]; then
    . "$SANDBOX_SETUP"
  fi
  run_command "$@"
fi

mount --make-rprivate /
mkdir -p /var/lib/tarv /var/tmp/tarv
for dir in /var/lib/tarv /var/tmp/tarv; do
  mount --bind "$root$dir" "$dir"
done
ip link set lo up

if [ "$mode" = hold ]; then
  # Standard output is the caller's pipe: only the ready line goes there.
  exec 3>&1 >&2
  if [ -n "$SANDBOX_SERVICES" ]; then
    . "$SANDBOX_SERVICES" </dev/null 3>&-
  fi
  bind_tmp
  echo ready >&3
  exec 3>&-
  # Until the caller closes the pipe (or ends).
  while read -r _; do :; done
  trap '' TERM
  kill -TERM 0 2>/dev/null || true
  wait
  exit 0
fi

if [ -n "$SANDBOX_SETUP" ]; then
  . "$SANDBOX_SETUP"
fi
bind_tmp
run_command "$@"
