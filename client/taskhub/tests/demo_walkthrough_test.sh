#!/usr/bin/env bash
# What a new user does: scripts/run.sh on a clean folder, scripts/demo.sh
# against it (sign in, create and sign a document, check the signature with
# openssl cms), a stop, and a second start that reuses the key, the person
# and the definitions of the first and signs again, stopped by Ctrl-C.
#
#   demo_walkthrough_test.sh SOURCE_ROOT BUILD_DIR
set -euo pipefail
source_root=$1 build_dir=$2

tmp=$(mktemp -d)
run_pid=""
cleanup() {
  if [ -n "$run_pid" ]; then kill -TERM "$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/run*.out; do [ -f "$f" ] && { echo "--- $f" >&2; tail -30 "$f" >&2; }; done
  tail -30 "$(ls -t "$tmp"/programdata/Tarvik/orvo_client_2/server/log_*.txt 2>/dev/null | head -1)" >&2 || true
  exit 1
}

export ORVO_RUN_SKIP_BUILD=1 BUILD_DIR=$build_dir ORVO_RUN_DIR=$tmp/run TASKHUB_PORT=0 ORVO_RUN_NO_CLIENT=1
export PROGRAMDATA=$tmp/programdata APPDATA=$tmp/appdata SOFTCSP_ROOT=$tmp/softcsp
unset XDG_CONFIG_HOME

# Starts run.sh in a process group of its own, as a terminal runs it in the
# foreground; returns once it printed how to sign in.
start() {
  local out=$1
  rm -f "$ORVO_RUN_DIR/demo.env"
  # SIGINT as a terminal leaves it: not ignored, as a background job of
  # this script would have it.
  setsid env --default-signal=INT bash "$source_root/scripts/run.sh" >"$out" 2>&1 &
  run_pid=$!
  for _ in $(seq 600); do
    grep -q '^scripts/demo.sh then' "$out" 2>/dev/null && return 0
    kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended early"
    sleep 0.1
  done
  fail "run.sh did not print how to sign in"
}

stop() {
  kill -TERM "$run_pid"
  local status=0
  wait "$run_pid" || status=$?
  run_pid=""
  [ "$status" = 143 ] || fail "run.sh ended with $status on SIGTERM"
}

start "$tmp/run1.out"
grep -q 'sample definitions installed' "$tmp/run1.out" || fail "the first run installed no definitions"
grep -q "with the password \"demo\"" "$tmp/run1.out" || fail "the first run printed no password"
grep -q "curl -sS --fail-with-body -X POST -u 'demo:demo' http://127.0.0.1:[0-9]*/auth/new" "$tmp/run1.out" ||
  fail "the first run printed no sign-in line"
bash "$source_root/scripts/demo.sh" >"$tmp/demo1.out" 2>&1 || { cat "$tmp/demo1.out" >&2; fail "the first walk-through"; }
grep -q "openssl cms -verify" "$tmp/demo1.out" || fail "no signature check in the walk-through"
# The printed check can be run again: its files are still there.
verify_line=$(grep -- '^-> openssl cms -verify' "$tmp/demo1.out") || fail "no openssl line"
read -r -a verify <<<"${verify_line#-> }"
for i in "${!verify[@]}"; do
  case ${verify[$i]} in -in | -content | -CAfile) [ -s "${verify[$((i + 1))]}" ] || fail "${verify[$((i + 1))]} is gone" ;; esac
done
"${verify[@]}" >/dev/null 2>&1 || fail "the printed openssl line does not verify"
# The person's certificate is shown cut, not whole.
cert_start=$(base64 -w0 "$ORVO_RUN_DIR/pki/user256.cer" | cut -c 1-200)
grep -qF "$cert_start" "$tmp/demo1.out" && fail "demo.sh printed the whole certificate"
person=$(cat "$ORVO_RUN_DIR/person.id")

# The other samples through the same local API: the HTTP flow against the
# stand-in and against a port where nothing listens, and the child flow.
api=$(sed -n 's/^api=//p' "$ORVO_RUN_DIR/demo.env")
platform=$(sed -n 's/^platform=//p' "$ORVO_RUN_DIR/demo.env")
token=$(curl -sf -X POST -u demo:demo "$api/auth/new") || fail "sign-in"
call() {  # method body: the JSON answer, or the error headers
  curl -s -X POST "$api/nuvex/orvo/service/workflow/proto/Workflow?method=$1&format=json" \
    -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -D "$tmp/head" -d "$2"
}
stored() {  # workflow-id jq-filter on its view
  curl -sf "$platform/__control/workflows" | jq -r --arg id "$1" ".views[\$id] | $2"
}
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
id=$(call createWorkflow '{"workflow_type": "service_check", "events": [{"id": "check",
  "json_value": {"url": "http://127.0.0.1:'"$closed"'/status"}}]}' | jq -r .workflow_id)
[ "$(stored "$id" .workflow.state)" = unreachable ] || fail "a refused HTTP call: $(stored "$id" .)"
[[ $(call processEvent '{"workflow_id": "'"$id"'", "event": {"id": "check",
  "json_value": {"url": "'"$platform"'/__control/journal"}}}') == *'"processed":true'* ]] || fail "the HTTP call again"
[ "$(stored "$id" .workflow.state)" = answered ] || fail "an answered HTTP call: $(stored "$id" .workflow)"
stored "$id" .document.data.answer | jq -e .records >/dev/null || fail "the HTTP answer was not kept"
for row in "500 approved" "20000 rejected"; do
  set -- $row
  id=$(call createWorkflow '{"workflow_type": "approval", "events": [{"id": "submit",
    "json_value": {"amount": '"$1"'}}]}' | jq -r .workflow_id)
  [ "$(stored "$id" .document.data.decision)" = "$2" ] || fail "approval of $1: $(stored "$id" .)"
  child=$(curl -sf "$platform/__control/workflows" | jq -r --arg id "$id" \
    '[.views[] | select(.workflow.parent_id == $id)][0].workflow.state')
  [ "$child" = "$2" ] || fail "the child of the approval of $1 is $child"
done
stop
grep -lsF "$ORVO_RUN_DIR/standin.port" /proc/[0-9]*/cmdline >/dev/null && fail "the stand-in outlived run.sh"

# The second run makes nothing anew and signs with the same key, whatever
# server address a setGlobalSettings left in the settings; the HTTP
# settings there stay.
cp -R "$PROGRAMDATA/Tarvik/orvo_client_2/workflows_config" "$tmp/config.before"
settings="$PROGRAMDATA/Tarvik/orvo_client_2/server/global_settings.json"
echo '{"server_url":"http://127.0.0.1:9/elsewhere","server_http_settings":{"timeout_sec":7}}' >"$settings"
start "$tmp/run2.out"
jq -e --arg url "$(sed -n 's/^platform=//p' "$ORVO_RUN_DIR/demo.env")" \
  '.server_url == $url and .server_http_settings.timeout_sec == 7' "$settings" >/dev/null ||
  fail "the second run did not point the settings at its stand-in: $(cat "$settings")"
grep -q 'making the test PKI\|sample definitions installed' "$tmp/run2.out" && fail "the second run made things anew"
[ "$(cat "$ORVO_RUN_DIR/person.id")" = "$person" ] || fail "the person changed"
diff -r "$tmp/config.before" "$PROGRAMDATA/Tarvik/orvo_client_2/workflows_config" >/dev/null ||
  fail "the installed definitions changed"
bash "$source_root/scripts/demo.sh" >"$tmp/demo2.out" 2>&1 || { cat "$tmp/demo2.out" >&2; fail "the second walk-through"; }
# Ctrl-C in the terminal: SIGINT to the whole foreground group. taskhub
# stops first and takes back the server token of the open session at the
# stand-in, which is still there.
api=$(sed -n 's/^api=//p' "$ORVO_RUN_DIR/demo.env")
curl -sf -X POST -u demo:demo "$api/auth/new" >/dev/null || fail "the sign-in before Ctrl-C"
work=$PROGRAMDATA/Tarvik/orvo_client_2/server
log=$(basename "$(ls -t "$work"/log_*.txt | head -1)")
kill -INT -- "-$run_pid"
status=0
wait "$run_pid" || status=$?
run_pid=""
[ "$status" = 130 ] || fail "run.sh ended with $status on Ctrl-C"
# The closed log has moved to logs/.
stopping=$(sed -n '/stopping \.\.\./,$p' "$work/logs/$log" 2>/dev/null || sed -n '/stopping \.\.\./,$p' "$work/$log")
[ -n "$stopping" ] || fail "taskhub did not stop on Ctrl-C"
grep -q "response revoke token code:200" <<<"$stopping" || fail "no token revoked at the stop: $stopping"
grep -q "<error>" <<<"$stopping" && fail "the stop after Ctrl-C logged errors: $stopping"
echo "run.sh, demo.sh, a stop and a second run that reuses the first"
