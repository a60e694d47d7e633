#!/usr/bin/env bash
# A walk-through of taskhub against a running scripts/run.sh: signs the
# sample person in, opens the person's key, lists the enabled workflow types,
# creates a "signing" workflow with its document, signs it, reads the
# workflow back from the platform and checks the detached signature with
# openssl cms (GOST engine) against the document's bytes.
#
# Every step prints what it sent and what came back; the first wrong answer
# ends the script with status 1. It reads what run.sh wrote to
# build/run/demo.env (ORVO_RUN_DIR moves that folder), or DEMO_ENV names
# another file. The files of the last check (document, signature, CA
# certificates) stay in the folder "demo" beside that file, so that the
# printed openssl line can be run again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
env_file="${DEMO_ENV:-${ORVO_RUN_DIR:-$root/build/run}/demo.env}"
[ -s "$env_file" ] || { echo "demo.sh: no $env_file: start scripts/run.sh first" >&2; exit 1; }
api="" user="" password="" open_key="" pki="" platform=""
while IFS='=' read -r name value; do
  case $name in
    api | user | password | open_key | pki | platform) printf -v "$name" '%s' "$value" ;;
  esac
done <"$env_file"
for name in api user password open_key pki platform; do
  [ -n "${!name}" ] || { echo "demo.sh: $env_file names no $name" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
step=0
fail() { echo "FAILED: $*" >&2; exit 1; }
title() { step=$((step + 1)); printf '\n== %d. %s\n' "$step" "$*"; }
# Shows a request body with its secrets masked and a certificate cut to its
# first characters.
shown() {
  jq -c '(.. | objects | select(has("container_pin")) | .container_pin) |= "***"
         | (.. | objects | select(has("cert")) | .cert) |= (.[0:24] + "...")' 2>/dev/null || cat
}

# call METHOD URL [BODY_FILE] [curl options...]: prints the request and the
# answer, leaves the body in $tmp/body and the status in $status.
call() {
  local method=$1 url=$2 body=${3:-}
  shift 3 || shift $#
  local args=(-sS -X "$method" -o "$tmp/body" -D "$tmp/head" -w '%{http_code}' "$@")
  # The local API takes a call only as a POST of JSON (or protobuf), body or not.
  case $url in *"?method="*) args+=(-H 'Content-Type: application/json') ;; esac
  [ -n "$body" ] && args+=(--data-binary "@$body")
  echo "-> $method $url"
  [ -n "$body" ] && echo "   $(shown <"$body")"
  status=$(curl "${args[@]}" "$url") || fail "curl could not reach $url"
  echo "<- $status $(head -c 600 "$tmp/body")$(grep -i '^X-ORVO-Error' "$tmp/head" | tr -d '\r' | tr '\n' ' ')"
}
expect_status() { [ "$status" = "$1" ] || fail "expected HTTP $1, got $status"; }
expect() {  # jq-filter description: the answer's body must make the filter true
  jq -e "$1" "$tmp/body" >/dev/null 2>&1 || fail "$2"
}
service() {  # path method body-file
  # From a file of the private $tmp: a command line is every user's to read.
  call POST "$api/nuvex/orvo/$1?method=$2&format=json" "$3" -H "@$tmp/authorization"
  expect_status 200
}
json() { printf '%s' "$1" >"$tmp/request.json"; echo "$tmp/request.json"; }

settings=client/core/proto/SettingsService
workflow=service/workflow/proto/Workflow

title "sign in as \"$user\" at /auth/new"
call POST "$api/auth/new" "" -u "$user:$password"
expect_status 200
token=$(cat "$tmp/body")
[ -n "$token" ] || fail "no token"
printf 'Authorization: Bearer %s\n' "$token" >"$tmp/authorization"

title "open the person's key (the PIN is sent, never shown)"
service $settings setPersonalSettings "$open_key"

title "list the enabled workflow types"
service $workflow getEnabledWorkflowTypes "$(json '{}')"
expect '.workflow_types | index("signing")' "the type \"signing\" is not enabled"

title "create a \"signing\" workflow with its document"
document_text="Договор поставки № 17 от $(date +%d.%m.%Y): поставщик передаёт, покупатель принимает и оплачивает товар."
jq -n --arg text "$document_text" '{workflow_type: "signing", events: [{id: "fill",
  document_data: {title: "Договор поставки № 17", text: $text, order_id: "1700000042"}}]}' >"$tmp/create.json"
service $workflow createWorkflow "$tmp/create.json"
id=$(jq -r '.workflow_id // empty' "$tmp/body")
[[ $id =~ ^[0-9a-f-]{36}$ ]] || fail "no workflow id"

signed='[.records[] | select(.category == "WORKFLOW" and .code == 6)]'
journalled_before=$(curl -sS "$platform/__control/journal" | jq "$signed | length") || fail "no journal"

title "send the signing event"
service $workflow processEvent "$(json '{"workflow_id": "'"$id"'", "event": {"id": "sign"}}')"
expect '.processed == true' "the signing event was not processed"

title "read the workflow back from the platform"
echo "-> GET $platform/__control/workflows (the stand-in's store)"
status=$(curl -sS -o "$tmp/store.json" -w '%{http_code}' "$platform/__control/workflows") || fail "no store"
expect_status 200
jq --arg id "$id" '{view: .views[$id], history: .history[$id], epgu: [.epgu[] | select(.workflow_id == $id)]}' \
  "$tmp/store.json" >"$tmp/workflow.json"
cp "$tmp/workflow.json" "$tmp/body"
echo "<- $status $(jq -c '.view.document.data.signature |= (if . then .[0:24] + "..." else . end)' "$tmp/body")"
expect '.view.workflow.state == "signed"' "the stored state is not \"signed\""
expect '.view.document.data.text | type == "string"' "the stored document has no text"
expect '.view.document.data.signature | type == "string" and length > 0' "the stored document has no signature"
expect '.history | length > 0' "no history message was stored"
expect '.epgu | length > 0' "no EPGU status entry was stored"
echo "-> GET $platform/__control/journal (the stand-in's journal)"
status=$(curl -sS -o "$tmp/body" -w '%{http_code}' "$platform/__control/journal") || fail "no journal"
expect_status 200
echo "<- $status $(jq -c "$signed | last" "$tmp/body")"
expect "$signed | length > $journalled_before" "no journal record of the signing"

title "verify the signature with openssl cms against the document's bytes"
kept="$(dirname "$env_file")/demo"
mkdir -p "$kept"
jq -j '.view.document.data.text' "$tmp/workflow.json" >"$kept/document.txt"
cmp -s "$kept/document.txt" <(printf '%s' "$document_text") || fail "the stored text differs from the one sent"
jq -r '.view.document.data.signature' "$tmp/workflow.json" | base64 -d >"$kept/signature.p7s" ||
  fail "the signature is not Base64"
cat "$pki/root.pem" "$pki/ca.pem" >"$kept/ca.pem"
verify=(openssl cms -verify -engine gost -binary -inform DER -in "$kept/signature.p7s" -content "$kept/document.txt"
  -CAfile "$kept/ca.pem" -purpose any -out /dev/null)
echo "-> ${verify[*]}"
if ! out=$("${verify[@]}" 2>&1); then
  echo "<- $out"
  fail "openssl cms did not verify the signature"
fi
echo "<- $(grep -v '^Engine' <<<"$out" | tr '\n' ' ')"
printf '\nThe workflow %s is signed; its detached GOST signature verifies against the document.\n' "$id"
printf 'The files of the check stay in %s (the next run of demo.sh replaces them).\n' "$kept"
