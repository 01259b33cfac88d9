# Shared steps of the end-to-end runs: the real client in a real (virtual) X
# display, driven by xdotool, against the QAV simulator and an embedded database.
# Source it, then call e2e_begin NAME "$@" (the build folder is the first argument).

# Runs the calling script again inside a virtual display of its own, then sets
# `e2e_name`, `build` (the build folder) and `work` (a scratch folder).
e2e_begin() {
  e2e_name=$1
  shift
  build=$(realpath "${1:?build folder}")
  if [ -z "${ROZ_E2E_IN_XVFB:-}" ]; then
    # A fixed display number where the machine is shared (ROZ_E2E_DISPLAY), else the first free one.
    local display=(-a)
    [ -n "${ROZ_E2E_DISPLAY:-}" ] && display=(-n "$ROZ_E2E_DISPLAY")
    # -noreset: a run that kills its only X client must not find the display
    # resetting (and refusing clients) while it starts the next one.
    exec env ROZ_E2E_IN_XVFB=1 xvfb-run "${display[@]}" -s "-screen 0 800x700x24 -noreset" "$0" "$@"
  fi
  work=$(mktemp -d)
}

e2e_fail() {
  echo "$e2e_name: $*" >&2
  import -window root "/tmp/$e2e_name-failed.png" 2>/dev/null && echo "  screen: /tmp/$e2e_name-failed.png" >&2
  [ -f "$work/qavsim.log" ] && sed 's/^/  qavsim: /' "$work/qavsim.log" | grep -v '<ENQ>\|<ACK>' >&2
  # What the client's journal holds: each patient with its stage, never its values.
  [ -f "${e2e_journal:-/nonexistent}" ] &&
    e2e_jsql "SELECT 'journal: ' || number || ' ' || stage || ' station=' || station || ' row=' || row_id || ' ' || deployment FROM patient" |
    sed 's/^/  /' >&2
  exit 1
}

# The client beside its own maske.txt and patienten.ini, the user's folders in $work.
# With a second argument "server", the database lives on the Firebird server at
# the third argument (default: the loopback one).
e2e_setup() {
  local port=$1 dbhost=""
  mkdir -p "$work/app" "$work/lock" "$work/data" "$work/config" "$work/runtime"
  chmod 0700 "$work/runtime"
  export FIREBIRD_LOCK=$work/lock XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
  # The client's event log, read by some runs.
  export XDG_STATE_HOME=$work/state
  e2e_log=$work/state/rozuzerodavazavo/rozuzerodavazavo.log
  e2e_journal=$work/data/rozuzerodavazavo/journal.sqlite
  unset QT_QPA_PLATFORM
  cp "$build/src/app/rozuzerodavazavo" "$work/app/"
  cp "$root/data/maske.txt" "$work/app/maske.txt"
  printf '[Server]\nHost=127.0.0.1\nPort=%s\n' "$port" > "$work/app/patienten.ini"
  e2e_db=$work/demo.fdb
  if [ "${2:-}" = server ]; then
    dbhost=${3:-127.0.0.1}
    e2e_dbhost=$dbhost
    e2e_db=/tmp/roz-e2e-$$.fdb
    export QAVSIM_PASSWORD ISC_PASSWORD
    QAVSIM_PASSWORD=$("$root/scripts/firebird-server" password)
    ISC_PASSWORD=$QAVSIM_PASSWORD
    "$build/tools/qavsim/qavsim" --create-demo-db "$dbhost:$e2e_db" >/dev/null
  else
    "$build/tools/qavsim/qavsim" --create-demo-db "$e2e_db" >/dev/null
  fi
  rm -f "$work/qavsim.in"; mkfifo "$work/qavsim.in"
  "$build/tools/qavsim/qavsim" --listen "127.0.0.1:$port" --db-host "$dbhost" --db-path "$e2e_db" \
    --enq-interval 10000 --quit-on-eof <"$work/qavsim.in" >"$work/qavsim.log" 2>&1 &
  e2e_sim=$!
  exec 7>"$work/qavsim.in"
  for _ in $(seq 1 50); do grep -q '^listening' "$work/qavsim.log" 2>/dev/null && return 0; sleep 0.1; done
  e2e_fail "the simulator did not start"
}

e2e_cleanup() {
  [ -n "${e2e_client:-}" ] && kill -9 "$e2e_client" 2>/dev/null || true
  exec 7>&- 2>/dev/null || true
  [ -n "${e2e_sim:-}" ] && { kill "$e2e_sim" 2>/dev/null || true; wait "$e2e_sim" 2>/dev/null || true; }
  case "${e2e_db:-}" in /tmp/roz-e2e-*) rm -f "$e2e_db" ;; esac
}

# A command on the simulator's standard input.
e2e_sim_command() { echo "$1" >&7; }

# Starts the client and waits for its window; sets e2e_client and e2e_win.
e2e_start_client() {
  "$work/app/rozuzerodavazavo" "$@" &
  e2e_client=$!
  e2e_win=""
  for _ in $(seq 1 100); do
    e2e_win=$(xdotool search --name '^Rozuzerodavazavo$' 2>/dev/null | head -1) && [ -n "$e2e_win" ] && break
    sleep 0.1
  done
  [ -n "$e2e_win" ] || e2e_fail "the window did not appear"
  xdotool windowactivate --sync "$e2e_win" 2>/dev/null || xdotool windowfocus --sync "$e2e_win" 2>/dev/null || true
  sleep 0.5
}

# Gives the main window the keyboard again (no window manager hands it back
# after a message box closes).
e2e_focus() { xdotool windowfocus --sync "$e2e_win" 2>/dev/null || true; sleep 0.1; }

# Clicks into the sample mask's name field and types the text (in place of what
# is there with --replace).
e2e_type_name() { # text [--replace]
  eval "$(xdotool getwindowgeometry --shell "$e2e_win")"
  xdotool mousemove $((X + 100)) $((Y + 307)) click 1
  [ "${2:-}" = --replace ] && xdotool key ctrl+a
  xdotool type --delay 20 "$1"
}

# The message boxes that are open: the application's windows besides the main one.
e2e_boxes() { xdotool search --onlyvisible --name '^Rozuzerodavazavo$' 2>/dev/null | grep -v "^$e2e_win\$" || true; }

# Presses Return in every open box once (no window manager hands them the keyboard).
e2e_answer_boxes() {
  local b
  for b in $(e2e_boxes); do xdotool windowfocus --sync "$b" 2>/dev/null && xdotool key Return || true; done
}

# Presses Return in the open boxes until none is left.
e2e_close_boxes() {
  for _ in $(seq 1 30); do
    [ -z "$(e2e_boxes)" ] && return 0
    e2e_answer_boxes
    sleep 0.3
  done
  e2e_fail "a box stays open"
}

# A query on the client's journal (SQLite), read only, beside the running client.
e2e_jsql() {
  [ -f "$e2e_journal" ] || { echo 0; return; }
  sqlite3 -readonly -cmd '.timeout 5000' "$e2e_journal" "$1"
}

# The patients waiting in the journal to be stored, those being stored right now included.
e2e_waiting() { e2e_jsql "SELECT COUNT(*) FROM patient WHERE station = '' AND stage IN ('to store', 'row noted') AND discarded = 0"; }

# The values of the station's draft, in field order, joined by "|".
e2e_draft() { e2e_jsql "SELECT COALESCE(group_concat(value, '|'), '') FROM (SELECT value FROM draft_value JOIN draft ON draft = number WHERE state = 'current' ORDER BY position)"; }

# One patient typed and saved by keyboard while the database cannot be reached;
# Return answers the question with "Ja" until COUNT patients wait in the journal.
e2e_keep() { # name count
  e2e_type_name "$1"
  xdotool key alt+s
  for _ in $(seq 1 30); do [ "$(e2e_waiting)" -ge "$2" ] && return 0; xdotool key Return; sleep 0.3; done
  e2e_fail "\"$1\" was not kept ($(e2e_waiting) waiting)"
}

# Asks the client to end (SIGTERM, as a logout does) and fails unless it ends
# cleanly within MS milliseconds; sets e2e_ended_ms.
e2e_terminate_within() { # ms while
  local asked
  asked=$(date +%s%N)
  kill -TERM "$e2e_client"
  for _ in $(seq 1 $(($1 / 50))); do kill -0 "$e2e_client" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$e2e_client" 2>/dev/null && e2e_fail "still running $1 ms after SIGTERM $2"
  e2e_ended_ms=$(( ($(date +%s%N) - asked) / 1000000 ))
  wait "$e2e_client" || e2e_fail "the client did not end cleanly after SIGTERM $2"
  e2e_client=""
}

# Waits until the simulator's log holds a line matching the pattern.
e2e_wait_log() {
  for _ in $(seq 1 "${2:-100}"); do grep -q "$1" "$work/qavsim.log" && return 0; sleep 0.1; done
  e2e_fail "the simulator never logged: $1"
}

# Rows of an SQL query (an embedded database only while no client holds it).
e2e_sql() {
  local target=$e2e_db
  case "$e2e_db" in /tmp/roz-e2e-*) target=${e2e_dbhost:-127.0.0.1}:$e2e_db ;; esac
  printf 'SET HEADING OFF;\n%s\n' "$1" | isql-fb -q -user SYSDBA "$target" | sed '/^\s*$/d; s/^ *//; s/ *$//'
}
