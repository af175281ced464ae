#!/usr/bin/env bash
# The program in a real X server (Xvfb) against the device simulator: its window must be
# mapped at 980 x 680, and its user interface must show live values from the simulator
# (the pages trace what they show in the category kestrava.ui.shown); its close button
# must end it, leaving every page it compiled, those of a page first shown later too, its
# owner's alone under umask 000. A screenshot of the window is kept as
# BUILD_DIR/artifacts/mainwindow.png.
#   tests/ui/realwindow.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when the simulator is not built.
set -euo pipefail

if [ -z "${KESTRAVA_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "FAIL: xvfb-run is missing (tools/install-deps)"; exit 1; }
  export KESTRAVA_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
program=$build/kestrava
skip_unless_built "$build/tools/devsim/kestrava-devsim"
need_built "$program"
# Start-up plus the first poll cycle that reads the output block; generous for the
# sanitizer build.
readonly value_timeout_s=90

# Everything the program writes (settings, history, logs) stays in a folder of the test's
# own: the program is run as a copy there, so its history is never beside the build's
# program, where tools/run would show it as the user's.
program_copy=$(copy_program "$program" "$tmp/bin")
log=$tmp/program.log
fail_logs=program.log
artifacts=$build/artifacts
mkdir -p "$artifacts"
rm -f "$artifacts/mainwindow.png"
on_exit "$src/tools/devsim/stop-sim" "$tmp"
eval "$("$src/tools/devsim/start-sim" "$build" "$tmp")"
cd "$KESTRAVA_WORK_DIR"
# In a sanitizer build: the X keyboard library strndup()s counted, unterminated strings
# from the X server's reply, which strict string checks take for an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
# Under a umask that leaves every new file open to all, as a user may set it.
(umask 000; QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software QT_LOGGING_RULES="kestrava.ui.shown.debug=true" \
  XDG_DATA_HOME=$XDG_DATA_HOME exec "$program_copy") >"$log" 2>&1 &
program_pid=$!
track "$program_pid"

# A voltage as the simulator serves it, e.g. "outputvol=219.7/219.8/219.7".
wait_for_line "$program_pid" program.log 'outputvol=[0-9][0-9]*\.[0-9]' "$value_timeout_s" "no output voltage shown"
shown=$(grep -Eo 'outputvol=[0-9]+\.[0-9][^ ]*' "$log" | tail -n 1)
echo "shown: $shown"

# The window: a top-level 980 x 680 window of the program.
id=$(xwininfo -root -tree | awk '/ 980x680\+/ { print $1; exit }')
[ -n "$id" ] || { xwininfo -root -tree; fail "no 980 x 680 window"; }
info=$(xwininfo -id "$id")
grep -q 'Map State: IsViewable' <<<"$info" || fail "window $id is not mapped: $info"
grep -q 'Width: 980$' <<<"$info" || fail "window $id is not 980 wide: $info"
grep -q 'Height: 680$' <<<"$info" || fail "window $id is not 680 high: $info"

# Let a frame with the value render (a few frames' time), then take the picture.
sleep 0.3
import -window "$id" "$artifacts/mainwindow.png"
size=$(identify -format '%wx%h' "$artifacts/mainwindow.png")
[ "$size" = 980x680 ] || fail "screenshot is $size"
echo "screenshot: $artifacts/mainwindow.png"

# The user interface loaded without a QML warning or error.
if grep -E 'qml[^ ]*:[0-9]+|QML|ReferenceError|TypeError' "$log"; then
  fail "the user interface reported problems"
fi

# The charts' views are compiled when their page is first shown, after the window's pages
# (the side menu has the keyboard: Charts is ten pages down).
cache=$XDG_DATA_HOME/Kestrava/qmlcache
compiled() { find "$cache" -type f | wc -l; }
before=$(compiled)
xdotool windowfocus --sync "$id"
for _ in $(seq 10); do xdotool key Down; done
for _ in $(seq 100); do
  [ "$(compiled)" -gt "$before" ] && break
  sleep 0.1
done
[ "$(compiled)" -gt "$before" ] || fail "the charts page compiled nothing into the cache"

# The header's close button asks first; its answer "Quit" (Alt+Q) ends the program: the
# window goes, the device thread stops and the program returns 0, within a few seconds
# (one device exchange at most).
readonly exit_timeout_s=10
# The view sits 5 px from the left and 3 px from the top of the window; the close button
# is the header's last 46 x 52 px.
xdotool mousemove --window "$id" $((5 + 970 - 23)) $((3 + 26)) click 1
box=$(timeout 10 xdotool search --sync --limit 1 --name '^Close Kestrava$') || fail "the close button asked nothing"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended without asking"
xdotool windowfocus --sync "$box" key alt+q
wait_ended "$program_pid" $exit_timeout_s "the program did not end after its close button"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
# Every compiled page is its owner's alone by then, those of the charts too: the next start
# has no reason to think another user could have changed one.
open=$(find "$cache" -perm /077 -printf '%m %P\n')
[ -z "$open" ] || fail "compiled pages open to others after the end: $open"
echo "PASS"
