#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP (a logout, `systemctl stop`, Ctrl+C, the terminal closing) end the program against the device
# and modem simulators as its Exit does: at once, with status 0, and with the lock file of
# its modem port gone from the system's lock folder. SIGTERM comes once the link is up, the
# others while the program is still starting.
#   tests/ui/stopsignals.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when a simulator is not built.
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
program=$build/kestrava
# Start-up and the modem port's opening; generous for the sanitizer build.
readonly open_timeout_s=60
# A stop ends every wait at once: the threads wind down in a few tens of milliseconds. The
# bound leaves room for a loaded machine, and more for a sanitizer build, which runs slower
# and looks for leaks at exit.
exit_limit_ms=1000
[ -n "${ASAN_OPTIONS:-}" ] && exit_limit_ms=3000
readonly exit_limit_ms
readonly lock_folder=/run/lock

skip_unless_built "$build/tools/devsim/kestrava-devsim" "$build/tools/modemsim/kestrava-modemsim"
need_built "$program"
[ -d "$lock_folder" ] && [ -w "$lock_folder" ] || { echo "SKIP: no writable $lock_folder"; exit 77; }

# Everything the program writes (settings, history, logs) stays in a folder of the test's
# own: the program is run as a copy there, so its history is never beside the build's
# program, where tools/run would show it as the user's.
program_copy=$(copy_program "$program" "$tmp/bin")
log=$tmp/program.log
fail_logs=program.log
lock=
# PID: it has not ended. One that has ended but is not yet collected (a zombie) has: when its
# parent collects it is no part of the stop (a parent that collects late, as an init that
# reaps orphans every second or two, would otherwise be timed).
running() {
  local state
  state=$(awk '/^State:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true)
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
release_stale_lock() {
  # A program that did not release its lock leaves it to nobody: not to the next run.
  if [ -n "$lock" ] && [ -f "$lock" ] && ! kill -0 "$(head -n 1 "$lock")" 2>/dev/null; then
    rm -f "$lock"
  fi
}
on_exit release_stale_lock
on_exit "$src/tools/modemsim/stop-modem" "$tmp"
on_exit "$src/tools/devsim/stop-sim" "$tmp"

eval "$("$src/tools/devsim/start-sim" "$build" "$tmp")"
eval "$("$src/tools/modemsim/start-modem" "$build" "$tmp")"
# The serial port library names a port's lock file after its path, each "/" an "_".
lock=$lock_folder/LCK..${MODEMSIM_PTY//\//_}

for signal in TERM INT HUP; do
  cd "$KESTRAVA_WORK_DIR"
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software XDG_DATA_HOME=$XDG_DATA_HOME \
    "$program_copy" >"$log" 2>&1 &
  program_pid=$!
  track "$program_pid"
  for _ in $(seq $((open_timeout_s * 10))); do
    kill -0 "$program_pid" 2>/dev/null || fail "SIG$signal: the program ended by itself"
    # The program's own lock: the modem port is open.
    [ -f "$lock" ] && grep -qw "$program_pid" "$lock" && break
    sleep 0.1
  done
  grep -qsw "$program_pid" "$lock" || fail "SIG$signal: no lock file $lock of the program within ${open_timeout_s} s"
  # Running: the device answers its polls, the modem is being set up.
  [ "$signal" != TERM ] ||
    wait_for_line "$program_pid" program.log "link state 2" "$open_timeout_s" "SIGTERM: the link did not come up"

  start=$(date +%s%N)
  kill -s "$signal" "$program_pid"
  # Polled, not waited for: a program that hangs must fail the test, not stall it.
  for _ in $(seq $((exit_limit_ms / 10 * 3))); do
    running "$program_pid" || break
    sleep 0.01
  done
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  running "$program_pid" && fail "SIG$signal: the program still runs after $elapsed_ms ms"
  reap "$program_pid"
  [ "$status" -eq 0 ] || fail "SIG$signal: the program ended with status $status"
  [ "$elapsed_ms" -le "$exit_limit_ms" ] || fail "SIG$signal: the exit took $elapsed_ms ms"
  [ ! -e "$lock" ] || fail "SIG$signal: the lock file $lock is left behind"
  grep -q "stopping on signal" "$log" || fail "SIG$signal: the stop is not in the log"
  echo "SIG$signal: ended in $elapsed_ms ms with status 0; $lock released"
done
# The program's history folders were made in the test's folder.
[ -n "$(find "$tmp" -type d -name analogdb)" ] || fail "no history folder in the test's folder $tmp"
echo "PASS"
