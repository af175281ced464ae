#!/usr/bin/env bash
# `cmake --install` into an empty prefix must give a program that shows its window from any
# folder (the user interface built in), a desktop entry that validates and its icon. Run by a
# user who may write its folder (as root may any), it still keeps its history in its data folder
# and writes nothing outside it, and all it makes there is its own alone whatever its umask: only a build tree holds history beside the program. The program is killed at the end, so a sanitizer
# build checks no leaks here (and needs no suppression file that nobody could read).
#   tests/app/installed.sh BUILD_DIR
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
# Start-up and the first replies the overview page shows; generous for the sanitizer build.
readonly shown_timeout_s=60
readonly history_folders=(analogdb alarmdb daygendb monthgendb yeargendb totalgendb smsdatadb)

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/kestrava" ] || fail "no program in $prefix/bin"
entry=$prefix/share/applications/kestrava.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
[ -f "$prefix/share/icons/hicolor/32x32/apps/kestrava.png" ] || fail "no icon"

[ ! -e "$prefix/bin/kestrava-build-tree" ] || fail "the build tree's marker was installed"
# As root the program runs as nobody, so that the files it makes are told apart from the test's;
# the program's folder is left writable to it, as every folder is to root.
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  run_as=("${as_nobody[@]}")
  chmod 755 "$tmp"
  chmod 777 "$prefix/bin"
fi
home=$tmp/home
# The runtime folder (sockets, locks of the session) lies outside the home, as a login gives it.
runtime=$tmp/runtime
mkdir -p "$home" "$runtime" "$tmp/elsewhere"
chmod 700 "$runtime"
[ "$(id -u)" -eq 0 ] && chown "$nobody:$nobody" "$home" "$runtime"

cd "$tmp/elsewhere"
# Under a umask that would leave every new file open to all: what the program makes in its data
# folder must still be its owner's alone.
session_env "$home" "$home/data" "$runtime"
(umask 000; exec "${session[@]}" "${run_as[@]}" "$prefix/bin/kestrava" >"$tmp/program.log" 2>&1) &
track $!

wait_for_line $! program.log 'flow: runState=' "$shown_timeout_s" "the user interface showed nothing"
shown=$(grep -m1 -o 'flow: runState=[^ ]*' "$tmp/program.log")
! grep -q "did not load" "$tmp/program.log" || fail "the user interface did not load"
echo "shown: $shown"

data=$home/data/Kestrava
for folder in "${history_folders[@]}"; do
  [ -d "$data/$folder" ] || fail "no history folder $folder in the data folder"
  [ ! -e "$prefix/bin/$folder" ] || fail "history folder $folder beside the installed program"
done
[ -f "$data/kestrava.lock" ] || fail "no lock file in the data folder"
open=$(find "$home/data" -perm /077 -printf '%m %P\n')
[ -z "$open" ] || fail "open to other users under umask 000: $open"
beside=$(find "$prefix/bin" -mindepth 1 -not -name kestrava -print)
[ -z "$beside" ] || fail "written beside the installed program: $beside"
# Only the data folder: no QML cache or anything else in the user's other folders. A library's
# own cache is the library's (fontconfig writes one in the user's cache folder wherever the
# system's is stale, as after a font package), and keeps the library's own modes.
outside=$(find "$home" -mindepth 1 -not -path "$home/data" -not -path "$home/data/*" \
  -not -path "$home/cache" -not -path "$home/cache/fontconfig" -not -path "$home/cache/fontconfig/*" -print)
[ -z "$outside" ] || fail "written outside the data folder: $outside"
find "$home" -mindepth 1 -maxdepth 3 | sed "s|$home/||" | sort | tr '\n' ' '; echo
echo "PASS"
