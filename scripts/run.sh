#!/usr/bin/env bash
# Installs what is needed, builds, and runs the core service the way a user's
# machine would: the platform stand-in on loopback as the server, taskhub in
# the foreground serving the local API. Ctrl-C, SIGTERM or SIGHUP (a closed
# terminal) stops both, taskhub first.
#
# Every folder they write lies under build/run/ unless the environment names
# it already: PROGRAMDATA (all-users data, hence taskhub's work folder and its
# log), APPDATA (per-user data, the person's client settings among them;
# XDG_CONFIG_HOME counts too) and SOFTCSP_ROOT (the software GOST provider's
# root). Nothing outside the checkout is touched and no root rights are
# needed once the packages are installed. What it makes is its user's alone
# (umask 077); taskhub refuses to start where another account could change
# the folders on the way to its work folder (one owned by another user, or
# writable by a group without the sticky bit).
# TASKHUB_PORT replaces the local API's port 48700.
#
# The first run makes a key container and certificate of the test PKI for
# the sample person in the software provider, lets the stand-in know that
# person and installs the sample definitions of examples/workflows_config;
# later runs reuse all of it. Once taskhub listens, the script prints the
# person's name and password and how to sign in, and writes build/run/demo.env
# for scripts/demo.sh.
#
# With a display (DISPLAY or WAYLAND_DISPLAY) the script also copies the
# sample extension of examples/extensions into the client's extension
# folder, writes the default app.json into the all-users folder and turns
# the navigation counters on for the sample person (both only when absent),
# starts deskstart beside them, prints a curl line that rings the bell of the
# signed-in client, and stops everything when the client quits (a copy that
# the client restarts itself is followed until it quits in turn).
# Without a display, with ORVO_RUN_NO_CLIENT=1, or with taskhub on another
# port than 48700 (TASKHUB_PORT), only the two services run.
#
# ORVO_RUN_DIR moves build/run/ elsewhere; ORVO_RUN_SKIP_BUILD=1 uses the
# build as it is (the tests run the script that way).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
type="${BUILD_TYPE:-Release}"
dir="${BUILD_DIR:-$root/build/${type,,}}"
if [ "${ORVO_RUN_SKIP_BUILD:-0}" != 1 ]; then
  # The packages are checked again only when their list changed since the
  # last check that passed (the stamp lies in the build folder).
  deps_stamp="$dir/install-deps.stamp"
  deps_sum="$(sha256sum "$root/scripts/install-deps.sh" | cut -d' ' -f1)"
  if [ "$(cat "$deps_stamp" 2>/dev/null || true)" != "$deps_sum" ]; then
    "$root/scripts/install-deps.sh"
    mkdir -p "$dir" && echo "$deps_sum" > "$deps_stamp"
  fi
  BUILD_DIR="$dir" "$root/scripts/build.sh"
fi

# Nothing from here on is for anyone else to read: the settings, keys, PINs
# and logs are this user's (taskhub gives its own files 0600 and folders
# 0700 whatever the umask), and the all-users folder is no one else's to
# change, or taskhub refuses to start (client/taskhub/README.md).
umask 077
run="${ORVO_RUN_DIR:-$root/build/run}"
mkdir -p "$run"
export PROGRAMDATA="${PROGRAMDATA:-$run/programdata}"
if [ -z "${APPDATA:-}" ] && [ -z "${XDG_CONFIG_HOME:-}" ]; then export APPDATA="$run/appdata"; fi
export SOFTCSP_ROOT="${SOFTCSP_ROOT:-$run/softcsp}"
mkdir -p "$PROGRAMDATA" "${APPDATA:-$XDG_CONFIG_HOME}" "$SOFTCSP_ROOT"
work="$PROGRAMDATA/Tarvik/orvo_client_2/server"
mkdir -p "$work"

standin_pid=""
taskhub_pid=""
client_pid=""
stop() {
  trap - INT TERM HUP
  if [ -n "$client_pid" ]; then kill -TERM "$client_pid" 2>/dev/null || true; fi
  # A restarted client is no child of this shell: wait for it by its pid.
  if [ -n "$client_pid" ]; then wait "$client_pid" 2>/dev/null || wait_for_pid "$client_pid"; fi
  if [ -n "$taskhub_pid" ]; then kill -TERM "$taskhub_pid" 2>/dev/null || true; fi
  if [ -n "$taskhub_pid" ]; then wait "$taskhub_pid" 2>/dev/null || true; fi
  if [ -n "$standin_pid" ]; then kill -TERM "$standin_pid" 2>/dev/null || true; fi
  if [ -n "$standin_pid" ]; then wait "$standin_pid" 2>/dev/null || true; fi
}
# Waits until a process that is no child of this shell has ended; one that
# is left a zombie (an init that does not reap) counts as ended.
wait_for_pid() {
  while [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; do
    sleep 0.5
  done
}
# The pid of a running deskstart that carries this run's mark, if any.
marked_client() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}" && pid="${pid%/environ}"
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = deskstart ] || continue
    # grep reads to the end: an early exit would fail the pipe (pipefail).
    if { tr '\0' '\n' < "$environ" | grep -xF "ORVO_RUN_CLIENT_MARK=$client_mark"; } >/dev/null 2>&1; then
      echo "$pid"
      return 0
    fi
  done
  return 0
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
# A closed terminal stops everything the same way.
trap 'stop; exit 129' HUP

# The stand-in picks a free port and writes it down once it listens. It runs
# in a session of its own: Ctrl-C in the terminal reaches this script and
# taskhub, not the stand-in, which stop() ends after taskhub, so that
# taskhub's stop still finds the platform to take its tokens back.
port_file="$run/standin.port"
rm -f "$port_file"
setsid /usr/bin/python3 -B "$root/testing/platform/server/run.py" --source-root "$root" \
  --proto-include /usr/include --port-file "$port_file" >/dev/null &
standin_pid=$!
for _ in $(seq 1 600); do
  [ -s "$port_file" ] && break
  kill -0 "$standin_pid" 2>/dev/null || { echo "run.sh: the platform stand-in did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$port_file" ] || { echo "run.sh: the platform stand-in did not listen in time" >&2; stop; exit 1; }
server_url="http://127.0.0.1:$(cat "$port_file")"
echo "platform stand-in: $server_url"

# A person to sign in with: ORVO_RUN_USER and ORVO_RUN_PASSWORD (role USER)
# are registered with the stand-in, "demo" and "demo" unless given. The
# person keeps one id from run to run, so that its folder and settings stay.
run_user="${ORVO_RUN_USER:-demo}"
run_password="${ORVO_RUN_PASSWORD:-demo}"
person_file="$run/person.id"
[ -s "$person_file" ] || /usr/bin/python3 -c 'import uuid; print(uuid.uuid4())' > "$person_file"
person_id="$(cat "$person_file")"

# The person's key: the test PKI's "user256" (made once under build/run/pki)
# in the provider's container "demo-user256" with a PIN made at random on
# the first run (build/run/container.pin, owner only); both are kept for the
# next runs. The stand-in hands the certificate to the core at sign-in and
# calls it valid.
pki="$run/pki"
if [ ! -s "$pki/user256.cer" ]; then
  echo "making the test PKI in $pki ..."
  "$root/platform/softcsp/testing/make-test-pki.sh" "$pki" >/dev/null \
    || { echo "run.sh: the test PKI was not made" >&2; stop; exit 1; }
fi
pin_file="$run/container.pin"
if [ ! -s "$pin_file" ]; then
  (umask 077; /usr/bin/python3 -c 'import secrets; print(secrets.randbelow(10**8) + 10**8)' > "$pin_file")
fi
container="demo-user256"
if ! "$dir/bin/softcsp" containers 2>/dev/null | cut -f1 | grep -qx "$container"; then
  "$dir/bin/softcsp" import "$container" --cert "$pki/user256.pem" --key "$pki/user256.key" \
    --pin-file "$pin_file" >/dev/null || { echo "run.sh: the key container was not made" >&2; stop; exit 1; }
fi
# The test PKI's root and intermediate (with their CRLs) are the provider's
# trusted stores, so that the key's certificate passes the chain check that
# every signing makes; the person's certificate is in the personal store
# ("MY"), where the client finds the key container that belongs to it.
if ! "$dir/bin/softcsp" store list ROOT >/dev/null 2>&1; then
  { "$dir/bin/softcsp" store add ROOT "$pki/root.cer" "$pki/root.crl" &&
    "$dir/bin/softcsp" store add CA "$pki/ca.cer" "$pki/ca.crl" &&
    "$dir/bin/softcsp" store add MY "$pki/user256.cer"; } >/dev/null ||
    { echo "run.sh: the trusted certificates were not stored" >&2; stop; exit 1; }
fi
# The request that opens the key in the core; it holds the PIN: owner only.
open_key="$run/open-key.json"
(umask 077; PIN_FILE="$pin_file" CONTAINER="$container" /usr/bin/python3 - "$pki/user256.cer" > "$open_key" <<'PY'
import base64, json, os, sys
cert = base64.b64encode(open(sys.argv[1], "rb").read()).decode()
pin = open(os.environ["PIN_FILE"]).read().strip()
print(json.dumps({"settings": {"person_private_key": {
    "cert": cert, "container_name": os.environ["CONTAINER"],
    "prov_name": "Tarvik Cryptographic Service Provider", "prov_type": 2, "key_spec": 1,
    "save_container_pin": False, "container_pin": pin}}}))
PY
)

ORVO_RUN_USER="$run_user" ORVO_RUN_PASSWORD="$run_password" PERSON_ID="$person_id" \
  /usr/bin/python3 - "$server_url" "$pki/user256.cer" <<'PY' ||
import base64, json, os, sys, urllib.request
def post(path, fields):
    request = urllib.request.Request(sys.argv[1] + path, data=json.dumps(fields).encode(), method="POST")
    urllib.request.urlopen(request, timeout=10)
post("/__control/user", {"name": os.environ["ORVO_RUN_USER"], "password": os.environ["ORVO_RUN_PASSWORD"],
                         "role": "USER", "person_id": os.environ["PERSON_ID"]})
post("/__control/person", {"person_id": os.environ["PERSON_ID"],
                           "certificate_base64": base64.b64encode(open(sys.argv[2], "rb").read()).decode()})
PY
  { echo "run.sh: the platform stand-in refused the user" >&2; stop; exit 1; }

# The sample definitions (examples/workflows_config) are installed on the
# first run; later runs keep the installed copy, edits included. Their types
# are the ones the stand-in enables for the person.
config="$PROGRAMDATA/Tarvik/orvo_client_2/workflows_config"
if [ ! -d "$config" ]; then
  cp -R "$root/examples/workflows_config" "$config.new" && rm -f "$config.new/README.md" && mv "$config.new" "$config"
  echo "sample definitions installed in $config"
fi
# taskhub loads "service_workflows" beside "workflows" and warns at every
# sign-in when it is missing; the samples have none to put there.
mkdir -p "$config/service_workflows"
types=()
for definition in "$config"/workflows/*.xml; do
  [ -f "$definition" ] && types+=("$(basename "$definition" .xml)")
done
/usr/bin/python3 - "$server_url" "${types[@]}" <<'PY' || { echo "run.sh: the stand-in refused the enabled types" >&2; stop; exit 1; }
import json, sys, urllib.request
reply = {"path": "/nuvex/orvo/service/workflow/proto/Workflow", "method": "getEnabledWorkflowTypes",
         "message": {"workflow_types": sys.argv[2:]}}
urllib.request.urlopen(urllib.request.Request(sys.argv[1] + "/__control/reply", data=json.dumps(reply).encode(),
                                              method="POST"), timeout=10)
PY

# build/run/ is this script's: each start points the global settings at
# its own stand-in, whatever an earlier run or a setGlobalSettings call left
# there; the other settings in the file (the HTTP settings) stay.
settings="$work/global_settings.json"
/usr/bin/python3 - "$settings" "$server_url" <<'PY' || { echo "run.sh: the global settings were not written" >&2; stop; exit 1; }
import json, os, sys
path, url = sys.argv[1], sys.argv[2]
try:
    with open(path, encoding="utf-8") as f:
        settings = json.load(f)
    if not isinstance(settings, dict):
        settings = {}
except (OSError, ValueError):
    settings = {}
settings.pop("serverUrl", None)
settings["server_url"] = url
with open(path + ".new", "w", encoding="utf-8") as f:
    json.dump(settings, f, separators=(",", ":"))
    f.write("\n")
os.replace(path + ".new", path)
PY

# Only what this start writes to the log counts: the log of an earlier run
# names its own, stale, address.
before_log="$(ls -t "$work"/log_*.txt 2>/dev/null | head -n 1 || true)"
before_size=0
[ -n "$before_log" ] && before_size="$(stat -c %s "$before_log")"
# The connection settings are changed by an administrator of the service
# only; in this development run that is whoever runs it.
TASKHUB_ADMIN_GROUP="${TASKHUB_ADMIN_GROUP:-$(id -gn)}" "$dir/bin/taskhub" &
taskhub_pid=$!
api=""
for _ in $(seq 1 300); do
  if ! kill -0 "$taskhub_pid" 2>/dev/null; then break; fi
  # The newest log file names the address once the socket listens.
  newest="$(ls -t "$work"/log_*.txt 2>/dev/null | head -n 1 || true)"
  if [ -n "$newest" ]; then
    skip=0
    [ "$newest" = "$before_log" ] && skip="$before_size"
    api="$(tail -c +$((skip + 1)) "$newest" | grep -ao 'listening on [0-9.]*:[0-9]*' | tail -n 1 | cut -d' ' -f3 || true)"
  fi
  [ -n "$api" ] && break
  sleep 0.1
done
if [ -n "$api" ]; then
  echo "taskhub local API: http://$api (log and settings in $work; Ctrl-C stops)"
  # What scripts/demo.sh needs to walk through a signing with this person.
  (umask 077; cat > "$run/demo.env" <<ENV
api=http://$api
user=$run_user
password=$run_password
open_key=$open_key
pki=$pki
platform=$server_url
ENV
  )
  cat <<HOWTO

Sign in as "$run_user" with the password "$run_password":
  curl -sS --fail-with-body -X POST -u '$run_user:$run_password' http://$api/auth/new
scripts/demo.sh then creates a document flow, signs it with the person's test key and checks the signature.
HOWTO
else
  echo "run.sh: taskhub is not listening; see the log in $work" >&2
  echo "run.sh: (a taken port? TASKHUB_PORT=0 lets it pick a free one)" >&2
fi

status=0
with_client=0
if [ -n "$api" ] && [ "${ORVO_RUN_NO_CLIENT:-0}" != 1 ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display (DISPLAY, WAYLAND_DISPLAY): deskstart is not started, only the services run"
  else
    with_client=1
  fi
fi
if [ "$with_client" = 1 ]; then
  # The client reaches taskhub at the installed port only.
  if [ "${api##*:}" != 48700 ]; then
    echo "run.sh: taskhub listens on ${api##*:}, deskstart looks for 48700: the client is not started" >&2
    with_client=0
  fi
fi
if [ "$with_client" = 1 ]; then
  extensions="$PROGRAMDATA/Tarvik/orvo_client_2/extensions"
  mkdir -p "$extensions"
  for extension in "$root"/examples/extensions/*/; do
    name="$(basename "$extension")"
    rm -rf "$extensions/$name" && cp -R "$extension" "$extensions/$name"
  done
  # The installed default configuration (brand and product names) and, for
  # the sample person, the user setting that shows the navigation counters;
  # edits of earlier runs stay.
  data="$PROGRAMDATA/Tarvik/orvo_client_2"
  [ -s "$data/app.json" ] || cp "$root/client/deskstart/app.json" "$data/app.json"
  # The person's own settings, under the user's configuration folder.
  storage="${APPDATA:-$XDG_CONFIG_HOME}/Tarvik/orvo_client_2/storage/$person_id"
  if [ ! -s "$storage/user_settings.json" ]; then
    mkdir -p "$storage" && echo '{"useMonitoringCounters":true}' > "$storage/user_settings.json"
  fi
  cat <<CLIENT

deskstart runs; sign in as "$run_user" with the password "$run_password". Once the main window is up,
this rings its bell:
  curl -sS -X POST -H 'Content-Type: application/json' $server_url/__control/push/send \\
    -d '{"event":"push","data":{"type":"notification","message_id":"1","category":"info","text":"Проверка уведомлений"}}'
Quitting the client stops the services.
CLIENT
  # The client restarts itself detached (taskhub lost, a failed session
  # renewal, an update): the new copy inherits this run's mark, and the
  # services stay until no copy with the mark is left.
  client_mark="$$-$RANDOM$RANDOM"
  ORVO_RUN_CLIENT_MARK="$client_mark" "$dir/bin/deskstart" &
  client_pid=$!
  wait "$client_pid" || status=$?
  while client_pid="$(marked_client)" && [ -n "$client_pid" ]; do
    echo "run.sh: the client restarted itself (pid $client_pid); following it"
    wait_for_pid "$client_pid"
    status=0
  done
  client_pid=""
else
  wait "$taskhub_pid" || status=$?
  taskhub_pid=""
fi
stop
exit "$status"
