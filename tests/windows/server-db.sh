# Sourced by the Wine runs: the demo database on this machine's Firebird server
# (started when it is not running), which creates and owns the file.
#   server_demo_db REPO LINUX_BUILD NAME   sets `password` and `db` (/tmp/roz-NAME-PID.fdb)
server_demo_db() {
  "$1/scripts/firebird-server" start >/dev/null || return 1
  password=$("$1/scripts/firebird-server" password)
  db=/tmp/roz-$3-$$.fdb
  rm -f "$db"
  QAVSIM_PASSWORD=$password "$2/tools/qavsim/qavsim" --create-demo-db "127.0.0.1:$db" >/dev/null
}
