#!/usr/bin/env bash
# The real client ended while its confirmation box is open. Killed (SIGKILL):
# the patient is stored, its notice was owed in the journal and goes to the QAV server
# once after the next start. Asked to end (SIGTERM, as a logout does): the
# process is gone within 2 s, box and all, and its notice too goes out once.
#   tests/e2e/box-open.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin box-open "$@"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
"$root/scripts/firebird-server" start >/dev/null
e2e_setup $((21000 + RANDOM % 1000)) server
notices() { grep -c 'recv EINSATZ|PAT|' "$work/qavsim.log" || true; }
rows() { e2e_sql "SELECT NAME FROM PATIENTEN ORDER BY ID;" | tr '\n' ' '; }

start_and_connect() {
  e2e_start_client
  xdotool key --window "$e2e_win" alt+v
  for _ in $(seq 1 100); do
    [ "$(grep -c 'recv KONFIG|USER|RADOZODEVIVI' "$work/qavsim.log")" -ge "$1" ] && break
    sleep 0.1
  done
  sleep 0.3
}
save_until_confirmed() { # name: saved; returns once the confirmation is open
  e2e_type_name "$1"
  xdotool key alt+s
  for _ in $(seq 1 100); do grep -q "Best.tigung: Patientendaten gespeichert" "$e2e_log" 2>/dev/null && [ -n "$(e2e_boxes)" ] && break; sleep 0.1; done
  [ -n "$(e2e_boxes)" ] || e2e_fail "no confirmation for $1"
}

# ---- killed while the confirmation is open
start_and_connect 1
save_until_confirmed Getoetet
sleep 0.5
[ "$(rows)" = "Getoetet " ] || e2e_fail "not stored before the confirmation: $(rows)"
before=$(notices)
kill -KILL "$e2e_client"; wait "$e2e_client" 2>/dev/null || true; e2e_client=""
owed=$(e2e_jsql "SELECT COUNT(*) FROM patient WHERE stage = 'notice owed'")
e2e_sim_command close
e2e_wait_log '^disconnected'
start_and_connect 2
for _ in $(seq 1 50); do [ "$(notices)" -ge 1 ] && break; sleep 0.1; done
sleep 1
[ "$(notices)" = 1 ] || e2e_fail "$(notices) notices after the kill (before it: $before, owed in the journal: $owed)"

# ---- asked to end while the confirmation is open
rm -f "$e2e_log"
save_until_confirmed Beendet
e2e_terminate_within 2000 "with the box open"
e2e_sim_command close
e2e_wait_log '^disconnected'
for _ in $(seq 1 50); do [ "$(grep -c '^disconnected' "$work/qavsim.log")" -ge 2 ] && break; sleep 0.1; done
start_and_connect 3
for _ in $(seq 1 50); do [ "$(notices)" -ge 2 ] && break; sleep 0.1; done
sleep 1
[ "$(notices)" = 2 ] || e2e_fail "$(notices) notices in all, not 2"
[ "$(rows)" = "Getoetet Beendet " ] || e2e_fail "stored rows: $(rows)"
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
echo "$e2e_name: passed (killed with the box open: $before notices before, $owed owed in the journal; ended $e2e_ended_ms ms after SIGTERM with the box open)"
