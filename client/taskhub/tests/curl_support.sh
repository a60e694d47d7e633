# Shared by the curl tests (sourced): a temporary folder removed on exit with
# every process started, the stand-in, and taskhub with its folders below a
# root. The caller sets python, standin, source_root, protoc and
# proto_include, and taskhub.

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/root*/Tarvik/orvo_client_2/server/log_00000.txt; do [ -f "$f" ] && tail -30 "$f" >&2; done
  exit 1
}

# Starts the stand-in, which stops when its standard input closes, that is
# with the script; sets $platform.
start_standin() {
  mkfifo "$tmp/standin.in"
  "$python" "$standin" --source-root "$source_root" --protoc "$protoc" --proto-include "$proto_include" \
    --port 0 --port-file "$tmp/standin.port" --watch-stdin <"$tmp/standin.in" >/dev/null &
  pids+=($!)
  exec 3>"$tmp/standin.in"
  for _ in $(seq 300); do [ -s "$tmp/standin.port" ] && break; sleep 0.1; done
  [ -s "$tmp/standin.port" ] || fail "the stand-in did not start"
  platform="http://127.0.0.1:$(cat "$tmp/standin.port")"
}

# Starts taskhub with its folders below $1; sets $port.
start_taskhub() {
  local root=$1
  PROGRAMDATA=$root SOFTCSP_ROOT=$root/softcsp TASKHUB_PORT=0 "$taskhub" &
  pids+=($!)
  local log=$root/Tarvik/orvo_client_2/server/log_00000.txt
  port=
  for _ in $(seq 300); do
    port=$(grep -aoE 'listening on 127\.0\.0\.1:[0-9]+' "$log" 2>/dev/null | head -1 | sed 's/.*://') || true
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || fail "taskhub did not listen"
}
