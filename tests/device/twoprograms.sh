#!/usr/bin/env bash
# Two programs on one device port, against the device simulator: the first, root's, polls;
# the second, started by another user from a data folder of its own, sends nothing on the
# port, says in its log and on its page that the port is in use by another program and names
# it, and takes the port once the first ends. The first sees no link loss meanwhile, and the
# simulator sees one program's request rate. The port's lock file names each holder in turn
# and goes when the last ends.
#   tests/device/twoprograms.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when not run as root or the simulator is not built.
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
built=$build/kestrava
# Start-up and the first answered poll; generous for the sanitizer build.
readonly start_timeout_s=60
# How long both run side by side while the simulator's requests are counted, from the
# second's start: it has tried the port at its start and at a poll step after it by then.
readonly together_s=4
# One poll step every two seconds, one request each: at most this many in together_s, a
# step at either end (a second program polling too makes more, two interleaving about 9 a
# second).
readonly max_requests=$((together_s / 2 + 1))

skip_unless_root "another user's program needs root to start"
skip_unless_built "$build/tools/devsim/kestrava-devsim"
need_built "$built"
fail_lines=20
chmod 755 "$tmp"
run=$tmp/run

# The program outside the build tree, so that it keeps its history in its data folder.
program=$(copy_program "$built" "$tmp/bin")
chmod 755 "$program"

on_exit "$src/tools/devsim/stop-sim" "$run"
eval "$("$src/tools/devsim/start-sim" "$build" "$run")"
chmod 666 "$(readlink -f "$DEVSIM_PTY")" # the other user may open it
chmod 755 "$run" "$KESTRAVA_WORK_DIR"

# The other user's own home and data folder, with the same port settings.
other=$tmp/other
mkdir -p "$other/data" "$other/runtime"
cp -r "$XDG_DATA_HOME/Kestrava" "$other/data/"
chmod 700 "$other/runtime"
chown -R "$nobody:$nobody" "$other"
mkdir -p "$tmp/runtime"
chmod 700 "$tmp/runtime"

start_program() { # LOG HOME DATA RUNTIME [RUN_AS...]: starts it in the background; its pid in program_pid
  local log=$1
  session_env "$2" "$3" "$4"
  shift 4
  cd "$KESTRAVA_WORK_DIR"
  "${session[@]}" "$@" "$program" >"$tmp/$log" 2>&1 &
  program_pid=$!
  track "$program_pid"
}
wait_for() { wait_for_line "$1" "$2" "$3" "$start_timeout_s" "$4"; } # PID LOG PATTERN WHAT
requests() { grep -c '^req ' "$DEVSIM_LOG" || true; }

start_program first.log "$tmp" "$XDG_DATA_HOME" "$tmp/runtime"
first=$program_pid
wait_for "$first" first.log "link state 2" "the link did not come up"

# The port's lock file, named after the pty's node below /dev (its slash an underscore),
# whatever link leads to it: readable by every user, whatever umask the program keeps, and
# naming its holder's pid first, in ten characters.
node=$(readlink -f "$DEVSIM_PTY")
lock_file=/var/lock/LCK..$(echo "${node#/dev/}" | tr / _)
lock_holder() { "${as_nobody[@]}" head -c 11 "$lock_file" | tr -d ' \n'; } # as another user reads it
[ "$(stat -c %a "$lock_file")" = 644 ] || fail "$lock_file: mode $(stat -c %a "$lock_file"), not 644"
[ "$(head -c 11 "$lock_file")" = "$(printf '%10d\n' "$first")" ] || fail "$lock_file does not name $first first"
[ "$(lock_holder)" = "$first" ] || fail "another user cannot read $lock_file"

before=$(requests)
together_from=$(date +%s%N)
start_program second.log "$other" "$other/data" "$other/runtime" "${as_nobody[@]}"
second=$program_pid
wait_for "$second" second.log "in use by another program, kestrava (process $first)" \
  "the second program did not report the port in use by the first"
wait_for "$second" second.log "reason=.*in use by another program, kestrava (process $first)" \
  "the second program's page did not show the port in use"

left_ms=$((together_s * 1000 - ($(date +%s%N) - together_from) / 1000000))
[ "$left_ms" -le 0 ] || sleep "$((left_ms / 1000)).$(printf %03d $((left_ms % 1000)))"
during=$(($(requests) - before))
[ "$during" -le "$max_requests" ] || fail "$during requests in ${together_s} s with both running"
grep -q "link state 3" "$tmp/first.log" && fail "the first program lost its link while the second ran"
grep -q "link state 2" "$tmp/second.log" && fail "the second program communicated on a port the first held"
echo "both running: $during requests in ${together_s} s, the second reports the port in use"

# The first ends: the second takes the port at its next step.
kill -TERM "$first"
reap "$first"
[ "$status" -eq 0 ] || fail "first.log: ended with status $status"
wait_for "$second" second.log "device port open again" "the second program did not take the freed port"
wait_for "$second" second.log "link state 2" "the second program's link did not come up"
[ "$(lock_holder)" = "$second" ] || fail "$lock_file does not name the second program"
echo "the second program took the port once the first ended"

# Ended in order, the second leaves no lock file behind.
kill -TERM "$second"
reap "$second"
[ "$status" -eq 0 ] || fail "second.log: ended with status $status"
[ ! -e "$lock_file" ] || fail "$lock_file left behind"
echo "PASS"
