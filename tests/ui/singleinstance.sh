#!/usr/bin/env bash
# One monitor per data folder, against the device simulator and a mail server on 127.0.0.1.
# A second start on the data folder of a running program asks it for its window and ends at
# once with status 0: one program polls the device, the event log holds the link coming up
# once, and that event is mailed once. A lock left by a program killed with SIGKILL is taken
# over by the next start, which runs and ends as usual.
#   tests/ui/singleinstance.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when the simulator or the mail server's module is missing.
set -euo pipefail

# shellcheck source=tests/support/shelltest.sh
source "$(dirname "$0")/../support/shelltest.sh"
built=$build/kestrava
# Start-up and the first answered poll; generous for the sanitizer build.
readonly start_timeout_s=60
# A second start asks, is answered and ends within the running program's answer time.
readonly second_limit_ms=5000
# The second start has ended by then: what a monitor of its own would have logged or mailed
# is written; this leaves the mail server time to store a mail it was still receiving.
readonly settle_s=1
# The event code of the link coming up ("Communication  succeed").
readonly link_up_code=56

skip_unless_built "$build/tools/devsim/kestrava-devsim"
need_built "$built"
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || { echo "SKIP: no python3-aiosmtpd"; exit 77; }
fail_lines=20
run=$tmp/run

# The program outside the build tree, so that it keeps its history in this test's data folder.
mkdir -p "$tmp/runtime" "$tmp/mail"
chmod 700 "$tmp/runtime"
program=$(copy_program "$built" "$tmp/bin")

# The server runs until its standard input closes: a pipe this script holds open.
mkfifo "$tmp/smtp.in"
exec 3<>"$tmp/smtp.in"
/usr/bin/python3 "$src/tests/support/smtpserver.py" --out "$tmp/mail" <&3 >"$tmp/smtp.out" 2>"$tmp/smtp.log" &
track $!
for _ in $(seq 100); do
  grep -q '^plain ' "$tmp/smtp.out" && break
  sleep 0.1
done
smtp_port=$(awk '/^plain / { print $2 }' "$tmp/smtp.out")
[ -n "$smtp_port" ] || fail "the mail server did not start"

on_exit "$src/tools/devsim/stop-sim" "$run"
eval "$("$src/tools/devsim/start-sim" "$build" "$run")"
data=$XDG_DATA_HOME/Kestrava
# Every event mailed to one recipient over plain SMTP without log-in.
cat >>"$data/param/param.ini" <<EOF
serverHostaddr=127.0.0.1
serverHostPort=$smtp_port
senderAddr=kestrava@example.org
serverAuthFlag=1
EOF
/usr/bin/python3 - "$data/param/smtprec.db" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("create table emailrec(recipient varchar,eventflag varchar)")
db.execute("insert into emailrec values('ops@example.org','18446744073709551615')")
db.commit()
EOF

start_program() { # LOG: starts the program in the background; its pid in program_pid
  cd "$KESTRAVA_WORK_DIR"
  env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software XDG_DATA_HOME="$XDG_DATA_HOME" \
    XDG_RUNTIME_DIR="$tmp/runtime" "${no_leak_check[@]}" "$program" >"$tmp/$1" 2>&1 &
  program_pid=$!
  track "$program_pid"
}
link_up_events() {
  /usr/bin/python3 - "$data/alarmdb" "$link_up_code" <<'EOF'
import glob, sqlite3, sys
n = 0
for path in glob.glob(sys.argv[1] + "/*.db"):
    n += sqlite3.connect(path).execute("select count(*) from alarmdata where Description=?",
                                       (int(sys.argv[2]),)).fetchone()[0]
print(n)
EOF
}
link_up_mails() { grep -l "Communication" "$tmp/mail"/*.eml 2>/dev/null | wc -l; }
wait_link_up() { wait_for_line "$1" "$2" "link state 2" "$start_timeout_s" "the link did not come up"; } # PID LOG
stop_program() { # PID LOG
  kill -TERM "$1"
  reap "$1"
  [ "$status" -eq 0 ] || fail "$2: ended with status $status"
}

# The first start: the monitor.
start_program first.log
first=$program_pid
wait_link_up "$first" first.log
for _ in $(seq $((start_timeout_s * 10))); do
  [ "$(link_up_mails)" -ge 1 ] && break
  sleep 0.1
done
[ "$(link_up_mails)" -eq 1 ] || fail "the link coming up was not mailed"

# The second start on the same data folder: it asks for the window and ends.
start=$(date +%s%N)
start_program second.log
second=$program_pid
for _ in $(seq $((second_limit_ms / 20))); do
  kill -0 "$second" 2>/dev/null || break
  sleep 0.02
done
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
kill -0 "$second" 2>/dev/null && fail "the second start still runs after $elapsed_ms ms"
reap "$second"
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
grep -q "asked for the window" "$tmp/first.log" || fail "the running program was not asked for its window"
grep -q "its window was brought to the front" "$tmp/second.log" || fail "the second start did not hand over"
echo "second start: handed over and ended in $elapsed_ms ms"

sleep "$settle_s"
kill -0 "$first" 2>/dev/null || fail "the first program ended"
[ "$(link_up_events)" -eq 1 ] || fail "the link came up $(link_up_events) times in the event log, not once"
[ "$(link_up_mails)" -eq 1 ] || fail "the link coming up was mailed $(link_up_mails) times, not once"
echo "one monitor: the link came up once in the event log and was mailed once"

# A program killed outright leaves its lock; the next start takes it over and runs.
lock=$data/kestrava.lock
kill -KILL "$first"
reap "$first" 2>/dev/null
[ -f "$lock" ] || fail "the killed program left no lock to take over"
start_program third.log
third=$program_pid
wait_link_up "$third" third.log
grep -qw "$third" "$lock" || fail "the lock does not name the program that took it over"
stop_program "$third" third.log
[ ! -e "$lock" ] || fail "the lock is left after an orderly exit"
echo "a killed program's lock was taken over"
echo "PASS"
