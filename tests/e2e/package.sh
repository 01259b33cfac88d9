#!/usr/bin/env bash
# Checks the Debian package as Debian's tools do, unpacks it, and runs the
# installed client as a desktop user would start it (under Xvfb): the mask comes
# from the package's /etc/xdg, the settings go to $XDG_CONFIG_HOME.
#   tests/e2e/package.sh dist/rozuzerodavazavo_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "${1:?the package}")
if [ -z "${ROZ_E2E_IN_XVFB:-}" ]; then
  exec env ROZ_E2E_IN_XVFB=1 xvfb-run -a -s "-screen 0 800x700x24 -noreset" "$0" "$@"
fi
fail() { echo "package: $*" >&2; exit 1; }
work=$(mktemp -d)
client=""
trap '[ -n "$client" ] && kill -9 "$client" 2>/dev/null; rm -rf "$work"' EXIT

lintian --fail-on error "$deb" 2>/dev/null || fail "lintian reports errors"
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null || fail "appstreamcli validate"
[ -f "$root/etc/xdg/rozuzerodavazavo/maske.txt" ] || fail "no mask in /etc/xdg"
dpkg-deb -f "$deb" Depends | grep -q libfbclient2 || fail "libfbclient2 is not a dependency"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/xdg/rozuzerodavazavo/maske.txt || fail "the mask is no conffile"
[ -z "$(dpkg-deb -c "$deb" | grep qavsim)" ] || fail "the simulator is in the client's package"

bin=$root/usr/bin/rozuzerodavazavo
"$bin" --check-mask "$root/etc/xdg/rozuzerodavazavo/maske.txt" | grep -qx '0 Fehler, 0 Warnungen' || fail "the packaged mask does not check clean"

# The installed client, started as from the desktop menu.
mkdir -p "$work/config" "$work/data" "$work/runtime"
chmod 0700 "$work/runtime"
unset QT_QPA_PLATFORM
export XDG_CONFIG_DIRS=$root/etc/xdg XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
"$bin" &
client=$!
win=""
for _ in $(seq 1 100); do
  win=$(xdotool search --onlyvisible --name '^Rozuzerodavazavo$' 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "the window did not appear"
sleep 0.5
[ "$(xdotool search --onlyvisible --name '^Rozuzerodavazavo$' | wc -l)" = 1 ] || fail "a message box opened at start"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The packaged sample mask sets the window's outer height to 530; without a mask it is 459.
[ "$HEIGHT" -gt 500 ] || fail "the mask from /etc/xdg was not built (window height $HEIGHT)"
# A host typed by the user is the user's own: kept in \$XDG_CONFIG_HOME at the end;
# the port the defaults give is not written (a preset changed later reaches the user).
xdotool mousemove $((X + 100)) $((Y + 77)) click 1
xdotool key ctrl+a
xdotool type --delay 20 "qav.eigen"
kill -TERM "$client"; wait "$client" || fail "the client did not end cleanly"; client=""
grep -q '^Host=qav.eigen' "$work/config/rozuzerodavazavo/patienten.ini" || fail "the user's host was not written to \$XDG_CONFIG_HOME"
! grep -q '^Port=' "$work/config/rozuzerodavazavo/patienten.ini" || fail "the default port was written into the user's file"
[ ! -e "$root/usr/bin/patienten.ini" ] || fail "settings were written beside the executable"
echo "package: $(basename "$deb") passed lintian, desktop-file-validate, appstreamcli; the installed client works"
