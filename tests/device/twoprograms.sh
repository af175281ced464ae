#!/usr/bin/env bash
# Two programs on one device port, against the device simulator: the first, root's, polls;
# the second, started by another user from a data folder of its own, sends nothing on the
# port, says in its log and on its page that the port is in use by another program and names
# it, and takes the port once the first ends. The first sees no link loss meanwhile, and the
# simulator sees one program's request rate.
#   tests/device/twoprograms.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when not run as root or the simulator is not built.
set -euo pipefail

build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
built=$build/kestrava
# Start-up and the first answered poll; generous for the sanitizer build.
readonly start_timeout_s=60
# How long both run side by side while the simulator's requests are counted.
readonly together_s=8
# One poll step every two seconds, one request each: at most this many in together_s, with
# room for a step at either end (two programs interleaving made about 9 a second).
readonly max_requests=$((together_s / 2 + 2))

[ "$(id -u)" -eq 0 ] || { echo "SKIP: another user's program needs root to start"; exit 77; }
[ -x "$build/tools/devsim/kestrava-devsim" ] || { echo "SKIP: the device simulator is not built"; exit 77; }
[ -x "$built" ] || { echo "FAIL: $built is not built"; exit 1; }

tmp=$(mktemp -d)
chmod 755 "$tmp"
pids=()
run=$tmp/run
cleanup() {
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  "$src/tools/devsim/stop-sim" "$run"
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$tmp"/*.log; do
    [ -f "$log" ] && { echo "--- $(basename "$log") (last lines)"; tail -n 20 "$log"; }
  done
  exit 1
}

# The program outside the build tree, so that it keeps its history in its data folder.
mkdir -p "$tmp/bin"
ln "$built" "$tmp/bin/kestrava" 2>/dev/null || cp "$built" "$tmp/bin/kestrava"
chmod 755 "$tmp/bin/kestrava"
program=$tmp/bin/kestrava

eval "$("$src/tools/devsim/start-sim" "$build" "$run")"
chmod 666 "$(readlink -f "$DEVSIM_PTY")" # the other user may open it
chmod 755 "$run" "$KESTRAVA_WORK_DIR"

# The other user's own home and data folder, with the same port settings.
other=$tmp/other
mkdir -p "$other/data" "$other/runtime"
cp -r "$XDG_DATA_HOME/Kestrava" "$other/data/"
chmod 700 "$other/runtime"
chown -R 65534:65534 "$other"
mkdir -p "$tmp/runtime"
chmod 700 "$tmp/runtime"

start_program() { # LOG HOME DATA RUNTIME [RUN_AS...]: starts it in the background; its pid in program_pid
  local log=$1 home=$2 data=$3 runtime=$4
  shift 4
  cd "$KESTRAVA_WORK_DIR"
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$data" XDG_CACHE_HOME="$home/cache" \
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    QT_LOGGING_RULES="kestrava.ui.shown.debug=true" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0} \
    "$@" "$program" >"$tmp/$log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
}
wait_for() { # PID LOG PATTERN WHAT
  for _ in $(seq $((start_timeout_s * 10))); do
    kill -0 "$1" 2>/dev/null || fail "$2: the program ended by itself"
    grep -q -- "$3" "$tmp/$2" && return 0
    sleep 0.1
  done
  fail "$2: $4 within ${start_timeout_s} s"
}
requests() { grep -c '^req ' "$DEVSIM_LOG" || true; }

start_program first.log "$tmp" "$XDG_DATA_HOME" "$tmp/runtime"
first=$program_pid
wait_for "$first" first.log "link state 2" "the link did not come up"

start_program second.log "$other" "$other/data" "$other/runtime" setpriv --reuid=65534 --regid=65534 --clear-groups
second=$program_pid
wait_for "$second" second.log "in use by another program, kestrava (process $first)" \
  "the second program did not report the port in use by the first"
wait_for "$second" second.log "reason=.*in use by another program, kestrava (process $first)" \
  "the second program's page did not show the port in use"

before=$(requests)
sleep "$together_s"
during=$(($(requests) - before))
[ "$during" -le "$max_requests" ] || fail "$during requests in ${together_s} s with both running"
grep -q "link state 3" "$tmp/first.log" && fail "the first program lost its link while the second ran"
grep -q "link state 2" "$tmp/second.log" && fail "the second program communicated on a port the first held"
echo "both running: $during requests in ${together_s} s, the second reports the port in use"

# The first ends: the second takes the port at its next step.
kill -TERM "$first"
wait "$first" || fail "first.log: ended with status $?"
wait_for "$second" second.log "device port open again" "the second program did not take the freed port"
wait_for "$second" second.log "link state 2" "the second program's link did not come up"
echo "the second program took the port once the first ended"
echo "PASS"
