#!/usr/bin/env bash
# Three patients registered with "Ja" while the database server is down (one of
# them while the QAV link is down too), the real client killed with SIGKILL and
# started again, the server started: all three rows appear exactly once, in order,
# with their notices, within 15 s. Stops the loopback server: scripts/test only.
#   tests/e2e/outbox-after-kill.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin outbox-after-kill "$@"
trap 'e2e_cleanup; "$root/scripts/firebird-server" start >/dev/null; rm -rf "$work"' EXIT
"$root/scripts/firebird-server" start >/dev/null
e2e_setup $((26000 + RANDOM % 2000)) server
e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.3
"$root/scripts/firebird-server" kill
e2e_keep Erster 1
e2e_sim_command close
e2e_wait_log '^disconnected'
e2e_keep Zweiter 2
e2e_focus
xdotool key alt+v
for _ in $(seq 1 50); do [ "$(grep -c '^connected' "$work/qavsim.log")" -ge 2 ] && break; sleep 0.1; done
sleep 0.5
e2e_keep Dritter 3
[ "$(grep -c 'recv EINSATZ|PAT|' "$work/qavsim.log" || true)" = 0 ] || e2e_fail "a notice before anything was stored"
kill -KILL "$e2e_client"; wait "$e2e_client" 2>/dev/null || true; e2e_client=""
[ "$(e2e_waiting)" = 3 ] || e2e_fail "the journal lost patients: $(e2e_waiting)"
[ "$(stat -c %a "$e2e_journal")" = 600 ] || e2e_fail "the journal is readable by others"

# Started again, with the server back: the records go in once the database is attached.
"$root/scripts/firebird-server" start >/dev/null
started=$(date +%s)
e2e_start_client
xdotool key --window "$e2e_win" alt+v
for _ in $(seq 1 150); do [ "$(e2e_waiting)" = 0 ] && break; sleep 0.1; done
[ "$(e2e_waiting)" = 0 ] || e2e_fail "$(e2e_waiting) records still waiting"
[ $(( $(date +%s) - started )) -le 15 ] || e2e_fail "stored only after $(( $(date +%s) - started )) s"
for _ in $(seq 1 30); do [ "$(grep -c 'recv EINSATZ|PAT|' "$work/qavsim.log")" -ge 3 ] && break; sleep 0.1; done
sleep 0.3
[ "$(grep -c 'recv EINSATZ|PAT|2026-1201' "$work/qavsim.log")" = 3 ] || e2e_fail "not three notices: $(grep 'recv EINSATZ' "$work/qavsim.log" | tr '\n' ' ')"
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
rows=$(e2e_sql "SELECT NAME FROM PATIENTEN ORDER BY ID;" | tr '\n' ' ')
[ "$rows" = "Erster Zweiter Dritter " ] || e2e_fail "stored rows: $rows"
echo "$e2e_name: passed"
