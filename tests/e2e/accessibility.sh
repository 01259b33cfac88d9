#!/usr/bin/env bash
# What a screen reader gets: the real client under Xvfb with the accessibility bus
# (AT-SPI), read as Orca reads it. Lists every focusable control with its name;
# fails when one has none.
#   tests/e2e/accessibility.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?build folder}")
if [ -z "${ROZ_E2E_IN_XVFB:-}" ]; then
  exec env ROZ_E2E_IN_XVFB=1 xvfb-run -a -s "-screen 0 800x700x24 -noreset" dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d)
client=""
bus=""
sim=""
trap '[ -n "$client" ] && kill "$client" 2>/dev/null; [ -n "$sim" ] && kill "$sim" 2>/dev/null; [ -n "$bus" ] && kill "$bus" 2>/dev/null; rm -rf "$work"' EXIT
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
sleep 0.5
mkdir -p "$work/app" "$work/data" "$work/runtime"
chmod 0700 "$work/runtime"
cp "$build/src/app/rozuzerodavazavo" "$root/data/maske.txt" "$work/app/"
# A QAV server to connect to, so the status panel changes while a reader listens.
"$build/tools/qavsim/qavsim" --listen 127.0.0.1:0 --no-config --enq-interval 0 </dev/null >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 1 50); do grep -q '^listening' "$work/sim.log" && break; sleep 0.1; done
port=$(sed -n 's/^listening .*:\([0-9]*\)$/\1/p' "$work/sim.log")
printf '[Server]\nHost=127.0.0.1\nPort=%s\n' "$port" > "$work/app/patienten.ini"
unset QT_QPA_PLATFORM
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
# Qt speaks AT-SPI whenever the bus is there; this makes sure it does not wait for a reader.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$work/app/rozuzerodavazavo" 2>/dev/null &
client=$!
for _ in $(seq 1 100); do
  win=$(xdotool search --onlyvisible --name '^Rozuzerodavazavo$' 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null || true
/usr/bin/python3 "$root/tests/e2e/a11y-tree.py" "$client" --status-change --patient-list
