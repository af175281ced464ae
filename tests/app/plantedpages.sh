#!/usr/bin/env bash
# Pages another user plants beside the working folder never run. Another user makes
# Kestrava/qml/qmlmain.qml in a shared sticky folder (as anyone may in /tmp), beside the folder
# from which root starts the program: an installed program runs the pages built into it; a
# build tree's program runs them too, and says in its log why the planted ones are not loaded.
# A build tree's own pages, root's, still run from beside its working folder.
#   tests/app/plantedpages.sh BUILD_DIR
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
skip_unless_root "plants the pages as another user: needs root to switch to it"
# Start-up and the first replies the overview page shows; generous for the sanitizer build.
readonly shown_timeout_s=60
need_built "$build/kestrava"

# A page that says so once it runs, with every object of the program at hand.
page() {
  printf 'import QtQuick\nItem { Component.onCompleted: console.warn("%s page ran") }\n' "$1"
}
chmod 755 "$tmp"
shared=$tmp/shared
mkdir -p "$shared/work" "$tmp/mine/work" "$tmp/mine/Kestrava/qml"
chmod 1777 "$shared"
"${as_nobody[@]}" mkdir -p "$shared/Kestrava/qml"
page planted | "${as_nobody[@]}" tee "$shared/Kestrava/qml/qmlmain.qml" >/dev/null
page own >"$tmp/mine/Kestrava/qml/qmlmain.qml"

installed=$(copy_program "$build/kestrava" "$tmp/installed")
tree=$(copy_program "$build/kestrava" "$tmp/tree")
touch "$tmp/tree/kestrava-build-tree"

# NAME PROGRAM WORK_FOLDER: starts the program as root from the working folder, with a data
# folder of its own, logging into $tmp/NAME.log; its process id in $started.
start() {
  local name=$1 program=$2 work=$3
  mkdir -p "$tmp/$name/home" "$tmp/$name/runtime"
  chmod 700 "$tmp/$name/runtime"
  session_env "$tmp/$name/home" "$tmp/$name/home/data" "$tmp/$name/runtime"
  (cd "$work" && exec "${session[@]}" "$program" >"$tmp/$name.log" 2>&1) &
  started=$!
  track "$started"
}
start installed "$installed" "$shared/work"
installed_pid=$started
start tree "$tree" "$shared/work"
tree_pid=$started
start own "$tree" "$tmp/mine/work"
own_pid=$started

shown='flow: runState=\|planted page ran'
wait_for_line "$installed_pid" installed.log "$shown" "$shown_timeout_s" "the user interface showed nothing"
wait_for_line "$tree_pid" tree.log "$shown" "$shown_timeout_s" "the user interface showed nothing"
wait_for_line "$own_pid" own.log 'own page ran' "$shown_timeout_s" "the build tree's own pages did not run"
! grep -q 'planted page ran' "$tmp/installed.log" "$tmp/tree.log" || fail "the planted page ran"
grep -q "is not loaded: cannot read qmlmain.qml: Kestrava belongs to another user" "$tmp/tree.log" \
  || fail "the build tree's program did not say why the pages beside it are not loaded"
! grep -q "is not loaded" "$tmp/installed.log" || fail "the installed program looked at the pages beside it"
echo "PASS"
