#!/usr/bin/env bash
# A required field in the real client: the sample mask with its name field
# marked required="1". Alt+V, then Alt+S with the name empty: a box names the
# field, nothing is stored and no notice sent; the focus is in the name field
# once the box is closed (what is typed next lands there). Alt+S again: the
# patient is stored once, with one notice.
#   tests/e2e/required-field.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin required-field "$@"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
e2e_setup $((29000 + RANDOM % 900))
sed -i 's|<edit name="pname" |<edit name="pname" required="1" |' "$work/app/maske.txt"
grep -q 'name="pname" required="1"' "$work/app/maske.txt" || e2e_fail "the mask was not marked"

e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.3
# The first name only: the required name stays empty.
eval "$(xdotool getwindowgeometry --shell "$e2e_win")"
xdotool mousemove $((X + 330)) $((Y + 307)) click 1 # the first name field
xdotool type --delay 30 "Erna"
xdotool key alt+s
for _ in $(seq 1 30); do [ -n "$(e2e_boxes)" ] && break; sleep 0.1; done
[ -n "$(e2e_boxes)" ] || e2e_fail "no box for the empty required field"
grep -q 'Fehlermeldung: Bitte füllen Sie Name aus\.' "$e2e_log" ||
  e2e_fail "the box does not name the field: $(grep Fehlermeldung "$e2e_log" | tail -1)"
e2e_answer_boxes
sleep 0.5
[ "$(grep -c 'recv EINSATZ|PAT|' "$work/qavsim.log" || true)" = 0 ] || e2e_fail "a notice for a patient not stored"
# The focus is in the name field: typing fills it.
xdotool type --delay 30 "Pflicht"
e2e_focus
xdotool key alt+s
for _ in $(seq 1 50); do grep -q 'recv EINSATZ|PAT|' "$work/qavsim.log" && break; e2e_answer_boxes; sleep 0.2; done
e2e_wait_log 'recv EINSATZ|PAT|2026-1201'
sleep 0.3
e2e_answer_boxes
[ "$(grep -c 'recv EINSATZ|PAT|' "$work/qavsim.log")" = 1 ] || e2e_fail "not exactly one notice"
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
rows=$(e2e_sql "SELECT NAME || '|' || VORNAME FROM PATIENTEN;")
[ "$rows" = "Pflicht|Erna" ] || e2e_fail "stored rows: $rows"
echo "$e2e_name: passed"
