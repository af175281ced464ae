#!/usr/bin/env bash
# The lock's states that only a user without root's rights meets, as real processes run by
# nobody: a lock file that user may not open, a data folder that user may not write, with
# and without a lock file in it. And the real program before a lock it cannot hold: it says
# why in a box (its text in the log) and ends with status 1 instead of monitoring.
#   tests/ui/lockstates.sh BUILD_DIR
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
claimer=$build/tests/ui/instanceclaimer
program=$build/kestrava
need_built "$claimer" "$program"
skip_unless_root "needs root to run the starts as another user"
# Long enough for the program to come up to its box; generous for the sanitizer build.
readonly box_timeout_s=30

chmod 755 "$tmp"
run_as_nobody() { env "${no_leak_check[@]}" XDG_RUNTIME_DIR="$tmp/runtime" "${as_nobody[@]}" "$@"; }
mkdir -p "$tmp/runtime"
chown "$nobody:$nobody" "$tmp/runtime"
chmod 700 "$tmp/runtime"

# STATE EXPECTED [WHY]: a data folder in that state; the start's outcome and, when it is
# refused, the reason its log gives.
row() {
  local data=$tmp/$1
  mkdir -p "$data"
  chown "$nobody:$nobody" "$data"
  case $1 in
    unreadable)
      touch "$data/kestrava.lock"; chown "$nobody:$nobody" "$data/kestrava.lock"; chmod 000 "$data/kestrava.lock" ;;
    read-only-folder) chmod 555 "$data" ;;
    read-only-folder-with-lock)
      touch "$data/kestrava.lock"; chown "$nobody:$nobody" "$data/kestrava.lock"; chmod 555 "$data" ;;
  esac
  local out
  out=$(run_as_nobody "$claimer" "$data" 2>"$tmp/$1.log" </dev/null) || fail "$1: the start failed"
  [ "$out" = "$2" ] || fail "$1: '$out', not '$2'"
  if [ -n "${3:-}" ]; then
    grep -qF "$3" "$tmp/$1.log" || fail "$1: the log does not say '$3'"
  fi
  echo "$1: $out"
}
row unreadable refused "its lock file $tmp/unreadable/kestrava.lock cannot be opened or made (Permission denied)"
row read-only-folder refused \
  "its lock file $tmp/read-only-folder/kestrava.lock cannot be opened or made (Permission denied)"
# The lock is held on the file as it is: a folder that cannot be written keeps one monitor too.
row read-only-folder-with-lock claimed
chmod 755 "$tmp/read-only-folder-with-lock"

# The real program, a folder where its lock belongs: the box, then status 1 once it is closed.
home=$tmp/home
mkdir -p "$home/Kestrava/kestrava.lock"
env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$home" XDG_RUNTIME_DIR="$tmp/runtime-root" \
  "${no_leak_check[@]}" "$program" >"$tmp/program.log" 2>&1 &
program_pid=$!
track "$program_pid"
why="Kestrava cannot start: $home/Kestrava/kestrava.lock is a folder where its lock file belongs"
for _ in $(seq $((box_timeout_s * 10))); do
  grep -qF "$why" "$tmp/program.log" && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
grep -qF "$why" "$tmp/program.log" || fail "the program did not tell why it cannot start"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its box was closed"
! grep -q "already running" "$tmp/program.log" || fail "the program said that it already runs"
kill -TERM "$program_pid"
reap "$program_pid"
[ "$status" -eq 1 ] || fail "the program ended with status $status, not 1"
[ -d "$home/Kestrava/kestrava.lock" ] || fail "the folder in the lock's place was touched"
[ -z "$(ls "$home/Kestrava/kestrava.lock")" ] || fail "something was written into the folder"
echo "the program told why it cannot start and ended with status 1"
echo "PASS"
