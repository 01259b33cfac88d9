#!/usr/bin/env bash
# A patient typed into the real client survives SIGKILL: the next start shows
# the typed values again, and saving them by keyboard stores the patient once.
#   tests/e2e/draft-after-kill.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin draft-after-kill "$@"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
e2e_setup $((24000 + RANDOM % 2000))

e2e_start_client
eval "$(xdotool getwindowgeometry --shell "$e2e_win")"
xdotool mousemove $((X + 100)) $((Y + 307)) click 1   # the name field
xdotool type --delay 30 "Absturz"
xdotool key Tab
xdotool type --delay 30 "Patient"
xdotool key Tab
xdotool type --delay 30 "130390"                     # the date field keeps the focus
sleep 1.5
case "$(e2e_draft)" in Absturz\|Patient\|13.03.1990*) ;; *) e2e_fail "no draft after typing: $(e2e_draft)" ;; esac
for f in "$e2e_journal" "$e2e_journal-wal"; do
  [ "$(stat -c %a "$f")" = 600 ] || e2e_fail "$f is readable by others: $(stat -c %a "$f")"
done
kill -KILL "$e2e_client"; wait "$e2e_client" 2>/dev/null || true; e2e_client=""

# Started again: connect and save by keyboard alone.
e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.3
xdotool key --window "$e2e_win" alt+s
for _ in $(seq 1 50); do grep -q 'recv EINSATZ|PAT|' "$work/qavsim.log" && break; xdotool key Return; sleep 0.2; done
e2e_wait_log 'recv EINSATZ|PAT|2026-1201'
sleep 0.3
[ "$(grep -c 'recv EINSATZ|PAT|' "$work/qavsim.log")" = 1 ] || e2e_fail "not exactly one notice"
[ -n "$(e2e_draft)" ] && e2e_fail "the draft is still there after the save: $(e2e_draft)"
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
rows=$(e2e_sql "SELECT NAME || '|' || VORNAME || '|' || GEBDATUM FROM PATIENTEN;")
# The date shorthand is stored as the date it stands for, as the field shows it.
[ "$rows" = "Absturz|Patient|13.03.1990" ] || e2e_fail "stored rows: $rows"
echo "$e2e_name: passed"
