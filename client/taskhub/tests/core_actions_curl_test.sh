#!/usr/bin/env bash
# The core's own workflow actions in taskhub, driven with curl, the platform
# played by the stand-in: one definition names every one of them, runs to
# its stored state and keeps in its document what the platform served.
#
#   core_actions_curl_test.sh MODE TASKHUB PYTHON3 STANDIN_RUN_PY SOURCE_ROOT PROTOC PROTO_INCLUDE
#
# MODE "core" checks the core's actions; MODE "settings" reads the service
# settings into the document with the service-settings readers, and exits
# 77 (skipped) when this taskhub does not register them.
set -euo pipefail
mode=$1 taskhub=$2 python=$3 standin=$4 source_root=$5 protoc=$6 proto_include=$7

. "$(dirname "${BASH_SOURCE[0]}")/curl_support.sh"
log=$tmp/root/Tarvik/orvo_client_2/server/log_00000.txt
start_standin

control() { curl -sf "$platform/__control/$1" -d "$2" >/dev/null || fail "control $1: $2"; }
person=3f2b1c4d-5e6f-4a1b-9c2d-0e1f2a3b4c5d
found=9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a
control user '{"name": "ivanov", "password": "secret", "person_id": "'$person'"}'
control reply '{"path": "/nuvex/orvo/service/workflow/proto/Workflow", "method": "getEnabledWorkflowTypes",
  "message": {"workflow_types": ["core_actions", "settings_readout"]}}'
control reply '{"path": "/nuvex/orvo/service/data/proto/Data", "method": "getWorkflowIds",
  "message": {"workflow_ids": ["'$found'"]}}'
control reply '{"path": "/nuvex/orvo/service/settings", "method": "getServiceSettings",
  "body_text": "{\"service_settings\": [{\"type\": \"egrul\", \"url\": \" https://egrul.example/api \", \"sender_code\": \"EGRUL01\"}, {\"type\": \"other\", \"url\": \"https://other.example\"}]}"}'
control reply '{"path": "/nuvex/orvo/service/settings", "method": "getPersonProfile",
  "body_text": "{\"name\": \"Иванов Иван\", \"inn\": \"770000000000\"}"}'

folder=$tmp/root/Tarvik/orvo_client_2/workflows_config/workflows
mkdir -p "$folder"
left=0b8f6c3e-1d2a-4f5b-8c7d-9e0f1a2b3c4d
right=1c9a7d4f-2e3b-4a6c-9d8e-0f1a2b3c4d5e
cat >"$folder/core_actions.xml" <<XML
<wf><document_data><first_id type="string" min_occurs="0"/><profile_name type="string" min_occurs="0"/>
  <error_text type="string" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="run" target="done"><action><sequence>
      <link_workflows left_workflow_id="$left" right_workflow_id="$right" link="основной"/>
      <for each="id"><in><workflow_enumerator type="request"><params><simple_collection>
        <make_pair first="limit" second="i{10}"/></simple_collection></params></workflow_enumerator></in>
        <do><set_document_data_value path="first_id"><value><get_var name="id"/></value></set_document_data_value></do></for>
      <get_service_settings type="egrul"/>
      <set_document_data_value path="profile_name"><value><get_json_value path="name" or=""><json><person_profile/></json>
        </get_json_value></value></set_document_data_value>
      <organization_profile/><set_workflow_parent/><set_workflow_exported exported="b{true}"/>
      <add_workflow_response response="ok"/><set_expires_at/><reload_expires_at/>
      <clear_license_updates ogrn="1027700132195"/><set_license_updates/><license_info_by_inn inn="7707083893"/>
      <license_info_by_ogrn/><set_license_field/><set_license_field_by_number_date_ogrn/><enum_licenses/>
      <get_license_copy_act_print_form/><get_extract_from_license_register/>
      <find_reference_book_item/><ref_items_enumerator ref_name="offices"/>
      <book_schedule_time_slot slot_id="s" preliminary="b{false}" book_id="b"/><schedule_time_slot_by_id/>
      <find_schedule_time_slot/><find_schedule_time_slot_by_order_id/><free_schedule_time_slot/>
      <finish_schedule_time_slot statusMessage="m"/><attach_workflow_to_booking_slot/>
      <schedule_time_slot_enumerator/><epgu_history_item_enumerator/><set_epgu_history_item_processed/>
      <file_uploader/><set_file/><download_file/><upload_file/><set_file_status/><set_file_signature/>
      <files_enumerator/><s3_download password="p"/><s3_upload/>
      <try_catch><try><throw_error_with_file msg="ожидаемая ошибка"/></try><catch>
        <set_document_data_value path="error_text"><value><last_error_message/></value></set_document_data_value>
      </catch></try_catch>
      <save_status_details status="s"/><get_next_state/><correction_received/><start_wait_for_correction/>
      <html_to_pdf/><pdf_global_param/><pdf_object_param/><pdf_param_collection><pdf_global_param/></pdf_param_collection>
      <prepare_html/><html_replace_param/><html_replace_collection/>
    </sequence></action></transition>
  </state>
  <state id="done" persist="true"><on_enter/></state>
</states></wf>
XML
cat >"$folder/settings_readout.xml" <<'XML'
<wf><document_data><service_url type="string" min_occurs="0"/><sender_code type="string" min_occurs="0"/>
  </document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="run" target="done"><action><sequence>
      <var name="settings"><value><get_service_settings type="egrul"/></value></var>
      <set_document_data_value path="service_url"><value>
        <service_settings_url settings="${settings}" default="none"/></value></set_document_data_value>
      <set_document_data_value path="sender_code"><value>
        <service_settings_sender_code settings="${settings}" default="none"/></value></set_document_data_value>
    </sequence></action></transition>
  </state>
  <state id="done" persist="true"><on_enter/></state>
</states></wf>
XML

start_taskhub "$tmp/root"
curl -sf -X POST "http://127.0.0.1:$port/nuvex/orvo/client/core/proto/SettingsService?method=setGlobalSettings&format=json" \
  -H 'Content-Type: application/json' -d '{"settings": {"server_url": "'"$platform"'"}}' >/dev/null || fail "settings refused"
token=$(curl -sf -X POST -u ivanov:secret "http://127.0.0.1:$port/auth/new") || fail "sign-in refused"
api() {
  curl -s -X POST "http://127.0.0.1:$port/nuvex/orvo/service/workflow/proto/Workflow?method=$1&format=json" \
    -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d "$2"
}

if [ "$mode" = settings ]; then
  type=settings_readout
  if grep -aq "incorrect workflow schema: .*settings_readout.xml" "$log"; then
    grep -aq "service_settings_" "$log" || fail "settings_readout.xml did not load"
    echo "this taskhub has no service-settings readers: skipped"
    exit 77
  fi
else
  type=core_actions
  ! grep -aq "incorrect workflow schema: .*core_actions.xml" "$log" || fail "core_actions.xml did not load"
fi

created=$(api createWorkflow '{"workflow_type": "'$type'", "events": [{"id": "run"}]}')
id=$(sed -n 's/.*"workflow_id":"\([0-9a-f-]\{36\}\)".*/\1/p' <<<"$created")
[ -n "$id" ] || fail "createWorkflow: $created"

curl -sf "$platform/__control/workflows" >"$tmp/store.json"
curl -sf "$platform/__control/requests" >"$tmp/requests.json"
"$python" - "$mode" "$id" "$found" "$left" "$right" "$tmp/store.json" "$tmp/requests.json" <<'PY' ||
import base64, json, sys
mode, workflow_id, found, left, right, store, requests = sys.argv[1:8]
view = json.load(open(store, encoding="utf-8"))["views"][workflow_id]
assert view["workflow"]["state"] == "done", view
data = view["document"]["data"]
log = json.load(open(requests, encoding="utf-8"))["requests"]
gets = [r for r in log if r["path"] == "/nuvex/orvo/service/settings/getServiceSettings"]
assert gets and gets[0]["http_method"] == "GET", gets
if mode == "settings":
    assert data == {"service_url": "https://egrul.example/api", "sender_code": "EGRUL01"}, data
    sys.exit(0)
assert data["first_id"] == found, data
assert data["profile_name"] == "Иванов Иван", data
assert "ожидаемая ошибка" in data["error_text"], data
links = [r for r in log if r["path"] == "/nuvex/orvo/service/workflow/linkWorkflows"]
assert len(links) == 1 and links[0]["http_method"] == "POST", links
assert json.loads(base64.b64decode(links[0]["body_base64"])) == {
    "left_workflow_id": left, "right_workflow_id": right, "link": "основной"}, links
ids = [r for r in log if r.get("method") == "getWorkflowIds"]
assert ids and ids[0]["message"] == {"type": "request", "params": {"limit": "10"}}, ids
assert any(r["path"] == "/nuvex/orvo/service/settings/getPersonProfile" for r in log), log
PY
  fail "after the run: $(head -c 2000 "$tmp/store.json")"
echo "workflow $id of $type ran every action and reached its stored state"
