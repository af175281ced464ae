#!/usr/bin/env bash
# The program in a real X server (Xvfb) against the device simulator: its window must be
# mapped at 980 x 680, and its user interface must show live values from the simulator
# (the pages trace what they show in the category kestrava.ui.shown); its close button
# must end it, leaving every page it compiled, those of a page first shown later too, its
# owner's alone under umask 000. A screenshot of the window is kept as
# BUILD_DIR/artifacts/mainwindow.png. Then on a 1024 x 600 screen with a panel along its
# top, as a small laptop's desktop leaves: the window must lie within the free area, the
# last entry of its menu must answer a click, and the E-mail page must scroll to its
# buttons (screenshots mainwindow-1024x600*.png).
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

# Pictures of a window, taken until two in a row are the same (a few seconds at most):
# whatever was due to be drawn, a frame with a new value or a page still scrolling, is
# drawn by then. The last is kept as FILE; with CROP (WxH+X+Y) only that part of it.
#   settled_picture WINDOW FILE [CROP]
settled_picture() {
  local window=$1 file=$2 crop=${3:-} previous=$tmp/picture-previous.png latest=$tmp/picture-latest.png
  local -a cut=()
  [ -n "$crop" ] && cut=(-crop "$crop" +repage)
  rm -f "$previous"
  for _ in $(seq 50); do
    import -window "$window" "${cut[@]}" "$latest"
    if [ -f "$previous" ] && cmp -s "$previous" "$latest"; then
      mv "$latest" "$file"
      return 0
    fi
    mv "$latest" "$previous"
  done
  fail "the window $window did not stop changing: $file"
}

settled_picture "$id" "$artifacts/mainwindow.png"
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
# Only once mapped: the box has its name before the window server shows it, and the
# keyboard cannot be given to a window not yet shown.
box=$(timeout 10 xdotool search --sync --onlyvisible --limit 1 --name '^Close Kestrava$') || fail "the close button asked nothing"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended without asking"
xdotool windowfocus --sync "$box" key alt+q
wait_ended "$program_pid" $exit_timeout_s "the program did not end after its close button"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
# Every compiled page is its owner's alone by then, those of the charts too: the next start
# has no reason to think another user could have changed one.
open=$(find "$cache" -perm /077 -printf '%m %P\n')
[ -z "$open" ] || fail "compiled pages open to others after the end: $open"
# A small screen: the window takes the free area below the panel, and the pages scroll.
readonly small_w=1024 small_h=600 panel_h=32
rm -f "$artifacts"/mainwindow-1024x600*.png
Xvfb -displayfd 3 -screen 0 ${small_w}x${small_h}x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb-small.log" 2>&1 &
track $!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "the small screen's X server did not start"
small_display=:$(head -n 1 "$tmp/display")
# A window manager that keeps a panel's strip along the top out of the free area.
command -v openbox >/dev/null || fail "openbox is missing (tools/install-deps)"
cat >"$tmp/openbox.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>$panel_h</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
DISPLAY=$small_display openbox --config-file "$tmp/openbox.xml" >"$tmp/openbox.log" 2>&1 &
track $!
free_area="= 0, $panel_h, $small_w, $((small_h - panel_h))"
for _ in $(seq 100); do
  DISPLAY=$small_display xprop -root _NET_WORKAREA 2>/dev/null | grep -q -- "$free_area" && break
  sleep 0.1
done
DISPLAY=$small_display xprop -root _NET_WORKAREA | grep -q -- "$free_area" || fail "the window manager set no free area"
small_log=$tmp/program-small.log
fail_logs="program.log program-small.log"
(DISPLAY=$small_display QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
  QT_LOGGING_RULES="kestrava.ui.shown.debug=true;kestrava.ui.info=true" \
  XDG_DATA_HOME=$XDG_DATA_HOME exec "$program_copy") >"$small_log" 2>&1 &
small_pid=$!
track "$small_pid"
wait_for_line "$small_pid" program-small.log 'page shown: overviewPage' "$value_timeout_s" "no page shown on the small screen"
# The program says when it has fitted its window to the free area; what it draws after
# that is laid out at the new size.
wait_for_line "$small_pid" program-small.log 'window fitted to the screen' 10 "the window was not fitted to the free area"
small_id=$(DISPLAY=$small_display timeout 10 xdotool search --sync --onlyvisible --limit 1 --name '^Kestrava$') \
  || fail "no window on the small screen"
geometry=$(DISPLAY=$small_display xdotool getwindowgeometry --shell "$small_id")
eval "$geometry"
echo "small screen: window ${WIDTH}x${HEIGHT}+${X}+${Y}"
[ "$X" -ge 0 ] && [ "$Y" -ge "$panel_h" ] && [ $((X + WIDTH)) -le "$small_w" ] && [ $((Y + HEIGHT)) -le "$small_h" ] \
  || fail "the window ${WIDTH}x${HEIGHT}+${X}+${Y} is not within the free area below the panel"
[ "$WIDTH" -eq 980 ] && [ "$HEIGHT" -eq $((small_h - panel_h)) ] || fail "the window is ${WIDTH}x${HEIGHT}, not 980x$((small_h - panel_h))"
DISPLAY=$small_display settled_picture "$small_id" "$artifacts/mainwindow-1024x600.png"
# Drawn at its size, so laid out at it: the menu's last entry lies at the bottom of the
# menu, above the window's 7-px margin.
DISPLAY=$small_display xdotool mousemove --window "$small_id" 60 $((HEIGHT - 7 - 8)) click 1
wait_for_line "$small_pid" program-small.log 'page shown: archivePage' 10 "the menu's last entry did not answer"
# The E-mail page, scrolled by the wheel to its end: its buttons in view.
DISPLAY=$small_display xdotool key --window "$small_id" alt+4
wait_for_line "$small_pid" program-small.log 'page shown: emailPage' 10 "Alt+4 did not show the E-mail page"
# The page's part of the window: right of the 170-px menu, below the 52-px header, within
# the margins; the header's running time changes every second.
page_part=$((WIDTH - 190))x$((HEIGHT - 70))+185+58
DISPLAY=$small_display xdotool mousemove --window "$small_id" 400 300
DISPLAY=$small_display settled_picture "$small_id" "$tmp/email-top.png" "$page_part"
for _ in $(seq 10); do DISPLAY=$small_display xdotool click 5; done
DISPLAY=$small_display settled_picture "$small_id" "$tmp/email-end.png" "$page_part"
cmp -s "$tmp/email-top.png" "$tmp/email-end.png" && fail "the E-mail page did not scroll"
# At its end, where its buttons are, a further turn of the wheel moves nothing.
DISPLAY=$small_display xdotool click 5
DISPLAY=$small_display settled_picture "$small_id" "$tmp/email-further.png" "$page_part"
cmp -s "$tmp/email-end.png" "$tmp/email-further.png" || fail "the E-mail page did not scroll to its end (its buttons)"
DISPLAY=$small_display settled_picture "$small_id" "$artifacts/mainwindow-1024x600-email.png"
kill -TERM "$small_pid"
reap "$small_pid"
[ "$status" -eq 0 ] || fail "the program on the small screen ended with status $status"
if grep -E 'qml[^ ]*:[0-9]+|QML|ReferenceError|TypeError' "$small_log"; then
  fail "the user interface reported problems on the small screen"
fi
echo "PASS"
