#!/usr/bin/env bash
# The network to the database server goes silent while a patient is saved: the
# real server runs in a network namespace of its own, and every packet to or
# from its port is dropped (nothing is refused, nothing is reset), as when a
# radio link vanishes. The window answers the desktop's "are you alive?"
# (_NET_WM_PING) within 1 s throughout, the question comes within the deadline,
# and with "Ja" and the network back the patient is stored once with one notice.
#
# A second server cannot log in while the loopback one holds the shared
# security database, so the loopback server is stopped around this run and
# started again: scripts/test only. Needs root (ip netns, iptables).
#   tests/e2e/silent-network.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/lib.sh"
e2e_begin silent-network "$@"

ns=roz-silent-$$
near=rozs$$a far=rozs$$b
near=${near:0:15} far=${far:0:15}
here=10.213.$((RANDOM % 200)).1
there=${here%.1}.2
nslock=/tmp/roz-silent-lock-$$
deadline=5

in_ns() { ip netns exec "$ns" "$@"; }
pinger=""
cleanup() {
  [ -n "$pinger" ] && kill "$pinger" 2>/dev/null || true
  e2e_cleanup
  # Everything that runs in the namespace (the server, the relay and its children).
  local pids
  pids=$(ip netns pids "$ns" 2>/dev/null || true)
  [ -n "$pids" ] && kill -TERM $pids 2>/dev/null && sleep 0.5
  pids=$(ip netns pids "$ns" 2>/dev/null || true)
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
  ip link del "$near" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  [ -n "${ROZ_E2E_KEEP:-}" ] && cp -r "$work" /tmp/silent-work-kept; rm -rf "$nslock" "$work"
  "$root/scripts/firebird-server" start >/dev/null
}
trap cleanup EXIT

# The namespace: one link to it, the real server inside with a lock folder of its own.
"$root/scripts/firebird-server" stop
ip netns add "$ns"
ip link add "$near" type veth peer name "$far"
ip link set "$far" netns "$ns"
ip addr add "$here/24" dev "$near"
ip link set "$near" up
in_ns ip addr add "$there/24" dev "$far"
in_ns ip link set "$far" up
in_ns ip link set lo up
install -d -o firebird -g firebird -m 0770 "$nslock"
in_ns setpriv --reuid=firebird --regid=firebird --init-groups env FIREBIRD_LOCK="$nslock" /usr/sbin/firebird \
  >"$work/firebird-ns.log" 2>&1 &
# The server listens on its own loopback only (the packaged configuration):
# a relay inside the namespace offers it on the link.
in_ns socat "TCP-LISTEN:3050,bind=$there,fork,reuseaddr" TCP:127.0.0.1:3050 </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/$there/3050") 2>/dev/null && break; sleep 0.1; done
(exec 3<>"/dev/tcp/$there/3050") 2>/dev/null || e2e_fail "the server in the namespace did not start"

e2e_setup $((27000 + RANDOM % 2000)) server "$there"
printf '[Database]\nTimeout=%s\n' "$deadline" >>"$work/app/patienten.ini"
silence() { # A: every packet of the link's port 3050 dropped, both ways; D: let through again
  in_ns iptables -"$1" INPUT -i "$far" -p tcp --dport 3050 -j DROP
  in_ns iptables -"$1" OUTPUT -o "$far" -p tcp --sport 3050 -j DROP
}

e2e_start_client
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.3
e2e_type_name Funkloch

/usr/bin/python3 "$root/tests/e2e/wm-ping.py" "$e2e_win" "$work/stop-ping" >"$work/ping.txt" 2>&1 &
pinger=$!
sleep 0.5
silence A
started=$(date +%s%N)
xdotool key alt+s
for _ in $(seq 1 $((deadline * 10 + 40))); do [ -n "$(e2e_boxes)" ] && break; sleep 0.1; done
asked=$(date +%s%N)
[ -n "$(e2e_boxes)" ] || e2e_fail "no box after $(( (asked - started) / 1000000 )) ms"
took=$(( (asked - started) / 1000000 ))
[ "$took" -le $((deadline * 1000 + 1000)) ] || e2e_fail "the box came after $took ms (deadline ${deadline} s)"
sleep 1 # a moment with the box open, still pinged
# "Ja" (Return; no window manager hands the box the keyboard by itself): kept in the journal.
for _ in $(seq 1 30); do
  [ "$(e2e_waiting)" = 1 ] && break
  e2e_answer_boxes
  sleep 0.3
done
[ "$(e2e_waiting)" = 1 ] || e2e_fail "the patient was not kept ($(e2e_waiting) waiting)"

# The network comes back: stored by the client itself, once, with one notice.
silence D
for _ in $(seq 1 250); do [ "$(e2e_waiting)" = 0 ] && break; sleep 0.1; done
[ "$(e2e_waiting)" = 0 ] || e2e_fail "still waiting in the journal"
touch "$work/stop-ping"
wait "$pinger" || e2e_fail "the ping helper failed"
pinger=""
read -r _ pings _ pongs _ worst <"$work/ping.txt"
[ "$pings" -gt 50 ] && [ "$pongs" = "$pings" ] && [ "$worst" -lt 1000 ] ||
  e2e_fail "the window did not answer every ping within 1 s: $(cat "$work/ping.txt")"
for _ in $(seq 1 30); do grep -q 'recv EINSATZ|PAT|' "$work/qavsim.log" && break; sleep 0.1; done
sleep 0.5
[ "$(grep -c 'recv EINSATZ|PAT|2026-1201' "$work/qavsim.log")" = 1 ] ||
  e2e_fail "not one notice: $(grep 'recv EINSATZ' "$work/qavsim.log" | tr '\n' ' ')"
rows=$(ISC_PASSWORD=$QAVSIM_PASSWORD e2e_sql "SELECT NAME FROM PATIENTEN;" | tr '\n' ' ')
[ "$rows" = "Funkloch " ] || e2e_fail "stored rows: $rows"

# Asked to end (a logout) while a save hangs in the silent network: gone within
# 3 s, nothing waited for; what was typed is on disk in the draft.
e2e_focus
e2e_type_name Haengt
sleep 1.5
silence A
xdotool key alt+s
sleep 1
e2e_terminate_within 3000 "with a save stuck"
silence D
case "$(e2e_draft)" in Haengt*) ;; *) e2e_fail "the typed patient is not in the draft: $(e2e_draft)" ;; esac
echo "$e2e_name: passed (box after $took ms; $(cat "$work/ping.txt"); ended $e2e_ended_ms ms after SIGTERM with a save stuck)"
