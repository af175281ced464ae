#!/usr/bin/env bash
# The program keeps the umask it was started with: what a library writes outside the data folder
# keeps the mode that library gives it, while the program's own folders and files are its owner's
# alone by their own modes. Run under umask 022 (as root on the test machine) with a font cache
# that no cache covers yet, as the system's is after a font package: fontconfig, inside the
# program, writes that cache for every user of the machine.
#   tests/app/umask.sh BUILD_DIR
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
# Start-up and the first replies the overview page shows; generous for the sanitizer build.
readonly shown_timeout_s=60
need_built "$build/kestrava"

font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
[ -f "$font" ] || { echo "SKIP: no font to cache"; exit 77; }
# A font folder of its own, and a cache folder of its own that holds no cache of it yet.
mkdir -p "$tmp/fonts" "$tmp/home" "$tmp/runtime" "$tmp/work"
chmod 700 "$tmp/runtime"
cp "$font" "$tmp/fonts/"
cat >"$tmp/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$tmp/fonts</dir>
  <cachedir>$tmp/fontcache</cachedir>
</fontconfig>
EOF

program=$(copy_program "$build/kestrava" "$tmp/program")
cd "$tmp/work"
session_env "$tmp/home" "$tmp/home/data" "$tmp/runtime"
(umask 022; exec "${session[@]}" FONTCONFIG_FILE="$tmp/fonts.conf" "$program" >"$tmp/program.log" 2>&1) &
track $!
wait_for_line $! program.log 'flow: runState=' "$shown_timeout_s" "the user interface showed nothing"

# fontconfig's own modes under umask 022: a folder and files every user may read.
[ -d "$tmp/fontcache" ] || fail "fontconfig wrote no cache: the test shows nothing"
cache=$(find "$tmp/fontcache" -printf '%m %y %P\n' | sort)
echo "font cache: $cache"
while read -r mode kind name; do
  want=644
  [ "$kind" = d ] && want=755
  [ "$mode" = "$want" ] || fail "fontconfig's ${name:-cache folder} is $mode, not $want: the program changed the umask"
done <<<"$cache"

# The program's own: owner-only whatever the umask.
data=$tmp/home/data/Kestrava
[ -f "$data/kestrava.lock" ] && [ -d "$data/qmlcache" ] && [ -d "$data/param" ] || fail "no data folder"
open=$(find "$tmp/home/data" -perm /077 -printf '%m %P\n')
[ -z "$open" ] || fail "open to other users under umask 022: $open"
echo "PASS"
