#!/usr/bin/env bash
# A mask that does not fit the database, in the real client against the
# Firebird server: the sample mask's name field bound to a column PATIENTEN
# lacks. Alt+V: once the database is open, one box names the field and the
# column, says that saving will fail and to call IT. The server's rereads bring
# no second one. Then Alt+Q, a key that no control of the window takes, types
# nothing into the focused field.
#   tests/e2e/mask-mismatch.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin mask-mismatch "$@"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
e2e_setup $((29000 + RANDOM % 900)) server
sed -i 's|field="NAME"|field="NACHNAME"|' "$work/app/maske.txt"
grep -q 'field="NACHNAME"' "$work/app/maske.txt" || e2e_fail "the mask was not changed"

e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
for _ in $(seq 1 50); do [ -n "$(e2e_boxes)" ] && break; sleep 0.1; done
[ -n "$(e2e_boxes)" ] || e2e_fail "no box for the mask that does not fit"
said() { grep -c 'Fehlermeldung: Die Maske passt nicht zur Datenbank' "$e2e_log" || true; }
[ "$(said)" = 1 ] || e2e_fail "$(said) boxes about the mask"
grep -A3 'Fehlermeldung: Die Maske passt nicht zur Datenbank' "$e2e_log" | grep -q 'die Spalte NACHNAME fehlt in PATIENTEN' ||
  e2e_fail "the box does not name the column: $(grep -A3 Fehlermeldung "$e2e_log" | head -5)"
grep -A5 'Fehlermeldung: Die Maske passt nicht zur Datenbank' "$e2e_log" | grep -q 'Bitte die IT' ||
  e2e_fail "the box does not say whom to call"
e2e_close_boxes

# The server's rereads (the deployment list, the table) ask for no second box.
e2e_sim_command update
e2e_sim_command pateingabe
sleep 1.5
[ -z "$(e2e_boxes)" ] || e2e_fail "another box after the rereads: $(grep Fehlermeldung "$e2e_log" | tail -1)"
[ "$(said)" = 1 ] || e2e_fail "the mismatch was said $(said) times"

# An Alt key without a target types nothing: the draft holds what was typed.
e2e_focus
eval "$(xdotool getwindowgeometry --shell "$e2e_win")"
xdotool mousemove $((X + 330)) $((Y + 307)) click 1 # the first name field
xdotool type --delay 30 "Erna"
xdotool key alt+q
xdotool type --delay 30 "x"
sleep 1.5
case "$(e2e_draft)" in *Ernax*) ;; *) e2e_fail "Alt+Q typed into the field: $(e2e_draft)" ;; esac
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
echo "$e2e_name: passed"
