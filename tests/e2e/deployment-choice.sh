#!/usr/bin/env bash
# The deployment a patient is stored in is the one the clerk picked. The real
# client under Xvfb picks the third deployment with the mouse and presses Tab
# twice; the dispatcher then edits a column the grid does not show, renames
# another deployment and adds one that sorts first, and the QAV server says the
# table changed: the patient saved next lands in the picked deployment. Then the
# dispatcher closes it: the next save stores nothing.
#   tests/e2e/deployment-choice.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin deployment-choice "$@"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
"$root/scripts/firebird-server" start >/dev/null
e2e_setup $((29000 + RANDOM % 1000)) server
log=$e2e_log
rows() { e2e_sql "SELECT EINSATZNUMMER || ':' || NAME FROM PATIENTEN ORDER BY ID;" | tr '\n' '|'; }
save_as() { # name: typed into the name field, saved with the mnemonic
  e2e_type_name "$1" --replace
  xdotool key alt+s
}
refreshed() { # the server says the table changed; the client reads it again
  e2e_sim_command pateingabe
  sleep 1.5
}

e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$e2e_win")"
# The third row of the grid: 2026-1203.
xdotool mousemove $((X + 60)) $((Y + 181)) click 1
sleep 0.3
xdotool key Tab Tab
sleep 0.3

e2e_sql "UPDATE PATEINGABE SET ORT = 'verlegt' WHERE EINSATZNUMMER = '2026-1203';
UPDATE PATEINGABE SET BESCHREIBUNG = 'umbenannt' WHERE EINSATZNUMMER = '2026-1202';
INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV) VALUES ('2026-1100', 'neu, sortiert vorn', 1);
COMMIT;" >/dev/null
refreshed
save_as Gewaehlt
for _ in $(seq 1 50); do [ -n "$(rows)" ] && break; sleep 0.1; done
e2e_close_boxes
[ "$(rows)" = "2026-1203:Gewaehlt|" ] || e2e_fail "stored rows after the edits: $(rows)"

e2e_sql "UPDATE PATEINGABE SET AKTIV = 0 WHERE EINSATZNUMMER = '2026-1203'; COMMIT;" >/dev/null
refreshed
e2e_focus
save_as Niemand
sleep 2
e2e_close_boxes
[ "$(rows)" = "2026-1203:Gewaehlt|" ] || e2e_fail "stored rows after the deployment closed: $(rows)"
grep -q 'Fehlermeldung: Bitte zuerst einen Einsatz in der Liste ausw.hlen. Es wurde nichts gespeichert' "$log" ||
  e2e_fail "the user was not told that nothing was stored"
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
echo "$e2e_name: passed"
