#!/usr/bin/env bash
# The program runs no compiled page another user could have written. Root runs the installed
# program four times on one data folder (a link to a folder of its own on another disk), whose
# cache of compiled pages a user may patch (one text
# of the overview page's trace, "flow: runState=", is changed in place to another of its length):
#   - the first start compiles the pages into the cache, its owner's alone;
#   - patched by root alone, the cache is used as it is (the patch shows: the test can see it);
#   - left open to all by an earlier run under umask 000, and patched by another user, the
#     cache is emptied and the pages compiled afresh;
#   - a data folder that belongs to another user, its cache patched by that user, is refused
#     before anything in it is used: no page runs, nothing is written, and the start box says
#     the data folder is another user's.
#   tests/app/qmlcache.sh BUILD_DIR
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
skip_unless_root "patches the cache as another user: needs root to switch to it"
# Start-up and the first replies the overview page shows; generous for the sanitizer build.
readonly shown_timeout_s=60
need_built "$build/kestrava"

program=$(copy_program "$build/kestrava" "$tmp/program")
home=$tmp/home
# The data folder is a link to a folder of root's own on another disk.
data=$tmp/disk/Kestrava
cache=$data/qmlcache
mkdir -p "$home/data" "$data" "$tmp/runtime" "$tmp/work"
ln -s "$data" "$home/data/Kestrava"
chmod 700 "$tmp/runtime" "$data"
# The other user may reach the data folder wherever the test opens it.
chmod 755 "$tmp" "$tmp/disk"

# NAME: starts the program as root; once its overview page has shown, stops it as a logout does.
# What the page's trace said is in $shown.
start() {
  session_env "$home" "$home/data" "$tmp/runtime"
  (cd "$tmp/work" && exec "${session[@]}" "$program" >"$tmp/$1.log" 2>&1) &
  local pid=$!
  track "$pid"
  wait_for_line "$pid" "$1.log" 'fl[a-z]w: runState=' "$shown_timeout_s" "the user interface showed nothing"
  shown=$(grep -m1 -o 'fl[a-z]w: runState=' "$tmp/$1.log")
  kill -TERM "$pid"
  reap "$pid"
}
# FROM TO [AS...]: changes the trace text in every compiled page of the cache, in place (the
# engine keeps its texts in UTF-16); fails when no file held it.
patch() {
  local from=$1 to=$2
  shift 2
  local patched
  patched=$("$@" /usr/bin/python3 - "$cache" "$from" "$to" <<'EOF'
import pathlib, sys
folder, old, new = sys.argv[1], sys.argv[2].encode('utf-16-le'), sys.argv[3].encode('utf-16-le')
patched = 0
for path in pathlib.Path(folder).iterdir():
    data = path.read_bytes()
    if old in data:
        with open(path, 'r+b') as f:
            f.write(data.replace(old, new))
        patched += 1
print(patched)
EOF
)
  [ "$patched" -gt 0 ] || fail "no compiled page in the cache holds '$from'"
}
owner_only() {
  local open
  open=$(find "$cache" -perm /077 -printf '%m %P\n')
  [ -z "$open" ] || fail "$1: the cache is open to others: $open"
}

start first
[ "$shown" = "flow: runState=" ] || fail "first start showed '$shown'"
[ -n "$(ls -A "$cache")" ] || fail "the first start kept no compiled page"
owner_only "after the first start"

patch "flow: runState=" "flaw: runState="
start control
[ "$shown" = "flaw: runState=" ] || fail "the cache is not used when only its user may change it: '$shown'"

chmod 777 "$data" "$cache"
chmod 666 "$cache"/*
patch "flaw: runState=" "flew: runState=" "${as_nobody[@]}"
start open
[ "$shown" = "flow: runState=" ] || fail "a cache others could write was used: '$shown'"
grep -q "is emptied and compiled afresh" "$tmp/open.log" || fail "the open cache was not emptied"
[ -n "$(ls -A "$cache")" ] || fail "the pages compiled afresh were not kept"
owner_only "after a start over an open cache"

chown -R "$nobody:$nobody" "$data"
patch "flow: runState=" "flew: runState=" "${as_nobody[@]}"
# Refused before anything in it is used: the start says why in its box, and shows no page.
session_env "$home" "$home/data" "$tmp/runtime"
(cd "$tmp/work" && exec "${session[@]}" "$program" >"$tmp/foreign.log" 2>&1) &
foreign_pid=$!
track "$foreign_pid"
wait_for_line "$foreign_pid" foreign.log "Kestrava cannot start: its data folder" "$shown_timeout_s" \
  "the start did not refuse another user's data folder"
kill -TERM "$foreign_pid"
reap "$foreign_pid"
grep -q "Kestrava belongs to another user" "$tmp/foreign.log" \
  || fail "the start did not say that the data folder belongs to another user"
! grep -q 'fl[a-z]w: runState=' "$tmp/foreign.log" || fail "a page ran over another user's data folder"
written=$(find "$data" -not -user "$nobody" -print)
[ -z "$written" ] || fail "written into another user's data folder: $written"
echo "PASS"
