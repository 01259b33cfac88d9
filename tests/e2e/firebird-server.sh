#!/usr/bin/env bash
# scripts/firebird-server ends only the server it started: a pid file that
# names another process, or none at all, ends nothing (a second Firebird server
# on the machine, one in a test's network namespace, say, is never touched).
#   tests/e2e/firebird-server.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
sleep 60 & other=$!
trap 'kill "$other" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "firebird-server test: FAILED: $*" >&2; exit 1; }

"$root/scripts/firebird-server" start >/dev/null
# A pid file naming a process that is no Firebird server.
echo "$other" >"$work/pid"
ROZ_FIREBIRD_PIDFILE=$work/pid "$root/scripts/firebird-server" kill 2>"$work/said"
kill -0 "$other" 2>/dev/null || fail "it ended a process that is no Firebird server"
[ ! -e "$work/pid" ] || fail "the stale pid file stayed"
grep -q "nothing ended" "$work/said" || fail "it did not say that it ended nothing"
# No pid file at all: the running server stays.
ROZ_FIREBIRD_PIDFILE=$work/none "$root/scripts/firebird-server" stop 2>/dev/null
"$root/scripts/firebird-server" status >/dev/null || fail "it ended a server it has no pid file of"
echo "firebird-server test: passed"
