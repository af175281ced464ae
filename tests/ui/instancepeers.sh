#!/usr/bin/env bash
# Who a start talks to, with real processes of two users: the user (nobody) runs the starts,
# a hostile peer runs as another user (uid 65533) or as the same user without holding the
# lock. A second start asks only the program that holds the lock and runs as its user, and
# that program's socket lives in a folder that is the user's alone; a client that opens
# thousands of idle connections gets them closed and costs the program no descriptors.
#   tests/ui/instancepeers.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
claimer=$build/tests/ui/instanceclaimer
peer=$src/tests/ui/socketpeer.py
need_built "$claimer"
skip_unless_root "needs root to run processes as other users"
readonly user=$nobody other=65533
# Far more than the program's descriptors could hold had it kept each connection.
readonly idle_connections=2000
# The program closes a connection that sent no line within two seconds.
readonly drop_wait_s=5
# Descriptors the program has open besides a few connections: a generous bound.
readonly fd_limit=64

# Another user may not be able to read the leak checker's suppressions file.
[ -n "${ASAN_OPTIONS:-}" ] && export "${no_leak_check[@]}"

chmod 755 "$tmp"
fail_logs='*.log *.out'
fail_lines=10
# The longest a program here takes to start or to end once its input closes.
readonly settle_s=10
declare -A background_pids
# NAME COMMAND...: runs in the background until its standard input (a pipe held here)
# closes; its output in NAME.out, its log in NAME.log; waits for its first line.
background() {
  local name=$1
  shift
  mkfifo "$tmp/$name.in"
  "$@" <"$tmp/$name.in" >"$tmp/$name.out" 2>"$tmp/$name.log" &
  background_pid=$!
  background_pids[$name]=$!
  track $!
  eval "exec {fd_$name}>\"$tmp/$name.in\""
  for _ in $(seq $((settle_s * 10))); do
    [ -s "$tmp/$name.out" ] && return 0
    sleep 0.1
  done
  fail "$name did not start"
}
# NAME: closes its input and waits until it has ended, so that what it held (a lock, a
# socket) is free for the next step.
stop() {
  eval "exec {fd_$1}>&-"
  wait_ended "${background_pids[$1]}" $settle_s "$1 did not end once its input closed"
}

data=$tmp/data
mkdir "$data"
chown "$user:$user" "$data"
name=kestrava-$(printf %s "$(realpath "$data")" | sha256sum | cut -c1-16)
# A temporary folder all users share, as /tmp is.
shared=$tmp/shared
mkdir -m 1777 "$shared"
# The user's session folder.
runtime=$tmp/runtime
mkdir -m 700 "$runtime"
chown "$user:$user" "$runtime"
ask() { env "$@" "${as_nobody[@]}" "$claimer" "$data" --ask </dev/null 2>>"$tmp/ask.log"; }

# 1. No session folder: the socket's folder in the shared temporary folder is made first by
# another user, who listens in it and where the socket would lie without the folder.
background hostile as_user $other /usr/bin/python3 "$peer" listen "$shared/kestrava-$user/$name" "$shared/$name"
background holder env -u XDG_RUNTIME_DIR TMPDIR="$shared" "${as_nobody[@]}" \
  "$claimer" "$data"
grep -qx claimed "$tmp/holder.out" || fail "the first start did not claim the data folder"
grep -q "the folder $shared/kestrava-$user for its socket belongs to another user" "$tmp/holder.log" \
  || fail "the first start did not tell why it cannot listen"
answer=$(ask -u XDG_RUNTIME_DIR TMPDIR="$shared")
[ "$answer" = "held unanswered" ] || fail "another user's folder: the second start got '$answer'"
! grep -q connection "$tmp/hostile.out" || fail "the second start talked to another user's program"
stop holder
stop hostile
echo "another user's socket folder: refused, told by the first start, and nobody asked"

# 2. A same-user program listens in the session folder but does not hold the lock (a flock
# held by another process, which named itself in the lock file).
background flocker as_user $user flock -n "$data/kestrava.lock" -c "echo \$\$ > '$data/kestrava.lock'; echo held; exec cat"
background rogue as_user $user /usr/bin/python3 "$peer" listen "$runtime/$name"
answer=$(ask XDG_RUNTIME_DIR="$runtime")
[ "$answer" = "held unanswered" ] || fail "a program not holding the lock: the second start got '$answer'"
stop rogue
stop flocker
rm -f "$runtime/$name"
echo "a same-user program that does not hold the lock: not believed"

# 3. Another user's program holds the lock and listens in the user's folder (made and bound
# by root, then run as the other user: its credentials are the other user's).
background stranger /usr/bin/python3 "$peer" listen --lock "$data/kestrava.lock" --uid $other "$runtime/$name"
answer=$(ask XDG_RUNTIME_DIR="$runtime")
[ "$answer" = "held unanswered" ] || fail "another user's lock holder: the second start got '$answer'"
stop stranger
echo "another user's program holding the lock: not believed"

# 4. Thousands of idle connections to the running program.
background monitor env XDG_RUNTIME_DIR="$runtime" "${as_nobody[@]}" \
  "$claimer" "$data"
grep -qx claimed "$tmp/monitor.out" || fail "the monitor did not claim the data folder"
monitor=$background_pid
background flood as_user $user /usr/bin/python3 "$peer" idle $idle_connections $drop_wait_s "$runtime/$name"
fds=$(ls "/proc/$monitor/fd" | wc -l)
[ "$fds" -lt $fd_limit ] || fail "the monitor holds $fds descriptors with the idle connections open"
for _ in $(seq $(((drop_wait_s + 5) * 10))); do
  grep -q dropped "$tmp/flood.out" && break
  sleep 0.1
done
opened=$(awk '/^open/ { print $2 }' "$tmp/flood.out")
dropped=$(awk '/^dropped/ { print $2 }' "$tmp/flood.out")
[ "${opened:-0}" -ge $idle_connections ] || fail "only ${opened:-0} of $idle_connections connections got through"
[ "${dropped:-0}" -eq "$opened" ] || fail "${dropped:-0} of $opened idle connections were closed"
kill -0 "$monitor" || fail "the monitor ended"
answer=$(ask XDG_RUNTIME_DIR="$runtime")
[ "$answer" = "held asked" ] || fail "after the idle connections the second start got '$answer'"
stop flood
stop monitor
echo "$opened idle connections closed (the monitor had $fds descriptors open meanwhile); the next start was answered"
echo "PASS"
