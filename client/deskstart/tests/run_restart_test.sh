#!/usr/bin/env bash
# scripts/run.sh with a client that restarts itself detached: the services
# stay up while the restarted copy runs and stop once it quits; the default
# app.json and the sample person's counter setting are written.
#
#   run_restart_test.sh SOURCE_ROOT BUILD_DIR RESTARTING_CLIENT
set -euo pipefail
source_root=$1 build_dir=$2 restarting=$3

tmp=$(mktemp -d)
run_pid=""
cleanup() {
  touch "$tmp/release"
  if [ -n "$run_pid" ]; then kill -TERM "$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; tail -30 "$tmp/run.out" >&2 || true; exit 1; }

# The build's services, the double in the client's place.
mkdir -p "$tmp/build/bin"
ln -s "$build_dir/bin/taskhub" "$tmp/build/bin/taskhub"
ln -s "$build_dir/bin/softcsp" "$tmp/build/bin/softcsp"
ln -s "$restarting" "$tmp/build/bin/deskstart"

export ORVO_RUN_SKIP_BUILD=1 BUILD_DIR=$tmp/build ORVO_RUN_DIR=$tmp/run DISPLAY=${DISPLAY:-:0}
export PROGRAMDATA=$tmp/programdata APPDATA=$tmp/appdata SOFTCSP_ROOT=$tmp/softcsp RESTART_RELEASE=$tmp/release
unset XDG_CONFIG_HOME TASKHUB_PORT ORVO_RUN_NO_CLIENT

# The client's port is the installed one, and it lies in the machine's
# ephemeral range: besides another program listening there (another
# checkout's run, a service left running), any outgoing connection on the
# machine may hold it for a while, which a bind sees and a connect does not.
# Wait for it to be bindable the way taskhub binds it, start again when
# taskhub still lost the race, and skip rather than fail on what this build
# did not do.
bindable() {
  /usr/bin/python3 - <<'PY'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", 48700))
    s.listen()
except OSError:
    sys.exit(1)
PY
}
skip() { echo "SKIP: 127.0.0.1:48700 is taken by another program" >&2; exit 77; }
# A connection closed from this side lingers 60 s in TIME_WAIT: wait longer.
deadline=$((SECONDS + 90))
while :; do
  if ! bindable; then
    # Said in the test's output, so that a slow run tells what it waited for.
    echo "127.0.0.1:48700 cannot be bound yet; waiting for it" >&2
    waited=$SECONDS
    until bindable; do [ "$SECONDS" -lt "$deadline" ] || skip; sleep 0.5; done
    echo "127.0.0.1:48700 free after $((SECONDS - waited)) s" >&2
  fi
  "$source_root/scripts/run.sh" >"$tmp/run.out" 2>&1 </dev/null &
  run_pid=$!
  for _ in $(seq 1 600); do
    grep -q "following it" "$tmp/run.out" 2>/dev/null && break
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "following it" "$tmp/run.out" && break
  kill -0 "$run_pid" 2>/dev/null && fail "run.sh did not follow the restarted client"
  wait "$run_pid" || true
  run_pid=""
  grep -q "cannot listen on 127.0.0.1:48700" "$tmp/run.out" ||
    fail "run.sh ended when the client restarted itself"
  [ "$SECONDS" -lt "$deadline" ] || skip
  echo "48700 was taken when taskhub bound it; starting again" >&2
done

# The restarted copy runs: so do run.sh and taskhub.
sleep 1
kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended while the restarted client runs"
grep -q "taskhub local API: http://127.0.0.1:48700" "$tmp/run.out" || fail "taskhub is not on 48700"
curl -sS -o /dev/null -X POST "http://127.0.0.1:48700/auth/new" -u nobody:wrong 2>/dev/null ||
  fail "taskhub does not answer while the restarted client runs"

data=$PROGRAMDATA/Tarvik/orvo_client_2
/usr/bin/python3 - "$data/app.json" "$source_root/client/deskstart/app.json" <<'PY' || fail "app.json is not the default"
import json, sys
assert json.load(open(sys.argv[1], encoding="utf-8")) == json.load(open(sys.argv[2], encoding="utf-8"))
PY
person=$(cat "$tmp/run/person.id")
grep -q '"useMonitoringCounters":true' "$APPDATA/Tarvik/orvo_client_2/storage/$person/user_settings.json" ||
  fail "the sample person has no counter setting"
[ ! -e "$data/client/storage" ] || fail "a person's settings lie in the all-users folder"

# The restarted copy quits: run.sh stops the services and ends.
touch "$tmp/release"
status=0
for _ in $(seq 1 300); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$run_pid" 2>/dev/null && fail "run.sh did not end after the restarted client quit"
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "run.sh exited $status"
if curl -s -o /dev/null "http://127.0.0.1:48700/" 2>/dev/null; then fail "taskhub still answers"; fi
echo "run.sh followed the restarted client and stopped the services after it"
