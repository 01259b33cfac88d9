#!/usr/bin/env bash
# One working window per user, with the real client: a second start (also from
# a second portable folder) brings the first window to the front and ends with
# 0, the tools run beside it; a first client that is stopped (SIGSTOP) is
# reported by the next start in a box and nothing changes; after SIGKILL the
# next start takes over at once and restores the draft.
#   tests/e2e/single-instance.sh BUILD_DIR   (runs itself under xvfb-run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# A session bus of its own, for the accessibility bus that reads the box.
if [ -z "${ROZ_E2E_IN_DBUS:-}" ]; then
  exec env ROZ_E2E_IN_DBUS=1 dbus-run-session -- "$0" "$@"
fi
. "$root/tests/e2e/lib.sh"
e2e_begin single-instance "$@"
other=""
stopped=""
wm=""
bus=""
trap '[ -n "$stopped" ] && kill -CONT "$stopped" 2>/dev/null; [ -n "$other" ] && kill "$other" 2>/dev/null;
      e2e_cleanup; kill "$wm" "$bus" 2>/dev/null; rm -rf "$work"' EXIT
# A window manager, as on a desktop: it keeps the stacking order and hands the
# keyboard to the window an application asks to activate (_NET_ACTIVE_WINDOW).
openbox >/dev/null 2>&1 &
wm=$!
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
e2e_setup $((28000 + RANDOM % 2000))
data=$work/data/rozuzerodavazavo
client=$work/app/rozuzerodavazavo

clients() { pgrep -f -c "^$work/app2?/rozuzerodavazavo\$" || true; }
# Whether window $1 is stacked above window $2 (the manager lists them bottom to top).
above() {
  local order
  order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' | while read -r w; do printf '%d\n' "$w"; done)
  [ "$(echo "$order" | grep -n -x "$1" | cut -d: -f1)" -gt "$(echo "$order" | grep -n -x "$2" | cut -d: -f1)" ]
}
# Whether window $1 is the active one (the manager may take a moment).
active() {
  for _ in $(seq 1 20); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0; sleep 0.05; done
  return 1
}
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
# Starts the client and waits for its window (the one shown: Qt also makes an
# unmapped one of that name); sets e2e_client, e2e_win and shown_ms.
start_client() {
  local started
  started=$(date +%s%N)
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=${1:-0} "$client" &
  e2e_client=$!
  e2e_win=""
  for _ in $(seq 1 200); do
    e2e_win=$(xdotool search --onlyvisible --pid "$e2e_client" --name '^Rozuzerodavazavo$' 2>/dev/null | head -1) &&
      [ -n "$e2e_win" ] && break
    sleep 0.05
  done
  [ -n "$e2e_win" ] || e2e_fail "the window did not appear"
  shown_ms=$(ms_since "$started")
  xdotool windowactivate --sync "$e2e_win"
}

start_client
first=$e2e_client

# ---- a second start hands over to the first window
xmessage -geometry 500x500+0+0 "ein anderes Fenster" 2>/dev/null &
other=$!
for _ in $(seq 1 50); do
  cover=$(xdotool search --class Xmessage 2>/dev/null | head -1) && [ -n "$cover" ] && break
  sleep 0.1
done
[ -n "$cover" ] || e2e_fail "the covering window did not appear"
for from in app app2; do
  if [ "$from" = app2 ]; then # a second portable folder, the same user
    mkdir -p "$work/app2"
    cp "$work/app/rozuzerodavazavo" "$work/app/maske.txt" "$work/app/patienten.ini" "$work/app2/"
  fi
  xdotool windowactivate --sync "$cover" 2>/dev/null
  above "$cover" "$e2e_win" || e2e_fail "the covering window is not in front"
  active "$cover" || e2e_fail "the covering window is not active"
  started=$(date +%s%N)
  status=0
  timeout 20 "$work/$from/rozuzerodavazavo" || status=$?
  echo "$e2e_name: second start from $from ended with $status after $(ms_since "$started") ms"
  [ "$status" = 0 ] || e2e_fail "the second start from $from ended with $status"
  active "$e2e_win" || e2e_fail "the first window is not active ($from)"
  above "$e2e_win" "$cover" || e2e_fail "the first window is not in front ($from)"
  [ "$(clients)" = 1 ] || e2e_fail "$(clients) clients run after the second start from $from"
done
kill "$other"; wait "$other" 2>/dev/null || true; other=""

# The tools run beside the window as always.
"$client" --version >/dev/null || e2e_fail "--version beside the window"
"$client" --check-mask "$work/app/maske.txt" >/dev/null || e2e_fail "--check-mask beside the window"
[ "$(clients)" = 1 ] || e2e_fail "a tool left a client behind"

# ---- a first client that hangs: the next start says so and changes nothing
xdotool windowactivate --sync "$e2e_win"
xdotool mousemove --window "$e2e_win" 100 307 click 1 # the name field
xdotool type --delay 30 "Absturz"
xdotool key Tab
xdotool type --delay 30 "Patient"
xdotool key Tab
xdotool type --delay 30 "130390"
xdotool key Tab # leaving the field completes the date
sleep 1.5
draft=$(e2e_draft)
case "$draft" in Absturz\|Patient\|13.03.1990*) ;; *) e2e_fail "no draft after typing: $draft" ;; esac
before=$(cd "$data" && md5sum instance.lock)$draft
socket=$(ls "$work/runtime"/rozuzerodavazavo-*)
kill -STOP "$first"
stopped=$first
started=$(date +%s%N)
# Read as a screen reader reads it (the first client stays off that bus).
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$client" &
second=$!
box=""
for _ in $(seq 1 60); do
  box=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | head -1) && [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || e2e_fail "the second start showed no box"
waited=$(ms_since "$started")
echo "$e2e_name: the box came after $waited ms"
[ "$waited" -ge 2000 ] || e2e_fail "the box came before the first client had 2 s to answer"
text=$(/usr/bin/python3 "$root/tests/e2e/a11y-read.py" "$second" || true)
echo "$text" | grep -q "^ *label: Rozuzerodavazavo läuft bereits, antwortet aber nicht .*Erneut versuchen?" ||
  e2e_fail "the box says: $text"
echo "$text" | grep -q "^ *push button: Nein$" || e2e_fail "the box offers no end: $text"
xdotool windowactivate --sync "$box"
sleep 0.3
xdotool key Return # "Nein" is the default: end here
for _ in $(seq 1 50); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && e2e_fail "the second start did not end with its box"
status=0
wait "$second" || status=$?
[ "$status" = 1 ] || e2e_fail "the second start ended with $status, not 1"
[ "$(cd "$data" && md5sum instance.lock)$(e2e_draft)" = "$before" ] || e2e_fail "the claim or the draft changed"
[ -S "$socket" ] || e2e_fail "the first client's socket is gone"
[ "$(ps -o stat= -p "$first" | cut -c1)" = T ] || e2e_fail "the first client is not the stopped one any more"
[ "$(clients)" = 1 ] || e2e_fail "$(clients) clients after the box"
kill -CONT "$first"
stopped=""
# It answers again.
timeout 20 "$client" || e2e_fail "after SIGCONT a start did not hand over"
[ "$(clients)" = 1 ] || e2e_fail "$(clients) clients after SIGCONT"

# ---- the first client killed: the next start takes over at once, with the draft
kill -KILL "$first"; wait "$first" 2>/dev/null || true; e2e_client=""
start_client 1 # on the accessibility bus: its status bar is read
echo "$e2e_name: after SIGKILL the window was there in $shown_ms ms"
[ "$(head -1 "$data/instance.lock")" = "$e2e_client" ] || e2e_fail "the claim was not taken over"
status_bar() { /usr/bin/python3 "$root/tests/e2e/a11y-read.py" "$e2e_client" || true; }
status_bar | grep -q "Eingaben vom .* wiederhergestellt" || e2e_fail "no restored draft: $(status_bar)"
# The window that took over is brought forward as well, and says so.
timeout 20 "$client" || e2e_fail "a start did not hand over to the window that took over"
for _ in $(seq 1 20); do status_bar | grep -q "Ein weiterer Start hat dieses Fenster nach vorn geholt" && break; sleep 0.1; done
status_bar | grep -q "Ein weiterer Start hat dieses Fenster nach vorn geholt" || e2e_fail "the status bar says: $(status_bar)"
xdotool key --window "$e2e_win" alt+v
e2e_wait_log 'recv KONFIG|USER|RADOZODEVIVI'
sleep 0.3
xdotool key --window "$e2e_win" alt+s
for _ in $(seq 1 50); do grep -q 'recv EINSATZ|PAT|' "$work/qavsim.log" && break; xdotool key Return; sleep 0.2; done
e2e_wait_log 'recv EINSATZ|PAT|2026-1201'
kill -TERM "$e2e_client"; wait "$e2e_client" || e2e_fail "the client did not end cleanly"; e2e_client=""
[ -f "$data/instance.lock" ] && e2e_fail "the claim is still there after a clean end"
rows=$(e2e_sql "SELECT NAME || '|' || VORNAME || '|' || GEBDATUM FROM PATIENTEN;")
[ "$rows" = "Absturz|Patient|13.03.1990" ] || e2e_fail "stored rows: $rows"
echo "$e2e_name: passed"
