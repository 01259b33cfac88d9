#!/usr/bin/env bash
# Kept patients edited on disk before they are stored. Three patients are kept
# while the database server is down and the client is killed; then the journal
# is edited as anyone with the user's file rights could: SQL where a column name
# stands, SQL in a value; the third is left alone. Beside it lies a record of
# version 1.1.0 in the first format whose assignment list carries SQL. With the
# server back and a new client started: the two rows stored before are
# unchanged, the value is stored verbatim, the column and the old record are
# reported and set aside (in the journal, and as *.refused), and the untouched
# patient is stored exactly once.
# Stops the loopback server: scripts/test only.
#   tests/e2e/tampered-record.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin tampered-record "$@"
trap 'e2e_cleanup; "$root/scripts/firebird-server" start >/dev/null; rm -rf "$work"' EXIT
"$root/scripts/firebird-server" start >/dev/null
e2e_setup $((28000 + RANDOM % 1000)) server
log=$e2e_log
outbox=$work/data/rozuzerodavazavo/outbox
aside() {
  echo $(( $(e2e_jsql "SELECT COUNT(*) FROM patient WHERE stage = 'set aside'") +
           $(ls "$outbox"/*.refused 2>/dev/null | wc -l) ))
}
# A text as an SQL literal (quotes doubled), for the edits below.
literal() { local q="'"; printf "'%s'" "${1//$q/$q$q}"; }
hostile="NAME = 'Manipuliert' WHERE ID = ? OR 1 = 1 --"

e2e_sql "INSERT INTO PATIENTEN (EINSATZNUMMER, NAME) VALUES ('2026-1201', 'Vorher1');
INSERT INTO PATIENTEN (EINSATZNUMMER, NAME) VALUES ('2026-1202', 'Vorher2'); COMMIT;" >/dev/null

e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.3
"$root/scripts/firebird-server" kill
e2e_keep Spalte 1
e2e_keep Wert 2
e2e_keep Unberuehrt 3
kill -KILL "$e2e_client"; wait "$e2e_client" 2>/dev/null || true; e2e_client=""
[ "$(e2e_waiting)" = 3 ] || e2e_fail "not three kept patients: $(e2e_waiting)"
first=$(e2e_jsql "SELECT patient FROM patient_value WHERE value = 'Spalte'")

# SQL where the column name stands (a column the mask does not name), and SQL
# in a value (stored as the value, nothing else).
sqlite3 -cmd '.timeout 5000' "$e2e_journal" "UPDATE patient_value SET column_name = $(literal "$hostile") WHERE value = 'Spalte';
UPDATE patient_value SET value = $(literal "Manipuliert' WHERE 1 = 1 --") WHERE value = 'Wert';"
[ "$(e2e_jsql "SELECT COUNT(*) FROM patient_value WHERE column_name = $(literal "$hostile")")" = 1 ] ||
  e2e_fail "the column was not edited"
# A record of version 1.1.0 in the first format, its assignment list carrying SQL.
mkdir -p "$outbox"
printf 'ROZOUTBOX 1\nnumber\t2026-1201\nassignments\t%s\nrow\t\ntime\t2026-12-16T10:00:00\nEND\n' "$hostile" \
  >"$outbox/20261216-100000-000-1-000.patient"

"$root/scripts/firebird-server" start >/dev/null
e2e_start_client
# The old record is taken over at the start; its box comes first.
for _ in $(seq 1 30); do [ -n "$(e2e_boxes)" ] && break; sleep 0.1; done
e2e_answer_boxes
sleep 0.3
e2e_focus
xdotool key alt+v
# Each set-aside patient is reported in a box of its own; close them as they come.
for _ in $(seq 1 200); do
  e2e_answer_boxes
  [ "$(e2e_waiting)" = 0 ] && [ "$(aside)" = 2 ] &&
    [ "$(grep -c 'Fehlermeldung: Ein .*Patient kann nicht' "$log" 2>/dev/null)" -ge 2 ] && break
  sleep 0.1
done
[ "$(e2e_waiting)" = 0 ] || e2e_fail "$(e2e_waiting) patients still waiting"
[ "$(aside)" = 2 ] || e2e_fail "$(aside) set aside, not 2"
sleep 1
e2e_answer_boxes

# Reported once each: the column, with the patient's number in the journal;
# the old record's fault, with the file it was set aside as.
reports=$(grep 'Fehlermeldung: Ein .*Patient kann nicht' "$log")
[ "$(echo "$reports" | wc -l)" = 2 ] || e2e_fail "not two reports: $reports"
echo "$reports" | grep -F "$hostile" | grep -qF "Nr. $first" ||
  e2e_fail "the column's report names neither column nor patient: $reports"
echo "$reports" | grep -F "kein vollst" | grep -qF "20261216-100000-000-1-000.refused" ||
  e2e_fail "the old record's report names neither fault nor file: $reports"
[ "$(e2e_jsql "SELECT stage FROM patient WHERE number = $first")" = "set aside" ] ||
  e2e_fail "the edited patient was not set aside"

kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
rows=$(e2e_sql "SELECT EINSATZNUMMER || ':' || COALESCE(NAME, '<null>') FROM PATIENTEN ORDER BY ID;" | tr '\n' '|')
[ "$rows" = "2026-1201:Vorher1|2026-1202:Vorher2|2026-1201:Manipuliert' WHERE 1 = 1 --|2026-1201:Unberuehrt|" ] ||
  e2e_fail "stored rows: $rows"
echo "$e2e_name: passed"
