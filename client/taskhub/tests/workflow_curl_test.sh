#!/usr/bin/env bash
# A person's workflow through taskhub with curl, the platform played by the
# stand-in: sign in, create a workflow whose events fill its document and
# reach a stored state, find it in the platform's store, restart taskhub and
# move the same workflow on; a parent workflow that creates a child, feeds
# it an event that fails, writes the failure to its own history and is
# stored with it and with the two EPGU records it posted.
#
#   workflow_curl_test.sh TASKHUB PYTHON3 STANDIN_RUN_PY SOURCE_ROOT PROTOC PROTO_INCLUDE
set -euo pipefail
taskhub=$1 python=$2 standin=$3 source_root=$4 protoc=$5 proto_include=$6

. "$(dirname "${BASH_SOURCE[0]}")/curl_support.sh"
start_standin

person=3f2b1c4d-5e6f-4a1b-9c2d-0e1f2a3b4c5d
curl -sf "$platform/__control/user" -d '{"name": "ivanov", "password": "secret", "person_id": "'$person'"}' >/dev/null
curl -sf "$platform/__control/reply" -d '{"path": "/nuvex/orvo/service/workflow/proto/Workflow",
  "method": "getEnabledWorkflowTypes", "message": {"workflow_types": ["request", "parent"]}}' >/dev/null

write_config() {
  local folder=$1/Tarvik/orvo_client_2/workflows_config/workflows
  mkdir -p "$folder"
  cat >"$folder/request.xml" <<'XML'
<wf><document_data><title type="string"/><count type="integer" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="fill" target="new"><action>
      <merge_document_data validate_data="false"><data><event_data/></data></merge_document_data></action></transition>
    <transition event="submit" target="submitted"/>
  </state>
  <state id="submitted" persist="true"><on_enter/><transition event="accept" target="accepted"/></state>
  <state id="accepted" persist="true"><on_enter/></state>
</states></wf>
XML
  cat >"$folder/parent.xml" <<'XML'
<wf><document_data><title type="string" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="start" target="reported"><action><sequence>
      <var name="child"><value><create_child_workflow type="child"/></value></var>
      <process_event id="check" workflow="${child}"><on_failed><sequence>
        <history_message><message><last_error_message/></message></history_message>
        <epgu_status_history_item message="child failed" order_id="101" event_type="CHILD" status="FAILED"
          extra='{"reason": "check"}' epgu_workflow="${child}"/>
        <epgu_status_history_item message="parent reported" order_id="-102" event_type="PARENT"
          status="REPORTED" save_immediately="b{false}"/>
      </sequence></on_failed></process_event>
    </sequence></action></transition>
  </state>
  <state id="reported" persist="true"><on_enter/></state>
</states></wf>
XML
  cat >"$folder/child.xml" <<'XML'
<wf><document_data><title type="string" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="check" target="new"><action><throw message="Проверка не пройдена"/></action></transition>
  </state>
</states></wf>
XML
}

api() {  # service method json
  curl -s -X POST "http://127.0.0.1:$port/nuvex/orvo/$1?method=$2&format=json" \
    -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d "$3"
}

sign_in() {
  curl -sf -X POST "http://127.0.0.1:$port/nuvex/orvo/client/core/proto/SettingsService?method=setGlobalSettings&format=json" \
    -H 'Content-Type: application/json' -d '{"settings": {"server_url": "'"$platform"'"}}' >/dev/null || fail "settings refused"
  token=$(curl -sf -X POST -u ivanov:secret "http://127.0.0.1:$port/auth/new") || fail "sign-in refused"
}

workflow=service/workflow/proto/Workflow

write_config "$tmp/root1"
start_taskhub "$tmp/root1"
sign_in
types=$(api $workflow getEnabledWorkflowTypes '{}')
[[ $types == *'"request"'* ]] || fail "enabled types: $types"
created=$(api $workflow createWorkflow '{"workflow_type": "request", "events": [
  {"id": "fill", "document_data": {"title": "Заявление"}}, {"id": "fill", "json_value": {"count": 3}},
  {"id": "submit"}]}')
id=$(sed -n 's/.*"workflow_id":"\([0-9a-f-]\{36\}\)".*/\1/p' <<<"$created")
[ -n "$id" ] || fail "createWorkflow: $created"

curl -sf "$platform/__control/workflows" >"$tmp/store.json"
"$python" - "$id" "$person" "$tmp/store.json" <<'PY' || fail "store after create: $(cat "$tmp/store.json")"
import json, sys
workflow_id, person, path = sys.argv[1:4]
view = json.load(open(path, encoding="utf-8"))["views"][workflow_id]
assert view["workflow"]["state"] == "submitted", view
assert view["document"]["data"] == {"title": "Заявление", "count": 3}, view
assert view["document"]["owner_id"] == person, view
PY

# A parent drives a child that fails, and reports it.
parent=$(api $workflow createWorkflow '{"workflow_type": "parent", "events": [{"id": "start"}]}')
parent_id=$(sed -n 's/.*"workflow_id":"\([0-9a-f-]\{36\}\)".*/\1/p' <<<"$parent")
[ -n "$parent_id" ] || fail "createWorkflow of the parent: $parent"
curl -sf "$platform/__control/workflows" >"$tmp/store.json"
"$python" - "$parent_id" "$tmp/store.json" <<'PY' || fail "store after the parent: $(cat "$tmp/store.json")"
import json, sys
parent, path = sys.argv[1:3]
store = json.load(open(path, encoding="utf-8"))
assert store["views"][parent]["workflow"]["state"] == "reported", store["views"][parent]
history = store["history"][parent]
assert len(history) == 1 and "Проверка не пройдена" in history[0], history
records = [e for e in store["epgu"] if e["workflow_id"] == parent]
assert len(records) == 2, store["epgu"]
first, second = records
assert first["message"] == "child failed" and first["order_id"] == "101", first
assert first["event_type"] == "CHILD" and first["status"] == "FAILED", first
assert first["extra"] == {"reason": "check"}, first
child = first["epgu_workflow_id"]
assert len(child) == 36 and child != parent and child not in store["views"], first
assert second == {"message": "parent reported", "workflow_id": parent, "order_id": "-102",
                  "event_type": "PARENT", "status": "REPORTED"}, second
PY

kill -TERM "${pids[-1]}"
wait "${pids[-1]}" || fail "taskhub did not stop cleanly"
unset 'pids[-1]'

# A new start knows nothing of the workflow: it comes from the platform.
mkdir -p "$tmp/root2/Tarvik/orvo_client_2/server"
cp "$tmp/root1/Tarvik/orvo_client_2/server/global_settings.json" "$tmp/root2/Tarvik/orvo_client_2/server/"
write_config "$tmp/root2"
start_taskhub "$tmp/root2"
sign_in
moved=$(api $workflow processEvent '{"workflow_id": "'"$id"'", "event": {"id": "accept"}}')
[[ $moved == *'"processed":true'* ]] || fail "processEvent: $moved"
state=$(curl -sf "$platform/__control/workflows" | "$python" -c "import json,sys; print(json.load(sys.stdin)['views']['$id']['workflow']['state'])")
[ "$state" = accepted ] || fail "state after processEvent: $state"
again=$(api $workflow processEvent '{"workflow_id": "'"$id"'", "event": {"id": "accept"}}')
[[ $again == *'"processed":false'* ]] || fail "an event the state does not take: $again"
echo "workflow $id created, stored, reloaded after a restart and moved on; parent $parent_id reported its child"
