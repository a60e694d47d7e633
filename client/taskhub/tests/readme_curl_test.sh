#!/usr/bin/env bash
# The curl lines of client/taskhub/README.md as they stand, against
# scripts/run.sh: the lines are taken from the file itself, so the README
# cannot go stale. Every call answers 200 without an error header, and the
# token never stands on a command line, where every user of the machine
# reads it.
#
#   readme_curl_test.sh SOURCE_ROOT BUILD_DIR
set -euo pipefail
source_root=$1 build_dir=$2
readme=$source_root/client/taskhub/README.md

tmp=$(mktemp -d)
run_pid=""
cleanup() {
  if [ -n "$run_pid" ]; then kill -TERM "$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/run.out "$tmp"/readme.out "$tmp"/readme.err; do [ -f "$f" ] && { echo "--- $f" >&2; tail -40 "$f" >&2; }; done
  exit 1
}

# The block that follows "With `scripts/run.sh` running", without its indent.
awk '/^With `scripts\/run.sh` running/ { found = 1; next }
     found && /^    / { inside = 1; print substr($0, 5); next }
     found && inside && /^$/ { print ""; next }
     found && inside { exit }' "$readme" >"$tmp/block.sh"
grep -qx 'api=http://127.0.0.1:48700' "$tmp/block.sh" || fail "the README's block does not set api as expected"
calls=$(grep -cE '^call |\$\(call ' "$tmp/block.sh")
[ "$calls" -ge 10 ] || fail "only $calls calls in the README's block"

# run.sh as the README has it, in a checkout-like folder: build/run/ holds
# what it made (open-key.json among them).
export ORVO_RUN_SKIP_BUILD=1 BUILD_DIR=$build_dir ORVO_RUN_DIR=$tmp/checkout/build/run TASKHUB_PORT=0
export ORVO_RUN_NO_CLIENT=1 PROGRAMDATA=$tmp/programdata APPDATA=$tmp/appdata SOFTCSP_ROOT=$tmp/softcsp
[ "$(id -u)" = 0 ] || export TASKHUB_ADMIN_GROUP=$(id -gn)
unset XDG_CONFIG_HOME
bash "$source_root/scripts/run.sh" >"$tmp/run.out" 2>&1 &
run_pid=$!
for _ in $(seq 600); do
  grep -q '^scripts/demo.sh then' "$tmp/run.out" 2>/dev/null && break
  kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended early"
  sleep 0.1
done
api=$(sed -n 's/^api=//p' "$ORVO_RUN_DIR/demo.env")
[ -n "$api" ] || fail "run.sh did not say where taskhub listens"

# Taskhub listens where the test put it; nothing else of the block changes.
sed -i "s|^api=http://127.0.0.1:48700\$|api=$api|" "$tmp/block.sh"
# The administrator's line that sets the platform's address, run first (as
# the administrator: sudo is left out, and a test run by anyone but root makes
# its own group the administrators'), with the stand-in's address as a bare
# host and port: the lines below then sign in there.
awk '/^Every sign-in then answers 503/ { found = 1; next }
     found && /^    / { inside = 1; print substr($0, 5); next }
     found && inside { exit }' "$readme" >"$tmp/admin.sh"
grep -q 'method=setGlobalSettings' "$tmp/admin.sh" || fail "the README's install section sets no server address"
platform=$(sed -n 's/^platform=http:\/\///p' "$ORVO_RUN_DIR/demo.env")
[ -n "$platform" ] || fail "run.sh did not say where the stand-in listens"
sed -i -e 's/^sudo //' -e "s|http://127.0.0.1:48700|$api|" \
    -e "s|\"server_url\": \"[^\"]*\"|\"server_url\": \"$platform\"|" "$tmp/admin.sh"
grep -q "\"server_url\": \"$platform\"" "$tmp/admin.sh" || fail "the README's address line changed its form"
answer=$(bash "$tmp/admin.sh" 2>&1) || fail "the README's address line failed: $answer"
[ "$answer" = "{}" ] || fail "the README's address line answered: $answer"

# curl is run through a stand-in that notes its command line, which every
# user of the machine could read: no bearer token may stand on it.
mkdir -p "$tmp/bin"
cat >"$tmp/bin/curl" <<SHIM
#!/bin/sh
printf '%s\\n' "\$@" >>"$tmp/argv"
exec $(command -v curl) "\$@"
SHIM
chmod +x "$tmp/bin/curl"
(cd "$tmp/checkout" && PATH="$tmp/bin:$PATH" timeout 120 bash "$tmp/block.sh") >"$tmp/readme.out" 2>"$tmp/readme.err" ||
  fail "the README's lines ended with $?"
[ -s "$tmp/argv" ] || fail "the README's lines ran no curl"
grep -q 'Bearer' "$tmp/argv" && fail "a token on curl's command line: $(grep 'Bearer' "$tmp/argv" | head -1 | cut -c 1-40)"
[ ! -s "$tmp/readme.err" ] || fail "the README's lines wrote errors"

statuses=$(grep -aoE '^HTTP/1\.1 [0-9]+' "$tmp/readme.out" | cut -d' ' -f2 | tr '\n' ' ')
[ "$(grep -acE '^HTTP/1\.1 ' "$tmp/readme.out")" = "$calls" ] || fail "$calls calls, answers: $statuses"
[ "$(grep -acE '^HTTP/1\.1 200 ' "$tmp/readme.out")" = "$calls" ] || fail "not every call answered 200: $statuses"
grep -aqi '^X-ORVO-Error' "$tmp/readme.out" && fail "an answer carries an error"
grep -aq '"signature":"' "$tmp/readme.out" || fail "no signature answered"
grep -aq '"processed":true' "$tmp/readme.out" || fail "the workflow's event was not processed"
grep -aq 'APP_SESSION_DESTROYED\|"events":\[' "$tmp/readme.out" || fail "the pull did not answer"
# The sample set-up is complete: a sign-in warns of no missing folder.
log=$tmp/programdata/Tarvik/orvo_client_2/server/log_00000.txt
grep -a 'does not exist' "$log" && fail "the sign-in warned of a missing folder"
echo "the README's address line and its $calls calls answered 200"
