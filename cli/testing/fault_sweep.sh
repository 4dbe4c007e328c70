#!/bin/sh
# Fails every call of the given system calls of one vorpak-cli command in turn
# (strace's error injection: the Nth call fails with EIO, for every N), then
# checks that the command's exit status and the state a later run finds
# agree: a command reports success exactly when its change happened.
#
#   fault_sweep.sh <vorpak-cli> <command> <syscalls> [<max N>] [kill]
#     <command>: login | logout | lock | unlock | refresh
#     <syscalls>: strace's list, e.g. unlink,unlinkat
#     kill: the Nth call kills the command instead; then the state a later
#       run finds must only be readable (old or new, never torn).
#
# Runs inside the sandbox (fresh /var/lib/tarv, the stand-in gateways
# answering). Prints one line per run, "N status state verdict", and a last
# line "runs R disagreeing D"; exits 1 when a run disagrees.
set -u
cli=$1
command=$2
calls=$3
max=${4:-100000}
fault=${5:-error}
home=/var/lib/tarv/data
saved=/tmp/fault-sweep-state

# The state before the command, saved once and put back before every run.
prepare() {
  rm -rf "$home" && mkdir -p "$home"
  case $command in
    logout | refresh) "$cli" --login user pw --skip-catalog >/dev/null || exit 2 ;;
    unlock) "$cli" --lock K >/dev/null || exit 2 ;;
  esac
}
prepare
rm -rf "$saved" && cp -a "$home" "$saved"
restore() { rm -rf "$home" && cp -a "$saved" "$home"; }

args() {
  case $command in
    login) echo "--login user pw --skip-catalog" ;;
    logout) echo "--logout" ;;
    lock) echo "--lock K" ;;
    unlock) echo "--unlock K" ;;
    refresh) echo "--refresh-access-token" ;;
  esac
}

# The state a later run finds: "in" or "out" (logged in), "locked" or "open".
state() {
  case $command in
    login | logout | refresh)
      "$cli" --check-login >/dev/null 2>&1
      if [ $? -eq 0 ]; then echo in; else echo out; fi ;;
    lock | unlock)
      # Only the lock's own key opens a set lock.
      "$cli" --unlock other-key >/dev/null 2>&1
      if [ $? -eq 0 ]; then echo open; else echo locked; fi ;;
  esac
}

# The state that a successful run leaves.
case $command in
  login | refresh) changed=in ;;
  logout) changed=out ;;
  lock) changed=locked ;;
  unlock) changed=open ;;
esac

# How many such calls the command makes when nothing fails.
restore
strace -f -qq -o /tmp/fault-sweep-count -e trace="$calls" "$cli" $(args) >/dev/null 2>&1
total=$(grep -cE "^[0-9]+ +[a-z0-9_]+\(" /tmp/fault-sweep-count)
[ "$total" -gt "$max" ] && total=$max

runs=0
bad=0
n=1
while [ "$n" -le "$total" ]; do
  restore
  if [ "$fault" = kill ]; then inject=signal=KILL; else inject=error=EIO; fi
  strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls":$inject:when="$n" "$cli" $(args) \
    >/dev/null 2>&1
  status=$?
  if [ "$fault" = kill ]; then
    # Readable: the login check answers logged in or not (1 would be a file
    # it cannot read), the lock's own key can set the lock again.
    case $command in
      login | logout | refresh) "$cli" --check-login >/dev/null 2>&1; readable=$? ;;
      lock | unlock) "$cli" --lock K >/dev/null 2>&1; readable=$? ;;
    esac
    verdict=ok
    case $readable in 0 | 4) ;; *) verdict=DISAGREES ;; esac
    [ "$verdict" = ok ] || bad=$((bad + 1))
    echo "$n $status readable=$readable $verdict"
    runs=$((runs + 1))
    n=$((n + 1))
    continue
  fi
  found=$(state)
  verdict=ok
  if [ "$status" -eq 0 ] && [ "$found" != "$changed" ]; then verdict=DISAGREES; fi
  # A failed refresh leaves the user logged in as before; any other failed
  # command must leave the state it found.
  if [ "$status" -ne 0 ] && [ "$command" != refresh ] && [ "$found" = "$changed" ]; then verdict=DISAGREES; fi
  if [ "$command" = refresh ] && [ "$found" != in ]; then verdict=DISAGREES; fi
  [ "$verdict" = ok ] || bad=$((bad + 1))
  echo "$n $status $found $verdict"
  runs=$((runs + 1))
  n=$((n + 1))
done
echo "runs $runs disagreeing $bad"
[ "$bad" -eq 0 ]
