#!/usr/bin/env bash
# A stored patient corrected in the real client, by keyboard, against the
# loopback Firebird server: two patients stored; Strg+F, part of a name typed,
# Enter, a field changed, Alt+S, Return. The same row now holds the change, no
# row was added and no notice went out. Then a tag number registered twice asks
# before it stores. Screenshots of the list, of correction mode and of the
# duplicate question are left beside the build (BUILD_DIR/correction-*.png).
#   tests/e2e/correction.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin correction "$@"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
e2e_setup $((27000 + RANDOM % 900)) server

shot() { import -window root "$build/correction-$1.png"; }
notices() { grep -c 'recv EINSATZ|PAT|' "$work/qavsim.log" || true; }
# Stores the typed patient: Alt+S, the confirmation closed with Return.
store() {
  local before
  before=$(notices)
  xdotool key alt+s
  for _ in $(seq 1 50); do [ "$(notices)" -gt "$before" ] && break; e2e_answer_boxes; sleep 0.2; done
  [ "$(notices)" -gt "$before" ] || e2e_fail "\"$1\" was not stored"
  sleep 0.3
  e2e_close_boxes
  e2e_focus
}

e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.5
e2e_type_name "Brandt"
store Brandt
e2e_type_name "Kowalski"
store Kowalski
[ "$(notices)" = 2 ] || e2e_fail "$(notices) notices for two patients"
id=$(e2e_sql "SELECT ID FROM PATIENTEN WHERE NAME = 'Kowalski';")
[ -n "$id" ] || e2e_fail "Kowalski was not stored"

# Strg+F: the list, its filter focused; part of the name, Enter.
xdotool key ctrl+f
for _ in $(seq 1 50); do grep -q 'Patientenliste gelesen: Einsatz 2026-1201 | 2 Patienten' "$e2e_log" && break; sleep 0.1; done
sleep 0.5
list=$(xdotool search --onlyvisible --name '^Patienten im Einsatz' 2>/dev/null | head -1)
[ -n "$list" ] || e2e_fail "no patient list"
xdotool windowfocus --sync "$list" 2>/dev/null || true
xdotool type --delay 40 "kowal"
sleep 0.3
shot list
xdotool key Return
sleep 1
e2e_focus
shot mode
# The mask holds the row: its name field, then a change in the first name.
eval "$(xdotool getwindowgeometry --shell "$e2e_win")"
xdotool mousemove $((X + 330)) $((Y + 307)) click 1
xdotool type --delay 30 "Jan"
xdotool key alt+s
for _ in $(seq 1 30); do grep -q 'Bestätigung: Patientendaten gespeichert!' "$e2e_log" && break; e2e_answer_boxes; sleep 0.2; done
grep -q 'Bestätigung: Patientendaten gespeichert!' "$e2e_log" || e2e_fail "the correction was not confirmed"
e2e_close_boxes
e2e_focus
sleep 0.3
rows=$(e2e_sql "SELECT COUNT(*) FROM PATIENTEN;")
[ "$rows" = 2 ] || e2e_fail "$rows rows after the correction"
changed=$(e2e_sql "SELECT NAME || '|' || COALESCE(VORNAME, '') FROM PATIENTEN WHERE ID = $id;")
[ "$changed" = "Kowalski|Jan" ] || e2e_fail "row $id holds \"$changed\""
[ "$(notices)" = 2 ] || e2e_fail "a notice went out for the correction"

# A tag number twice: the question, "Nein" (Return) stores nothing.
eval "$(xdotool getwindowgeometry --shell "$e2e_win")"
xdotool mousemove $((X + 100)) $((Y + 307)) click 1
xdotool type --delay 20 "Erster"
xdotool mousemove $((X + 100)) $((Y + 484)) click 1 # Karten-Nr.
xdotool type --delay 20 "4711"
store Erster
xdotool mousemove $((X + 100)) $((Y + 307)) click 1
xdotool type --delay 20 "Zweiter"
xdotool mousemove $((X + 100)) $((Y + 484)) click 1
xdotool type --delay 20 "4711"
xdotool key alt+s
for _ in $(seq 1 30); do [ -n "$(e2e_boxes)" ] && break; sleep 0.1; done
sleep 0.3
shot duplicate
e2e_answer_boxes # Return: "Nein", the default
sleep 0.5
grep -q 'Frage: Ein Patient mit Karten-Nr. 4711 ist in diesem Einsatz bereits erfasst (Erster). Trotzdem speichern? | Antwort: Nein' "$e2e_log" ||
  e2e_fail "no duplicate question answered Nein: $(grep 'Frage' "$e2e_log" | tail -1)"
[ "$(e2e_sql "SELECT COUNT(*) FROM PATIENTEN WHERE ANHAENGEKARTE = '4711';")" = 1 ] || e2e_fail "the duplicate was stored"
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
echo "$e2e_name: passed"
