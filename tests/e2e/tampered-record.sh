#!/usr/bin/env bash
# Kept patients edited on disk before they are stored. Four patients are kept
# while the database server is down and the client is killed; then the files are
# edited as anyone with the user's file rights could: SQL where a column name
# stands, SQL in a value, and a record rewritten in the first format with an
# assignment list that carries SQL; the fourth is left alone. With the server
# back and a new client started: the two rows stored before are unchanged, the
# value is stored verbatim, the column and the list are reported and set aside
# (*.refused), and the untouched patient is stored exactly once.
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
aside() { ls "$e2e_outbox"/*.refused 2>/dev/null | wc -l; }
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
e2e_keep Liste 3
e2e_keep Unberuehrt 4
kill -KILL "$e2e_client"; wait "$e2e_client" 2>/dev/null || true; e2e_client=""
mapfile -t kept < <(ls "$e2e_outbox"/*.patient)
[ "${#kept[@]}" = 4 ] || e2e_fail "not four kept records: ${#kept[@]}"

# SQL where the column name stands (a column the mask does not name).
python3 - "${kept[0]}" "$hostile" <<'EOF'
import sys
p, hostile = sys.argv[1], sys.argv[2]
s = open(p, 'rb').read().replace(b'value\tNAME\tSpalte\n', b'value\t' + hostile.encode() + b'\tSpalte\n')
assert hostile.encode() in s
open(p, 'wb').write(s)
EOF
# SQL in a value: stored as the value, nothing else.
python3 - "${kept[1]}" <<'EOF'
import sys
p = sys.argv[1]
s = open(p, 'rb').read().replace(b'value\tNAME\tWert\n', b"value\tNAME\tManipuliert' WHERE 1 = 1 --\n")
assert b"WHERE 1 = 1" in s
open(p, 'wb').write(s)
EOF
# The first format, its assignment list carrying SQL.
printf 'ROZOUTBOX 1\nnumber\t2026-1201\nassignments\t%s\nrow\t\ntime\t2026-12-16T10:00:00\nEND\n' "$hostile" > "${kept[2]}"

"$root/scripts/firebird-server" start >/dev/null
e2e_start_client
xdotool key --window "$e2e_win" alt+v
# Each set-aside record is reported in a box of its own; close them as they come.
for _ in $(seq 1 200); do
  e2e_answer_boxes
  [ "$(e2e_waiting)" = 0 ] && [ "$(aside)" = 2 ] && [ "$(grep -c 'Fehlermeldung: Ein vorgemerkter Patient' "$log" 2>/dev/null)" -ge 2 ] && break
  sleep 0.1
done
[ "$(e2e_waiting)" = 0 ] || e2e_fail "$(e2e_waiting) records still waiting"
[ "$(aside)" = 2 ] || e2e_fail "$(aside) records set aside, not 2"
sleep 1
e2e_answer_boxes

# Reported once each, naming the column or the fault and the file kept.
reports=$(grep 'Fehlermeldung: Ein vorgemerkter Patient' "$log")
[ "$(echo "$reports" | wc -l)" = 2 ] || e2e_fail "not two reports: $reports"
first=$(basename "${kept[0]}" .patient)
third=$(basename "${kept[2]}" .patient)
echo "$reports" | grep -F "$hostile" | grep -qF "$first" || e2e_fail "the column's report names neither column nor file: $reports"
echo "$reports" | grep -F "kein vollst" | grep -qF "$third" || e2e_fail "the list's report names neither fault nor file: $reports"

kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
rows=$(e2e_sql "SELECT EINSATZNUMMER || ':' || COALESCE(NAME, '<null>') FROM PATIENTEN ORDER BY ID;" | tr '\n' '|')
[ "$rows" = "2026-1201:Vorher1|2026-1202:Vorher2|2026-1201:Manipuliert' WHERE 1 = 1 --|2026-1201:Unberuehrt|" ] ||
  e2e_fail "stored rows: $rows"
echo "$e2e_name: passed"
