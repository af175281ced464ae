# Sourced by the shell tests (tests/*/NAME.sh BUILD_DIR [SOURCE_DIR]) after `set -euo pipefail`:
#   source "$(dirname "$0")/../support/shelltest.sh"
# Gives them the build folder ($build) and the source tree ($src), a scratch folder ($tmp)
# removed at exit, the processes they start ended at exit, and a fail() that shows the last
# lines of their logs. A test may set, before it fails:
#   fail_logs   the logs fail() shows, as patterns in $tmp (default "*.log")
#   fail_lines  how many last lines of each (default 30)
# Its variables are the tests': unused here.
# shellcheck shell=bash disable=SC2034

build=$(cd "$1" && pwd)
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The user the tests run a program as when they need one that is not root, and the start of a
# command that runs what follows as that user.
readonly nobody=65534
readonly as_nobody=(setpriv --reuid="$nobody" --regid="$nobody" --clear-groups)
tmp=$(mktemp -d)
fail_logs='*.log'
fail_lines=30
shelltest_pids=()
shelltest_exit_steps=()

# PID...: ended (SIGKILL) at exit if it still runs.
track() { shelltest_pids+=("$@"); }
# PID: waits for it to end, its exit status in $status; no longer ended at exit, where its
# number may by then be another process's.
reap() {
  local pid keep=()
  status=0
  wait "$1" || status=$?
  for pid in "${shelltest_pids[@]}"; do
    [ "$pid" = "$1" ] || keep+=("$pid")
  done
  shelltest_pids=("${keep[@]}")
}
# PID TIMEOUT_S WHAT: waits until PID has ended and reaps it, its exit status in $status;
# fails with "WHAT within TIMEOUT_S s" when it still runs by then.
wait_ended() {
  local pid=$1 timeout_s=$2 what=$3
  for _ in $(seq $((timeout_s * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$what within ${timeout_s} s"
  reap "$pid"
}
# COMMAND...: run at exit, after the tracked processes are ended and before $tmp is removed,
# in the order given.
on_exit() { shelltest_exit_steps+=("$(printf '%q ' "$@")"); }
shelltest_cleanup() {
  local pid step
  for pid in "${shelltest_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  for step in "${shelltest_exit_steps[@]}"; do
    eval "$step" || true
  done
  rm -rf "$tmp"
}
trap shelltest_cleanup EXIT

fail() {
  echo "FAIL: $*"
  local pattern log
  for pattern in $fail_logs; do
    for log in "$tmp"/$pattern; do
      [ -f "$log" ] && { echo "--- $(basename "$log") (last lines)"; tail -n "$fail_lines" "$log"; }
    done
  done
  exit 1
}

# PATH...: a test that cannot run without them fails.
need_built() {
  local path
  for path in "$@"; do
    [ -x "$path" ] || { echo "FAIL: $path is not built"; exit 1; }
  done
}
# PATH...: a test whose optional helpers are not built is skipped.
skip_unless_built() {
  local path
  for path in "$@"; do
    [ -x "$path" ] || { echo "SKIP: $path is not built"; exit 77; }
  done
}
# WHY: a test that needs root to run processes as other users is skipped without it.
skip_unless_root() {
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: $*"; exit 77; }
}

# UID COMMAND...: runs it as that user (and group), without root's groups.
as_user() {
  local uid=$1
  shift
  setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
}

# For a sanitizer build: the leak checker is off in programs that are killed on purpose or run
# as another user, who may not be able to read its suppressions file. Pass to env.
no_leak_check=()
if [ -n "${ASAN_OPTIONS:-}" ]; then
  no_leak_check=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
fi

# BUILT FOLDER: prints the path of a copy of the program BUILT in FOLDER, outside the build
# tree, so that the copy keeps its history in its data folder rather than beside itself.
copy_program() {
  mkdir -p "$2"
  ln "$1" "$2/kestrava" 2>/dev/null || cp "$1" "$2/kestrava"
  echo "$2/kestrava"
}

# HOME DATA RUNTIME: sets the array session to the start of a command (env -i ...) that runs
# what follows as a login session would: only these folders, the offscreen window and the log
# line of what the window shows. An array, not a function, so that it can be exec'ed.
session_env() {
  local home=$1 data=$2 runtime=$3
  session=(env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$data" XDG_CACHE_HOME="$home/cache"
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$runtime"
    QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
    QT_LOGGING_RULES="kestrava.ui.shown.debug=true" ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS}
    "${no_leak_check[@]}")
}

# PID LOG PATTERN TIMEOUT_S WHAT: waits until the log $tmp/LOG has a line matching PATTERN
# (a basic grep pattern); fails when the process PID ends first or with WHAT after TIMEOUT_S.
wait_for_line() {
  local pid=$1 log=$2 pattern=$3 timeout_s=$4 what=$5
  for _ in $(seq $((timeout_s * 10))); do
    kill -0 "$pid" 2>/dev/null || fail "$log: the program ended by itself"
    grep -q -- "$pattern" "$tmp/$log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$log: $what within ${timeout_s} s"
}
