#!/usr/bin/env python3
"""Load, faults and bad input against a real taskhub, the platform played by
the stand-in, everything on loopback and bounded in time and count.

    harness.py --taskhub BIN --softcsp BIN --source-root DIR --protoc BIN
               --proto-include DIR [--short] [--only load,limits,faults,bad]

The load run drives 50 interface sessions for 60 s (--short: 5 for 5 s):
each signs in, opens the person's key, prolongs its session every 10 s,
keeps a long-poll pull open and creates and drives flows (the sample
"signing" and "approval" flows) while the stand-in's store answers late.
The faults each end with a check that the stand-in's store and history hold
what the harness was told had happened, nothing more and nothing less. The
bad-input table sends malformed heads, bodies and JSON to the local API and
checks each status and error header, then that the service still serves.

Prints one table of figures; exits 1 when any check failed.
"""

import argparse
import base64
import grp
import http.client
import http.server
import json
import os
import random
import resource
import secrets
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import uuid

WORKFLOW = "/nuvex/orvo/service/workflow/proto/Workflow"
SETTINGS = "/nuvex/orvo/client/core/proto/SettingsService"
AUTH = "/nuvex/orvo/client/core/proto/AuthService"
CRYPTO = "/nuvex/orvo/client/core/proto/CryptoService"
EVENTS = "/nuvex/orvo/client/core/proto/EventService"
PROVIDER = "Tarvik Cryptographic Service Provider"
CONTAINER = "harness-user256"

# A flow whose second event outlasts the person's platform token; the first
# stores it, so that it is the platform's from then on.
SLOW_FLOW = """<?xml version="1.0" encoding="UTF-8"?>
<workflow>
  <document_data><note type="string" min_occurs="0"/></document_data>
  <states initial="new">
    <state id="new"><on_enter/><transition event="open" target="opened"/></state>
    <state id="opened" persist="true"><on_enter/>
      <transition event="work" target="done"><action><sequence>
        <sleep seconds="{seconds}"/>
        <merge_document_data validate_data="true"><data><event_data/></data></merge_document_data>
      </sequence></action></transition>
    </state>
    <state id="done" persist="true" final="true"><on_enter/></state>
  </states>
</workflow>
"""
# The platform token's lifetime in that test. taskhub renews a token 30 s
# before it expires but never sooner than 30 s after it got it, so a 38 s
# token is renewed at 30 s, 8 s before it expires (room for a renewal that a
# busy machine runs late); the long event spans both moments.
TOKEN_LIFETIME = 38
LONG_EVENT_START = 33
LONG_EVENT = 8
# The event that taskhub is killed in, after a second of it.
KILLED_EVENT = 3


# A flow whose event fetches the URL of its data and keeps the answer's
# body in a variable (harness.large_transfers).
FETCH_FLOW = """<?xml version="1.0" encoding="UTF-8"?>
<workflow>
  <document_data><url type="string" min_occurs="0"/></document_data>
  <states initial="new">
    <state id="new"><on_enter/>
      <transition event="fetch" target="fetched"><action><sequence>
        <merge_document_data validate_data="true"><data><event_data/></data></merge_document_data>
        <var name="reply">
          <value><http_get><request><netquery><url><document_data_value path="url"/></url></netquery></request></http_get></value>
        </var>
        <var name="body"><value><http_response_body response="${reply}"/></value></var>
      </sequence></action></transition>
    </state>
    <state id="fetched" final="true"><on_enter/></state>
  </states>
</workflow>
"""

# A flow whose event logs its note `LOG_LINES` times: as many events for the
# interface, each as large as the note (harness.poll_unwritten).
LOG_LINES = 8
BIG_LOG_FLOW = """<?xml version="1.0" encoding="UTF-8"?>
<workflow>
  <document_data><note type="string" min_occurs="0"/></document_data>
  <states initial="new">
    <state id="new"><on_enter/>
      <transition event="log" target="logged"><action><sequence>
        <merge_document_data validate_data="true"><data><event_data/></data></merge_document_data>
""" + "        <log><message><document_data_value path=\"note\"/></message></log>\n" * LOG_LINES + """      </sequence></action></transition>
    </state>
    <state id="logged" final="true"><on_enter/></state>
  </states>
</workflow>
"""

# A small signature made by another machine user (harness.huge_sparse): the
# request on standard input, the status and seconds out as JSON.
OTHER_SIGNS_SCRIPT = r"""
import base64, http.client, json, sys, time
request = json.load(sys.stdin)
def call(path, body, headers, timeout=120):
    connection = http.client.HTTPConnection("127.0.0.1", request["port"], timeout=timeout)
    connection.request("POST", path, body=json.dumps(body).encode(), headers=dict(headers, **{"Content-Type": "application/json"}))
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.status
basic = base64.b64encode((request["name"] + ":" + request["password"]).encode()).decode()
connection = http.client.HTTPConnection("127.0.0.1", request["port"], timeout=60)
connection.request("POST", "/auth/new", headers={"Authorization": "Basic " + basic})
answer = connection.getresponse()
bearer = {"Authorization": "Bearer " + answer.read().decode()}
assert call("/nuvex/orvo/client/core/proto/SettingsService?method=setPersonalSettings&format=json", request["key"], bearer) == 200
started = time.monotonic()
status = call("/nuvex/orvo/client/core/proto/CryptoService?method=signCms&format=json",
              {"data": base64.b64encode(b"small").decode()}, bearer)
print(json.dumps({"status": status, "seconds": time.monotonic() - started}))
"""

# Run as another machine user: keeps up to `count` connections open for
# `seconds`, each with a head that announces a body it never sends, and opens
# a new one for each that the service closes.
FLOOD_SCRIPT = r"""
import json, select, socket, sys, time
request = json.loads(sys.argv[1])
head = ("POST /nuvex/orvo/client/core/proto/AuthService?method=prolong&format=json HTTP/1.1\r\n"
        "Host: 127.0.0.1:%d\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{"
        % request["port"]).encode()
held, opened, closed = [], 0, 0
end = time.monotonic() + request["seconds"]
while time.monotonic() < end:
    while len(held) < request["count"]:
        try:
            raw = socket.create_connection(("127.0.0.1", request["port"]), timeout=5)
            raw.sendall(head)
        except OSError:
            break
        held.append(raw)
        opened += 1
    readable, _, _ = select.select(held, [], [], 0.2)
    for raw in readable:
        try:
            data = raw.recv(4096)
        except OSError:
            data = b""
        if not data:
            held.remove(raw)
            raw.close()
            closed += 1
    # A service that closes at once is not asked again in a busy loop.
    time.sleep(0.05)
print(json.dumps({"opened": opened, "closed": closed, "held": len(held)}))
"""

# The client that another machine user runs (harness.cross_user): the
# request comes on standard input, the answers go out as JSON.
CROSS_USER_SCRIPT = r"""
import base64, http.client, json, sys
request = json.load(sys.stdin)
SETTINGS = "/nuvex/orvo/client/core/proto/SettingsService"
CRYPTO = "/nuvex/orvo/client/core/proto/CryptoService"

def call(path, body, headers):
    connection = http.client.HTTPConnection("127.0.0.1", request["port"], timeout=60)
    headers = dict(headers, **{"Content-Type": "application/json"})
    connection.request("POST", path, body=json.dumps(body).encode(), headers=headers)
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    return [answer.status, answer.getheader("X-ORVO-Error-Category"), answer.getheader("X-ORVO-Error-Code")], data

seen = {}
seen["settings"], _ = call(SETTINGS + "?method=setGlobalSettings&format=json",
                           {"settings": {"server_url": "http://127.0.0.1:9"}}, {})
basic = base64.b64encode((request["name"] + ":" + request["password"]).encode()).decode()
connection = http.client.HTTPConnection("127.0.0.1", request["port"], timeout=60)
connection.request("POST", "/auth/new", headers={"Authorization": "Basic " + basic})
answer = connection.getresponse()
token = answer.read().decode()
assert answer.status == 200, answer.status
bearer = {"Authorization": "Bearer " + token}
status, _ = call(SETTINGS + "?method=setPersonalSettings&format=json", request["key"], bearer)
assert status[0] == 200, status
for name, path in request["files"].items():
    seen[name], _ = call(CRYPTO + "?method=signCms&format=json", {"local_file_path": path, "attached": True}, bearer)
# Another machine user's token, as read off its curl's command line: good
# for nothing here.
foreign = {"Authorization": "Bearer " + request["foreign"]["token"]}
seen["foreign"] = []
for path, method, body in (
        ("/nuvex/orvo/client/core/proto/AuthService", "prolong", {}),
        (SETTINGS, "getPersonalSettings", {}),
        ("/nuvex/orvo/client/core/proto/EventService", "pull", {}),
        (CRYPTO, "signCms", {"local_file_path": request["foreign"]["file"], "attached": True}),
        ("/nuvex/orvo/client/core/proto/AuthService", "logout", {})):
    answer, data = call(path + "?method=" + method + "&format=json", body, foreign)
    seen["foreign"].append(answer + [len(data)])
print(json.dumps(seen))
"""


# Definitions of the all-users folder (harness.definition_files): one the
# administrators put there copies a file named by its document; one that a
# desktop user dropped must never load.
COPY_FLOW = """<workflow><document_data>
  <src type="string" min_occurs="0"/><dst type="string" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="fill" target="new"><action>
      <merge_document_data validate_data="false"><data><event_data/></data></merge_document_data></action></transition>
    <transition event="copy" target="new"><action>
      <create_file><path><absolute_path path="$D{dst}"/></path>
        <content><read_file><path><absolute_path path="$D{src}"/></path></read_file></content></create_file>
    </action></transition>
  </state>
</states></workflow>
"""
ATTACH_FLOW = """<workflow><document_data><attachment type="file_binary"/></document_data>
<states initial="new"><state id="new"><on_enter/></state></states></workflow>
"""

# The client of another machine user that drives those definitions: the
# request on standard input, the answers out as JSON.
DEFINITION_FILES_SCRIPT = r"""
import base64, http.client, json, sys
request = json.load(sys.stdin)
WORKFLOW = "/nuvex/orvo/service/workflow/proto/Workflow"

def call(method, body):
    connection = http.client.HTTPConnection("127.0.0.1", request["port"], timeout=60)
    connection.request("POST", WORKFLOW + "?method=" + method + "&format=json", body=json.dumps(body).encode(),
                       headers={"Content-Type": "application/json", "Authorization": "Bearer " + token})
    answer = connection.getresponse()
    data = answer.read().decode()
    connection.close()
    return [answer.status, answer.getheader("X-ORVO-Error-Category"), answer.getheader("X-ORVO-Error-Code")], data

basic = base64.b64encode((request["name"] + ":" + request["password"]).encode()).decode()
connection = http.client.HTTPConnection("127.0.0.1", request["port"], timeout=60)
connection.request("POST", "/auth/new", headers={"Authorization": "Basic " + basic})
answer = connection.getresponse()
token = answer.read().decode()
assert answer.status == 200, answer.status
seen = {}
for name, (src, dst) in request["copies"].items():
    seen[name] = call("createWorkflow", {"workflow_type": "harness_copy", "events": [
        {"id": "fill", "document_data": {"src": src, "dst": dst}}, {"id": "copy"}]})
seen["dropped"] = call("createWorkflow", {"workflow_type": "harness_dropped", "events": []})
for name, path in request["validate"].items():
    seen["validate " + name] = call("validateDocumentData", {"workflow_type": "harness_attach",
                                                             "document_data": {"attachment": "localPath:" + path}})
print(json.dumps(seen))
"""


# The expected answer of a token that is no credential.
UNAUTHORIZED = "unauthorized"


def forged_token(token):
    """The token's header and claims signed with a key of our own."""
    import hashlib
    import hmac
    head, claims, _ = token.split(".")
    mac = hmac.new(secrets.token_bytes(32), f"{head}.{claims}".encode(), hashlib.sha256).digest()
    return f"{head}.{claims}." + base64.urlsafe_b64encode(mac).rstrip(b"=").decode()


class CheckFailed(Exception):
    pass


# Every answered request of the sessions, for the requests per second.
ANSWERED = {"count": 0}
ANSWERED_LOCK = threading.Lock()


def check(condition, text):
    if not condition:
        raise CheckFailed(text)


# --- the platform stand-in ---------------------------------------------------

class Platform:
    def __init__(self, args, folder):
        port_file = os.path.join(folder, "standin.port")
        self.process = subprocess.Popen(
            [sys.executable, "-B", os.path.join(args.source_root, "testing/platform/server/run.py"),
             "--source-root", args.source_root, "--protoc", args.protoc, "--proto-include",
             args.proto_include, "--port", "0", "--port-file", port_file, "--watch-stdin"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and os.path.getsize(port_file)):
            check(self.process.poll() is None, "the stand-in did not start")
            check(time.monotonic() < deadline, "the stand-in did not listen in time")
            time.sleep(0.05)
        self.url = "http://127.0.0.1:" + open(port_file).read().strip()

    def control(self, name, fields):
        request = urllib.request.Request(self.url + "/__control/" + name, data=json.dumps(fields).encode(),
                                         method="POST")
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.load(answer)

    def read(self, name):
        with urllib.request.urlopen(self.url + "/__control/" + name, timeout=60) as answer:
            return json.load(answer)

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# --- taskhub -----------------------------------------------------------------

class Taskhub:
    """One taskhub with its folders below `root`; `wrap` runs it through
    another program (a mount namespace of its own)."""

    def __init__(self, binary, root, wrap=(), nofile=None, env=None):
        self.binary, self.root, self.wrap = binary, root, list(wrap)
        self.nofile = nofile
        self.env = env or {}
        self.work = os.path.join(root, "Tarvik/orvo_client_2/server")
        self.process = None
        self.port = None

    def start(self):
        env = dict(os.environ, PROGRAMDATA=self.root, APPDATA=os.path.join(self.root, "appdata"),
                   SOFTCSP_ROOT=os.path.join(self.root, "softcsp"), TASKHUB_PORT="0", **self.env)
        env.pop("XDG_CONFIG_HOME", None)
        if os.geteuid() != 0:
            # The global settings are changed by an administrator only: run
            # by anyone but root, the harness's own group is made that.
            env["TASKHUB_ADMIN_GROUP"] = grp.getgrgid(os.getegid()).gr_name
        # Only what this start writes counts: an earlier run's lines in the
        # same log name a stale address.
        logs = self._logs()
        before = (logs[-1], os.path.getsize(self._path(logs[-1]))) if logs else (None, 0)
        limit = None
        if self.nofile:
            limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (self.nofile, self.nofile))
        self.process = subprocess.Popen(self.wrap + [self.binary], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=limit)
        deadline = time.monotonic() + 30
        marker = b"listening on 127.0.0.1:"
        while True:
            check(self.process.poll() is None, "taskhub ended at start")
            check(time.monotonic() < deadline, "taskhub did not listen in time")
            for log in self._logs()[-2:]:
                try:
                    with open(self._path(log), "rb") as f:
                        f.seek(before[1] if log == before[0] else 0)
                        text = f.read()
                except OSError:
                    continue
                at = text.rfind(marker)
                if at >= 0:
                    digits = text[at + len(marker):].split()[0]
                    self.port = int(bytes(c for c in digits if 48 <= c <= 57))
                    return
            time.sleep(0.05)

    def _path(self, name):
        # Inside a mount namespace of its own the work folder is seen
        # through the process's root.
        if self.wrap and self.process is not None and self.process.poll() is None:
            return f"/proc/{self.process.pid}/root{self.work}/{name}"
        return os.path.join(self.work, name)

    def work_path(self, name):
        return self._path(name)

    def _logs(self):
        try:
            folder = self._path("")
            return sorted(n for n in os.listdir(folder) if n.startswith("log_") and n.endswith(".txt"))
        except OSError:
            return []

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def status(self):
        """(resident KiB, threads) of the service itself."""
        pid = self.process.pid
        if self.wrap:
            children = open(f"/proc/{pid}/task/{pid}/children").read().split()
            pid = int(children[0]) if children else pid
        fields = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status"))
        return int(fields["VmRSS"].split()[0]), int(fields["Threads"])

    def open_files(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def served_connections(self):
        """How many connections to its own port the service holds open (its
        descriptors of them; not the ones it makes to the platform)."""
        inodes = set()
        for fd in os.listdir(f"/proc/{self.process.pid}/fd"):
            try:
                target = os.readlink(f"/proc/{self.process.pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        count = 0
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            try:
                lines = open(table).read().splitlines()[1:]
            except OSError:
                continue
            for line in lines:
                fields = line.split()
                # Local address and port in hex; state 0A is the listener.
                if int(fields[1].split(":")[1], 16) == self.port and fields[3] != "0A" and fields[9] in inodes:
                    count += 1
        return count

    def cpu_seconds(self):
        """User and system CPU time the service has used."""
        fields = open(f"/proc/{self.process.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if not self.alive():
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class RssPeak:
    """The largest resident size of the service seen while it is sampled, by
    a thread of its own every `interval` seconds (in KiB, as status() gives
    it). reset() starts a new peak from the size of the moment."""

    def __init__(self, hub, interval=0.05):
        self.hub, self.interval = hub, interval
        self.peak = hub.status()[0]
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def _sample(self):
        while not self._stop.wait(self.interval):
            try:
                self.peak = max(self.peak, self.hub.status()[0])
            except OSError:
                pass

    def reset(self):
        self.peak = self.hub.status()[0]

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


# --- one interface session ---------------------------------------------------

class ApiError(Exception):
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body
        code = headers.get("X-ORVO-Error-Code")
        super().__init__(f"{status} {headers.get('X-ORVO-Error-Category', '')}:{code or ''} "
                         f"{headers.get('X-ORVO-Error-Message', '')}".strip())


class Session:
    def __init__(self, hub, user, timeout=120):
        self.hub, self.user, self.timeout = hub, user, timeout
        self.token = None
        self.connection = None

    def _request(self, method, path, body=b"", headers=None):
        for attempt in (0, 1):
            if self.connection is None:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.hub.port, timeout=self.timeout)
            try:
                self.connection.request(method, path, body=body, headers=headers or {})
                answer = self.connection.getresponse()
                data = answer.read()
                with ANSWERED_LOCK:
                    ANSWERED["count"] += 1
                if answer.getheader("Connection", "").lower() == "close":
                    self.close()
                return answer.status, dict(answer.getheaders()), data
            except (ConnectionError, http.client.HTTPException, socket.timeout, OSError):
                self.close()
                if attempt:
                    raise

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None

    def sign_in(self):
        basic = base64.b64encode(f"{self.user['name']}:{self.user['password']}".encode()).decode()
        status, headers, body = self._request("POST", "/auth/new", headers={"Authorization": "Basic " + basic})
        if status != 200:
            raise ApiError(status, headers, body)
        self.token = body.decode()

    def call(self, service, method, fields=None):
        body = json.dumps(fields or {}).encode()
        status, headers, data = self._request(
            "POST", f"{service}?method={method}&format=json", body,
            {"Authorization": "Bearer " + self.token, "Content-Type": "application/json"})
        if status != 200:
            raise ApiError(status, headers, data)
        return json.loads(data or b"{}")

    def open_key(self, key):
        self.call(SETTINGS, "setPersonalSettings", key)


def prolonger(session, stop, every=10.0):
    """Prolongs the session every `every` seconds on a connection of its own."""
    own = Session(session.hub, session.user)
    own.token = session.token
    count = 0
    while not stop.wait(every):
        try:
            own.call(AUTH, "prolong")
            count += 1
        except Exception:  # counted by the caller through the flows
            pass
    own.close()
    return count


class Puller(threading.Thread):
    """Keeps one long-poll pull open, a new one as soon as one is answered."""

    def __init__(self, session, stop):
        super().__init__(daemon=True)
        self.session, self.stop = session, stop
        self.sent = 0
        self.answers = 0
        self.events = 0

    def run(self):
        own = Session(self.session.hub, self.session.user, timeout=15)
        own.token = self.session.token
        while not self.stop.is_set():
            self.sent += 1
            try:
                reply = own.call(EVENTS, "pull")
                self.answers += 1
                self.events += len(reply.get("events", []))
            except (socket.timeout, TimeoutError):
                own.close()  # the client gives up on a quiet poll and opens a new one
            except Exception:
                own.close()
                self.stop.wait(0.5)
        own.close()


# --- flows --------------------------------------------------------------------

class Flows:
    """What the harness was told about its flows: the id, kind and state of
    each, and the latencies of processEvent."""

    def __init__(self):
        self.lock = threading.Lock()
        self.done = {}  # id -> (kind, expected decision or text)
        self.unfinished = {}  # id -> kind
        self.process_ms = []
        self.create_ms = []
        self.errors = []  # (what, text) of calls that failed
        self.completed_at = []

    def error(self, what, e):
        with self.lock:
            self.errors.append((what, str(e)))


def document(index):
    return {"title": f"Договор № {index}", "text": f"Текст договора № {index}: {secrets.token_hex(8)}",
            "order_id": str(1700000000 + index)}


def drive(session, flows, kind, index, retry_until=None):
    """Creates one flow and drives it to its final state. With `retry_until`
    a failed step is sent again until then; without, a failure ends it."""
    def attempt(step):
        while True:
            try:
                return step()
            except Exception as e:
                flows.error(kind, e)
                if retry_until is None or time.monotonic() > retry_until:
                    raise
                time.sleep(0.3)
                if isinstance(e, ApiError) and e.status == 401:
                    session.sign_in()

    if kind == "signing":
        data = document(index)
        started = time.monotonic()
        created = attempt(lambda: session.call(WORKFLOW, "createWorkflow", {
            "workflow_type": "signing", "events": [{"id": "fill", "document_data": data}]}))
        flows.create_ms.append((time.monotonic() - started) * 1000)
        workflow_id = created["workflow_id"]
        with flows.lock:
            flows.unfinished[workflow_id] = kind

        def sign():
            begun = time.monotonic()
            reply = session.call(WORKFLOW, "processEvent", {"workflow_id": workflow_id, "event": {"id": "sign"}})
            flows.process_ms.append((time.monotonic() - begun) * 1000)
            return reply
        reply = attempt(sign)
        expected = data["text"]
        # Sent again after a failure whose answer was lost, the event may
        # find the flow signed already: the store then says so.
        signed_before = not reply.get("processed") and retry_until is not None
        check(reply.get("processed") or signed_before, f"signing {workflow_id}: {reply}")
    else:
        amount = random.choice([500, 10000, 10001, 250000])
        started = time.monotonic()
        created = attempt(lambda: session.call(WORKFLOW, "createWorkflow", {
            "workflow_type": "approval", "events": [{"id": "submit", "json_value": {"amount": amount}}]}))
        flows.create_ms.append((time.monotonic() - started) * 1000)
        workflow_id = created["workflow_id"]
        expected = "approved" if amount <= 10000 else "rejected"
        if retry_until is not None:
            # Under faults the child's own save may fail: the flow then
            # takes its on_failed branch, as its definition says.
            expected = (expected, "failed")
    with flows.lock:
        flows.unfinished.pop(workflow_id, None)
        flows.done[workflow_id] = (kind, expected)
        flows.completed_at.append(time.monotonic())
    return workflow_id


KINDS = ["signing", "approval"]


def driver(session, flows, stop, retry_window=None, kinds=KINDS):
    index = 0
    while not stop.is_set():
        kind = kinds[index % len(kinds)]
        index += 1
        try:
            drive(session, flows, kind, random.randrange(10**6),
                  None if retry_window is None else time.monotonic() + retry_window)
        except Exception as e:
            flows.error("flow " + kind, e)
            if stop.wait(0.2):
                break


# Whether the installed "signing" flow reports to the history and the EPGU
# status history, and to the journal (read from the definition at start).
REPORTS = {"history": True, "journal": True}


def store_agrees(platform, flows, known_extra=()):
    """Checks the stand-in's store against what the flows were told; returns
    the number of flows checked."""
    store = platform.read("workflows")
    views, history = store["views"], store["history"]
    epgu = {entry.get("workflow_id") for entry in store["epgu"]}
    lost = []
    for workflow_id, (kind, expected) in flows.done.items():
        view = views.get(workflow_id)
        if view is None:
            lost.append(f"{workflow_id} ({kind}) is not in the store")
            continue
        state = view["workflow"].get("state")
        data = view.get("document", {}).get("data", {})
        if kind == "signing":
            if state != "signed" or data.get("text") != expected or not data.get("signature"):
                lost.append(f"{workflow_id}: {state}, {sorted(data)}")
            elif REPORTS["history"] and not history.get(workflow_id):
                lost.append(f"{workflow_id}: no history message")
            elif REPORTS["history"] and workflow_id not in epgu:
                lost.append(f"{workflow_id}: no EPGU status entry")
        elif kind == "approval":
            if state != "decided" or data.get("decision") not in (expected if isinstance(expected, tuple)
                                                                  else (expected,)):
                lost.append(f"{workflow_id}: {state}, decision {data.get('decision')}, expected {expected}")
        elif state != expected:
            lost.append(f"{workflow_id}: {state}, expected {expected}")
    # Nothing in the store that the harness does not know of: children of
    # its approvals and flows left unfinished by a fault aside.
    parents = {workflow_id for workflow_id, (kind, _) in flows.done.items() if kind == "approval"}
    known = set(flows.done) | set(flows.unfinished) | set(known_extra)
    for workflow_id, view in views.items():
        if workflow_id in known:
            continue
        if view["workflow"].get("parent_id") in parents or view["workflow"].get("type") == "approval_review":
            continue
        lost.append(f"{workflow_id}: in the store, unknown to the harness ({view['workflow'].get('state')})")
    check(not lost, "store and harness differ: " + "; ".join(lost[:5]) + (" ..." if len(lost) > 5 else ""))
    if REPORTS["journal"]:
        # The journal names no workflow: each signing adds one record at
        # least (a signing whose save failed and was sent again adds more).
        signings = sum(kind == "signing" for kind, _ in flows.done.values())
        journalled = sum(r.get("category") == "WORKFLOW" and r.get("code") == 6
                         for r in platform.read("journal")["records"])
        check(journalled >= signings + REPORTS.get("journalled", 0),
              f"{journalled} journal records of signings, {signings} signings")
        REPORTS["journalled"] = journalled
    return len(flows.done)


# --- the run ------------------------------------------------------------------

class Harness:
    def __init__(self, args):
        self.args = args
        self.folder = tempfile.mkdtemp(prefix="taskhub-harness-")
        self.rows = []  # (group, name, figure, verdict)
        self.failed = False
        self.platform = Platform(args, self.folder)
        self.pki = os.path.join(self.folder, "pki")
        self.users = []
        self.enabled_types = set()

    def row(self, group, name, figure, ok=True):
        self.rows.append((group, name, figure, "ok" if ok else "FAILED"))
        self.failed |= not ok

    # Everything a person needs: the test PKI's user256 in a container of the
    # provider of each taskhub root, known to the stand-in.
    def prepare(self):
        # The store takes only valid platform tokens, as the platform does.
        self.platform.control("workflows", {"require_token": True})
        subprocess.run([os.path.join(self.args.source_root, "platform/softcsp/testing/make-test-pki.sh"),
                        self.pki], check=True, stdout=subprocess.DEVNULL)
        self.pin = str(secrets.randbelow(10**8) + 10**8)
        pin_file = os.path.join(self.folder, "pin")
        with open(os.open(pin_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
            out.write(self.pin)
        self.pin_file = pin_file
        self.certificate = base64.b64encode(open(os.path.join(self.pki, "user256.cer"), "rb").read()).decode()
        self.key = {"settings": {"person_private_key": {
            "cert": self.certificate, "container_name": CONTAINER, "prov_name": PROVIDER, "prov_type": 2,
            "key_spec": 1, "save_container_pin": False, "container_pin": self.pin}}}

    def root(self, name, slow_seconds=None, flows=None):
        """A taskhub root: key container, sample definitions (and `flows`, name
        to definition), global settings."""
        root = os.path.join(self.folder, name)
        env = dict(os.environ, SOFTCSP_ROOT=os.path.join(root, "softcsp"))
        subprocess.run([self.args.softcsp, "import", CONTAINER, "--cert", os.path.join(self.pki, "user256.pem"),
                        "--key", os.path.join(self.pki, "user256.key"), "--pin-file", self.pin_file],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        for store, names in (("ROOT", ("root.cer", "root.crl")), ("CA", ("ca.cer", "ca.crl"))):
            subprocess.run([self.args.softcsp, "store", "add", store] + [os.path.join(self.pki, n) for n in names],
                           check=True, env=env, stdout=subprocess.DEVNULL)
        config = os.path.join(root, "Tarvik/orvo_client_2/workflows_config")
        shutil.copytree(self.args.config, config, ignore=shutil.ignore_patterns("README.md"))
        if slow_seconds:
            with open(os.path.join(config, "workflows/slow_task.xml"), "w") as out:
                out.write(SLOW_FLOW.format(seconds=slow_seconds))
            with open(os.path.join(config, "workflows/slow_kill.xml"), "w") as out:
                out.write(SLOW_FLOW.format(seconds=KILLED_EVENT))
        for flow, definition in (flows or {}).items():
            with open(os.path.join(config, f"workflows/{flow}.xml"), "w") as out:
                out.write(definition)
        work = os.path.join(root, "Tarvik/orvo_client_2/server")
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "global_settings.json"), "w") as out:
            json.dump({"server_url": self.platform.url}, out)
        # The stand-in answers every root alike: a root made later (the
        # folder swap's) keeps the types of the earlier ones enabled.
        self.enabled_types.update(n[:-4] for n in os.listdir(os.path.join(config, "workflows")) if n.endswith(".xml"))
        self.platform.control("reply", {"path": WORKFLOW, "method": "getEnabledWorkflowTypes",
                                        "message": {"workflow_types": sorted(self.enabled_types)}})
        return root

    def user(self, name, lifetime=3600):
        user = {"name": name, "password": secrets.token_urlsafe(12), "role": "USER",
                "person_id": str(uuid.uuid4()), "lifetime_s": lifetime}
        self.platform.control("user", user)
        self.platform.control("person", {"person_id": user["person_id"], "certificate_base64": self.certificate})
        self.users.append(user)
        return user

    def session(self, hub, user):
        session = Session(hub, user)
        session.sign_in()
        session.open_key(self.key)
        return session

    # -- load --

    def load(self):
        sessions_n, seconds = (5, 5) if self.args.short else (50, 60)
        warmup = 2 if self.args.short else 10
        persons_n = max(1, min(10, sessions_n // 5))
        hub = Taskhub(self.args.taskhub, self.root("load"))
        hub.start()
        try:
            self.platform.control("workflows", {"delay_ms": 20})
            # A platform token of 45 s is renewed 30 s after the sign-in:
            # each renewal is an event in the long polls of the person's
            # sessions, which the full run must see answered.
            persons = [self.user(f"load{i}", lifetime=45 if seconds >= 40 else 3600) for i in range(persons_n)]
            sessions = [self.session(hub, persons[i % persons_n]) for i in range(sessions_n)]
            flows, stop = Flows(), threading.Event()
            peak = {"rss": 0, "threads": 0}
            signed_again = []

            def sample():
                while not stop.wait(0.2):
                    try:
                        rss, threads = hub.status()
                    except OSError:
                        continue
                    peak["rss"], peak["threads"] = max(peak["rss"], rss), max(peak["threads"], threads)

            def sign_in_again():
                """A person signs in anew now and then (a new interface
                window): the person's open sessions hear of it through their
                long polls, and the new session goes again."""
                index = 0
                while not stop.wait(2.0):
                    person = persons[index % persons_n]
                    index += 1
                    extra = Session(hub, person, timeout=60)
                    try:
                        extra.sign_in()
                        extra.call(AUTH, "logout")
                        signed_again.append(person["name"])
                    except Exception as e:
                        flows.error("sign-in during the load", e)
                    finally:
                        extra.close()
            pullers = [Puller(s, stop) for s in sessions]
            prolongs = []
            threads = [threading.Thread(target=sample, daemon=True),
                       threading.Thread(target=sign_in_again, daemon=True)]
            for s in sessions:
                threads.append(threading.Thread(target=driver, args=(s, flows, stop), daemon=True))
                threads.append(threading.Thread(
                    target=lambda s=s: prolongs.append(prolonger(s, stop)), daemon=True))
            for t in threads + pullers:
                t.start()
            # Figures from after the warm-up, when every thread pool and
            # cache the load needs is there.
            time.sleep(warmup)
            rss_before, threads_before = hub.status()
            files_before = hub.open_files()
            answered_before = ANSWERED["count"]
            started = time.monotonic()
            flows.process_ms.clear()
            time.sleep(seconds)
            stop.set()
            for t in threads:
                t.join(180)
            elapsed = time.monotonic() - started
            # Each session goes: its logout answers the poll it has open.
            logged_out = 0
            for s in sessions:
                try:
                    s.call(AUTH, "logout")
                    logged_out += 1
                except Exception as e:
                    flows.error("logout", e)
            for p in pullers:
                p.join(30)
            answered = ANSWERED["count"] - answered_before
            self.platform.control("workflows", {"delay_ms": 0})
            checked = store_agrees(self.platform, flows)
            for s in sessions:
                s.close()
            # What the load leaves behind once its requests are answered and
            # the service has seen its clients close.
            deadline = time.monotonic() + 10
            while hub.open_files() > files_before and time.monotonic() < deadline:
                time.sleep(0.1)
            rss_after, threads_after = hub.status()
            files_after = hub.open_files()
            # Of the timed part only; the store check covers the warm-up's too.
            completed = sum(at >= started for at in flows.completed_at)
            rate = completed / elapsed
            p = sorted(flows.process_ms)
            p50 = statistics.median(p) if p else float("nan")
            p99 = p[min(len(p) - 1, int(len(p) * 0.99))] if p else float("nan")
            c = sorted(flows.create_ms)
            c50 = statistics.median(c) if c else float("nan")
            # Generous for the short form on a busy machine; the full form is
            # run on a quiet one.
            p99_limit, c50_limit = (10000, 5000) if self.args.short else (2000, 1000)
            growth_limit = 64 * 1024 if self.args.short else 10 * 1024
            group = f"load ({sessions_n} sessions of {persons_n} persons, {seconds} s, store delay 20 ms)"
            self.row(group, "flows completed", f"{completed} ({rate:.1f}/s)", completed > 0)
            self.row(group, "requests answered", f"{answered} ({answered / elapsed:.0f}/s)", answered > completed)
            self.row(group, "processEvent p50 / p99", f"{p50:.0f} / {p99:.0f} ms (p99 limit {p99_limit} ms)",
                     bool(p) and p99 <= p99_limit)
            self.row(group, "createWorkflow p50", f"{c50:.0f} ms (limit {c50_limit} ms)", bool(c) and c50 <= c50_limit)
            self.row(group, "peak RSS / threads", f"{peak['rss'] / 1024:.0f} MiB / {peak['threads']} "
                     f"(RSS limit 256 MiB)", 0 < peak["rss"] < 256 * 1024)
            # The persons' sessions have ended: their threads are gone too.
            self.row(group, "threads before / after", f"{threads_before} / {threads_after}",
                     threads_after <= threads_before)
            self.row(group, "RSS before / after", f"{rss_before / 1024:.1f} / {rss_after / 1024:.1f} MiB "
                     f"(growth limit {growth_limit // 1024} MiB)", rss_after - rss_before < growth_limit)
            # Each session keeps a connection for its calls, one for its
            # prolongs and one for its polls: closed, they must be gone.
            self.row(group, "open files before / after", f"{files_before} / {files_after}",
                     files_after <= files_before)
            polls_answered = sum(p.answers for p in pullers)
            polled_events = sum(p.events for p in pullers)
            # Every session's polls are answered: with the renewals of its
            # person's token in the full run, with its end at its logout.
            self.row(group, "prolongs / long polls (answered, events)",
                     f"{sum(prolongs)} / {sum(p.sent for p in pullers)} ({polls_answered}, {polled_events}); "
                     f"{len(signed_again)} sign-ins meanwhile, {logged_out} logouts",
                     (seconds < 10 or sum(prolongs) >= sessions_n) and logged_out == sessions_n
                     and all(p.events > (1 if seconds >= 40 else 0) for p in pullers))
            self.row(group, "calls failed", f"{len(flows.errors)}" +
                     (f" (first: {flows.errors[0][1][:80]})" if flows.errors else ""), not flows.errors)
            self.row(group, "store agrees", f"{checked} flows, none lost")
        except CheckFailed as e:
            self.row("load", "check", str(e)[:200], False)
        finally:
            hub.stop()

    # -- faults --

    def checked(self, group, name, body):
        """One row whose check is `body`: its figure, or what failed."""
        begun = time.monotonic()
        try:
            figure = body()
            if self.args.verbose:
                figure += f" [{time.monotonic() - begun:.0f} s]"
            self.row(group, name, figure)
        except Exception as e:
            self.row(group, name, f"{type(e).__name__}: {str(e)[:160]}", False)

    def fault(self, name, body):
        self.checked("faults", name, body)

    def faults(self):
        hub = Taskhub(self.args.taskhub, self.root("faults", slow_seconds=LONG_EVENT, flows={"big_log": BIG_LOG_FLOW}))
        hub.start()
        try:
            self.fault("platform down mid-run", lambda: self.platform_down(hub))
            self.fault("token expires during a long event",
                       lambda: self.token_expiry(hub, self.token_expiry_begin(hub)))
            self.fault("persistWorkflowData fails every 3rd call", lambda: self.every_third(hub))
            self.fault("SIGKILL and restart between two events", lambda: self.killed(hub))
            self.fault("SIGKILL during an event, restart, the flow goes on", lambda: self.killed_in_event(hub))
            self.fault("client leaves in a long poll", lambda: self.poll_left(hub))
            self.fault("a poll whose client left, then an event", lambda: self.poll_gone(hub))
            self.fault("a poll whose client left while its answer was written", lambda: self.poll_unwritten(hub))
        finally:
            hub.stop()
        self.fault("work folder's disk full at the settings' persists", self.disk_full)

    def platform_down(self, hub):
        down = 3 if self.args.short else 20
        before = self.known()
        person = self.user("down")
        sessions = [self.session(hub, person) for _ in range(3)]
        flows, stop = Flows(), threading.Event()
        threads = [threading.Thread(target=driver, args=(s, flows, stop, down + 30), daemon=True)
                   for s in sessions]
        for t in threads:
            t.start()
        time.sleep(1.5)
        self.platform.control("down", {"seconds": down})
        time.sleep(down + 1.5)
        stop.set()
        for t in threads:
            t.join(down + 60)
        check(not any(t.is_alive() for t in threads), "a driver never finished")
        check(not flows.unfinished, f"flows left unfinished: {sorted(flows.unfinished)[:3]}")
        checked = store_agrees(self.platform, flows, known_extra=before)
        failed = len(flows.errors)
        check(failed, "no call failed while the platform was down")
        return f"{down} s down: {failed} calls failed and were sent again, {checked} flows complete"

    def every_third(self, hub):
        before = self.known()
        self.platform.control("fault", {"path": WORKFLOW, "method": "persistWorkflowData",
                                        "fault": "unknown_category", "category": "service.workflow", "every": 3})
        try:
            session = self.session(hub, self.user("every3"))
            flows = Flows()
            for i in range(6 if self.args.short else 20):
                drive(session, flows, KINDS[i % len(KINDS)], i, time.monotonic() + 30)
        finally:
            self.platform.control("fault", {"path": WORKFLOW, "method": "persistWorkflowData", "fault": None})
        checked = store_agrees(self.platform, flows, known_extra=before)
        check(flows.errors, "no persist failed")
        return f"{len(flows.errors)} events failed and were sent again, {checked} flows complete"

    def killed(self, hub):
        person = self.user("killed")
        session = self.session(hub, person)
        data = document(7)
        created = session.call(WORKFLOW, "createWorkflow", {
            "workflow_type": "signing", "events": [{"id": "fill", "document_data": data}]})
        workflow_id = created["workflow_id"]
        session.close()
        hub.kill()
        hub.start()
        session = self.session(hub, person)
        reply = session.call(WORKFLOW, "processEvent", {"workflow_id": workflow_id, "event": {"id": "sign"}})
        check(reply.get("processed"), f"the signing after the restart: {reply}")
        flows = Flows()
        flows.done[workflow_id] = ("signing", data["text"])
        store_agrees(self.platform, flows, known_extra=self.known())
        view = self.platform.read("workflows")["views"][workflow_id]
        self.verify(view["document"]["data"]["text"], view["document"]["data"]["signature"])
        return "the flow went on after the restart; its signature verifies"

    def killed_in_event(self, hub):
        """SIGKILL while the second event of a stored flow runs: the platform
        then holds the state before the event or after it, never a part of
        it, and the flow goes on once taskhub is back."""
        person = self.user("killed2")
        session = self.session(hub, person)
        created = session.call(WORKFLOW, "createWorkflow", {"workflow_type": "slow_kill", "events": [{"id": "open"}]})
        workflow_id = created["workflow_id"]
        before = self.known()
        sender = Session(hub, person, timeout=60)
        sender.token = session.token
        outcome = {}

        def send():
            try:
                outcome["reply"] = sender.call(WORKFLOW, "processEvent", {
                    "workflow_id": workflow_id, "event": {"id": "work", "json_value": {"note": "long"}}})
            except Exception as e:  # the kill cuts it
                outcome["error"] = str(e)
        thread = threading.Thread(target=send, daemon=True)
        thread.start()
        # The event sleeps KILLED_EVENT seconds: a kill now lands inside it.
        time.sleep(1.0)
        hub.kill()
        thread.join(30)
        sender.close()
        session.close()
        view = self.platform.read("workflows")["views"].get(workflow_id)
        check(view is not None, "the flow is gone from the store")
        state = view["workflow"].get("state")
        note = view.get("document", {}).get("data", {}).get("note")
        check((state, note) in (("opened", None), ("done", "long")), f"a broken state after the kill: {state}, {note}")
        hub.start()
        session = self.session(hub, person)
        if state == "opened":
            reply = session.call(WORKFLOW, "processEvent", {
                "workflow_id": workflow_id, "event": {"id": "work", "json_value": {"note": "long"}}})
            check(reply.get("processed"), f"the event after the restart: {reply}")
        flows = Flows()
        flows.done[workflow_id] = ("slow_kill", "done")
        store_agrees(self.platform, flows, known_extra=before)
        view = self.platform.read("workflows")["views"][workflow_id]
        check(view["document"]["data"].get("note") == "long", f"the flow after the restart: {view}")
        return f"killed in the event, the store held \"{state}\"; after the restart the flow is done"

    def known(self):
        store = self.platform.read("workflows")
        return set(store["views"])

    def verify(self, text, signature):
        content = os.path.join(self.folder, "content.txt")
        p7s = os.path.join(self.folder, "signature.p7s")
        chain = os.path.join(self.folder, "chain.pem")
        open(content, "wb").write(text.encode())
        open(p7s, "wb").write(base64.b64decode(signature))
        with open(chain, "wb") as out:
            for name in ("root.pem", "ca.pem"):
                out.write(open(os.path.join(self.pki, name), "rb").read())
        result = subprocess.run(["openssl", "cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER",
                                 "-in", p7s, "-content", content, "-CAfile", chain, "-purpose", "any",
                                 "-out", os.devnull], capture_output=True, text=True)
        check(result.returncode == 0, "openssl cms -verify: " + result.stderr.strip()[-200:])

    def token_expiry_begin(self, hub):
        """Signs the person in with a short platform token and stores a slow
        flow, whose long event token_expiry sends."""
        user = self.user("slowpoke", lifetime=TOKEN_LIFETIME)
        session = self.session(hub, user)
        signed_in = time.monotonic()
        created = session.call(WORKFLOW, "createWorkflow", {"workflow_type": "slow_task", "events": [{"id": "open"}]})
        return session, created["workflow_id"], signed_in

    def token_expiry(self, hub, begun):
        session, workflow_id, signed_in = begun
        before = self.known()
        # The renewal is announced in the session's long poll.
        stop = threading.Event()
        puller = Puller(session, stop)
        puller.start()
        time.sleep(max(0.0, signed_in + LONG_EVENT_START - time.monotonic()))
        started = time.monotonic()
        reply = session.call(WORKFLOW, "processEvent", {
            "workflow_id": workflow_id, "event": {"id": "work", "json_value": {"note": "long"}}})
        ended = time.monotonic()
        check(reply.get("processed"), f"the long event: {reply}")
        expiry = signed_in + TOKEN_LIFETIME
        check(started < expiry < ended, f"the event ran from {started - signed_in:.1f} s to {ended - signed_in:.1f} s, "
                                        f"the token expired at {TOKEN_LIFETIME} s")
        renewed = self.tokens_of(session.user) - 1
        view = self.platform.read("workflows")["views"].get(workflow_id)
        check(view and view["workflow"]["state"] == "done" and view["document"]["data"].get("note") == "long",
              f"the store after the long event: {view}")
        flows = Flows()
        flows.done[workflow_id] = ("slow_task", "done")
        store_agrees(self.platform, flows, known_extra=before)
        check(renewed > 0, "the platform token was never renewed")
        stop.set()
        puller.join(30)
        check(puller.events > 0, f"the renewal reached no long poll ({puller.sent} sent, {puller.answers} answered)")
        return (f"event from {started - signed_in:.0f} s to {ended - signed_in:.0f} s, token of {TOKEN_LIFETIME} s "
                f"renewed {renewed} time(s), {puller.events} event(s) polled; stored")

    def tokens_of(self, user):
        """How many platform tokens the stand-in issued for the user's person."""
        count = 0
        for token in self.platform.read("auth")["issued"]:
            payload = token.split(".")[1]
            claims = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
            count += claims.get("pid") == user["person_id"]
        return count

    def poll_left(self, hub):
        session = self.session(hub, self.user("poller"))
        _, threads_before = hub.status()
        files_before = hub.open_files()
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", hub.port), timeout=5) as raw:
                raw.sendall(f"POST {EVENTS}?method=pull&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                            f"Authorization: Bearer {session.token}\r\nContent-Length: 2\r\n\r\n{{}}".encode())
                time.sleep(0.05)
        # The service goes on: a flow completes and the session still pulls.
        flows = Flows()
        drive(session, flows, KINDS[-1], 1)
        stop = threading.Event()
        puller = Puller(session, stop)
        puller.start()
        time.sleep(0.5)
        drive(session, flows, KINDS[-1], 2)
        time.sleep(0.5)
        stop.set()
        puller.join(10)
        _, threads_after = hub.status()
        files_after = hub.open_files()
        check(hub.alive(), "taskhub ended")
        check(threads_after <= threads_before + 4, f"threads grew from {threads_before} to {threads_after}")
        # A poll left behind is answered (empty) when the next one comes, so
        # its connection closes: at most the last one stays open.
        check(files_after <= files_before + 3, f"open files grew from {files_before} to {files_after}")
        return (f"20 polls left; still serving, threads {threads_before} -> {threads_after}, "
                f"open files {files_before} -> {files_after}")


    def poll_gone(self, hub):
        """Three sessions of one person leave a waiting pull: closed, reset
        and half-closed. The renewal of the person's platform token (30 s
        after the sign-in) then reaches each session's next pull."""
        user = self.user("pollgone", lifetime=40)
        sessions = [self.session(hub, user) for _ in range(3)]
        signed_in = time.monotonic()
        try:
            before = self.tokens_of(user)
            files_before = hub.served_connections()
            for mode, session in zip(("close", "reset", "half-close"), sessions):
                raw = socket.create_connection(("127.0.0.1", hub.port), timeout=5)
                raw.sendall(f"POST {EVENTS}?method=pull&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\n"
                            f"Content-Type: application/json\r\nAuthorization: Bearer {session.token}\r\n"
                            "Content-Length: 2\r\n\r\n{}".encode())
                time.sleep(0.3)
                if mode == "reset":
                    raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                if mode == "half-close":
                    # The service ends the connection (at most an empty answer first).
                    raw.shutdown(socket.SHUT_WR)
                    raw.settimeout(10)
                    received = b""
                    try:
                        while True:
                            data = raw.recv(4096)
                            if not data:
                                break
                            received += data
                    except socket.timeout:
                        check(False, "a half-closed poll was kept open")
                    except OSError:
                        pass
                    check(b"SERVER_TOKEN_CHANGED" not in received, "the half-closed poll took the event")
                raw.close()
            deadline = time.monotonic() + 10
            while hub.served_connections() > files_before and time.monotonic() < deadline:
                time.sleep(0.1)
            files_gone = hub.served_connections()
            check(files_gone <= files_before, f"{files_gone - files_before} connections of polls left still open")
            # The renewal comes 30 s after the sign-in.
            while self.tokens_of(user) == before and time.monotonic() < signed_in + 60:
                time.sleep(0.5)
            renewed_after = time.monotonic() - signed_in
            check(self.tokens_of(user) > before, "the platform token was not renewed")
            got = []
            for session in sessions:
                own = Session(hub, user, timeout=10)
                own.token = session.token
                try:
                    events = own.call(EVENTS, "pull").get("events", [])
                except (socket.timeout, TimeoutError):
                    events = []
                own.close()
                got.append(sum(e.get("type") == "SERVER_TOKEN_CHANGED" for e in events))
            check(all(got), f"SERVER_TOKEN_CHANGED reached the next pulls {got} (closed, reset, half-closed)")
            return (f"3 polls left (closed, reset, half-closed), their connections closed "
                    f"({files_before} -> {files_gone} served); token renewed at {renewed_after:.0f} s, "
                    f"the next pulls got {sum(got)} of 3 SERVER_TOKEN_CHANGED")
        finally:
            for session in sessions:
                session.close()

    def poll_unwritten(self, hub):
        """A pull is answered with 8 MiB of a flow's log lines while its
        client reads nothing (a 4 KiB receive buffer) and resets the
        connection once the head is in: that answer was not written, so the
        session's next pull gets every line, in order."""
        session = self.session(hub, self.user("pollunwritten"))
        note_size = 1 << 20

        def pull_request():
            return (f"POST {EVENTS}?method=pull&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\n"
                    f"Content-Type: application/json\r\nAuthorization: Bearer {session.token}\r\n"
                    "Content-Length: 2\r\n\r\n{}").encode()
        try:
            # The first pull makes the session's queue; its client leaves.
            with socket.create_connection(("127.0.0.1", hub.port), timeout=5) as raw:
                raw.sendall(pull_request())
                time.sleep(0.3)
            time.sleep(0.3)
            mark = secrets.token_hex(4) + ":"
            note = mark + "x" * (note_size - len(mark))
            created = session.call(WORKFLOW, "createWorkflow", {"workflow_type": "big_log", "events": [
                {"id": "log", "document_data": {"note": note}}]})
            check(created.get("workflow_id"), f"createWorkflow: {created}")
            raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            raw.settimeout(10)
            raw.connect(("127.0.0.1", hub.port))
            raw.sendall(pull_request())
            head = b""
            while b"\r\n\r\n" not in head:
                data = raw.recv(4096)
                check(data, "the pull's connection ended before its head")
                head += data
            check(head.startswith(b"HTTP/1.1 200"), f"the pull answered {head[:40]!r}")
            lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")[1:]
            fields = {name.strip().lower(): value.strip() for name, _, value in (l.partition(":") for l in lines)}
            length = int(fields.get("content-length", "0"))
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            raw.close()
            own = Session(hub, session.user, timeout=20)
            own.token = session.token
            try:
                events = own.call(EVENTS, "pull").get("events", [])
            except (socket.timeout, TimeoutError):
                events = []
            own.close()
            lines = [e for e in events if e.get("type") == "WORKFLOW_LOGGER"]
            intact = sum(e.get("workflowLogger", e.get("workflow_logger", {})).get("message") == note for e in lines)
            check(len(lines) == LOG_LINES and intact == LOG_LINES,
                  f"the next pull got {len(lines)} of {LOG_LINES} log lines ({intact} whole)")
            return (f"an answer of {length / (1 << 20):.1f} MiB reset after its head; the next pull got "
                    f"{intact} of {LOG_LINES} log lines of 1 MiB")
        finally:
            session.close()

    def disk_full(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            return "skipped: needs root and unshare for a tmpfs of its own"
        root = self.root("diskfull")
        work = os.path.join(root, "Tarvik/orvo_client_2/server")
        saved = open(os.path.join(work, "global_settings.json")).read()
        # The machine keeps the persons' PINs, so that their settings are written.
        os.makedirs(os.path.join(work, "storage"), exist_ok=True)
        with open(os.path.join(work, "storage/settings.json"), "w") as out:
            json.dump({"savePkPin": True}, out)
        # taskhub in a mount namespace of its own, its work folder a 1 MiB
        # tmpfs holding what the folder held before.
        script = ('set -e; mkdir -p /tmp/.seed; cp -a "$0/." /tmp/.seed/ 2>/dev/null || true; '
                  'mount -t tmpfs -o size=1m tmpfs "$0"; cp -a /tmp/.seed/. "$0"/; exec "$@"')
        wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, work]
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs -o size=1m tmpfs /mnt"], capture_output=True)
        if probe.returncode != 0:
            return "skipped: no mount namespace here"
        hub = Taskhub(self.args.taskhub, root, wrap)
        hub.start()
        try:
            session = Session(hub, None)
            settings_file = hub.work_path("global_settings.json")
            # Fill what is left of the disk.
            filler = hub.work_path("filler")
            with open(filler, "wb") as out:
                try:
                    while True:
                        out.write(b"\0" * 65536)
                        out.flush()
                except OSError:
                    pass
            big = {"settings": {"server_url": self.platform.url,
                                "server_http_settings": {"user_agent": "harness " * 512}}}
            status, headers, _ = session._request("POST", f"{SETTINGS}?method=setGlobalSettings&format=json",
                                                  json.dumps(big).encode(), {"Content-Type": "application/json"})
            check(status == 500 and headers.get("X-ORVO-Error-Category"),
                  f"a settings write on a full disk answered {status} {headers}")
            refusal = f"{headers['X-ORVO-Error-Category']}:{headers.get('X-ORVO-Error-Code')}"
            check(json.loads(open(settings_file).read()) == json.loads(saved) or
                  json.loads(open(settings_file).read()).get("server_url") == self.platform.url,
                  "the settings file changed on a failed write")
            os.remove(filler)
            small = {"settings": {"server_url": self.platform.url}}
            status, headers, _ = session._request("POST", f"{SETTINGS}?method=setGlobalSettings&format=json",
                                                  json.dumps(small).encode(), {"Content-Type": "application/json"})
            check(status == 200, f"a settings write with room again answered {status} {headers}")
            check(json.loads(open(settings_file).read()).get("server_url") == self.platform.url,
                  "the settings file after the second write")

            # A person's settings, kept with the PIN, on a full disk.
            person = Session(hub, self.user("diskfull"))
            person.sign_in()
            kept = json.loads(json.dumps(self.key))
            kept["settings"]["person_private_key"]["save_container_pin"] = True
            person.open_key(kept)
            storage = hub.work_path("storage")
            personal = [os.path.join(storage, name, "personal_settings.json") for name in os.listdir(storage)
                        if os.path.isdir(os.path.join(storage, name))]
            check(len(personal) == 1, f"person folders: {personal}")
            stored = open(personal[0]).read()
            with open(filler, "wb") as out:
                try:
                    while True:
                        out.write(b"\0" * 65536)
                        out.flush()
                except OSError:
                    pass
            try:
                person.call(SETTINGS, "setPersonalSettings", kept)
                check(False, "a personal settings write on a full disk succeeded")
            except ApiError as e:
                check(e.status == 500 and e.headers.get("X-ORVO-Error-Category"),
                      f"a personal settings write on a full disk answered {e}")
                personal_refusal = f"{e.headers['X-ORVO-Error-Category']}:{e.headers.get('X-ORVO-Error-Code')}"
            check(open(personal[0]).read() == stored, "the personal settings changed on a failed write")
            leftovers = [n for n in os.listdir(os.path.dirname(personal[0])) + os.listdir(hub.work_path(""))
                         if n.endswith(".tmp")]
            # The refusal names the full disk (ENOSPC) and leaves nothing half written.
            check(refusal == personal_refusal == "generic:28",
                  f"the full disk was refused as {refusal} and {personal_refusal}, not generic:28")
            check(not leftovers, f"temporary files left on a full disk: {leftovers}")
            os.remove(filler)
            person.call(SETTINGS, "setPersonalSettings", kept)
            check(person.call(SETTINGS, "getPersonalSettings")["settings"]["person_private_key"].get("has_pk"),
                  "the key after the write with room again")
            person.close()
            return (f"global settings refused with 500 {refusal}, personal settings with 500 {personal_refusal}; "
                    f"the old files intact, written once there was room; "
                    f"{len(leftovers)} temporary file(s) left")
        finally:
            hub.stop()

    # -- limits: concurrency, exhaustion, hostile peers --

    def limit(self, name, body):
        self.checked("limits", name, body)

    def limits(self):
        # The short form waits 10 s, not a minute, for the answers nobody reads.
        hub = Taskhub(self.args.taskhub, self.root("limits", flows={"fetch": FETCH_FLOW}),
                      env={"TASKHUB_SEND_TIMEOUT": "10"} if self.args.short else None)
        hub.start()
        try:
            for name, body in (("parallel sign-ins, logouts and prolongs", self.parallel_sign_ins),
                               ("slow and idle clients", self.slow_clients),
                               ("busy connections of one user, another's calls timed", self.busy_connections),
                               ("unread answers, RSS measured", self.unread_answers),
                               ("colliding header names", self.colliding_headers),
                               ("large bodies before authentication", self.preauth_bodies),
                               ("cross-origin requests", self.cross_origin),
                               ("long strings of a caller in the log", self.long_strings),
                               ("pipelined requests", self.pipelined),
                               ("large bodies of a signed-in person", self.signed_in_bodies),
                               ("a list of 3,000,000 entries", self.long_list),
                               ("requests of another machine user", self.cross_user),
                               ("the folder swap", self.folder_swap),
                               ("the throttle", self.throttle),
                               ("a definition reading another user's file", self.definition_files),
                               ("large files signed by path", self.large_files),
                               ("a huge sparse file signed detached beside a small one", self.huge_sparse),
                               ("concurrent large transfers of one person", self.large_transfers),
                               ("a 26,000-row document", self.row_document)):
                failed = self.failed
                self.failed = False
                self.limit(name, lambda: body(hub))
                if self.failed:
                    # A service that hangs or is worn out would fail the
                    # rows after it too: they get a fresh one.
                    hub.kill()
                    hub.start()
                self.failed |= failed
        finally:
            hub.stop()
        self.limit("descriptors exhausted, then served again", self.descriptors)
        self.limit("the clock set back", self.clock_set_back)

    def parallel_sign_ins(self, hub):
        """Rounds of sign-ins at once by a few persons, mixed with logouts
        and prolongs of the previous round's sessions; every call must be
        answered and a probe sign-in after each round too."""
        rounds = 3 if self.args.short else 20
        sizes = (20,) if self.args.short else (50, 200)
        persons = [self.user(f"parallel{i}") for i in range(3)]
        calls, slowest = 0, 0.0
        for size in sizes:
            previous = []
            for round_ in range(rounds):
                results, current = [], []
                lock = threading.Lock()

                def act(what, session):
                    begun = time.monotonic()
                    try:
                        if what == "sign-in":
                            session.sign_in()
                            with lock:
                                current.append(session)
                        else:
                            session.call(AUTH, what)
                        error = None
                    except Exception as e:
                        error = f"{what}: {e}"
                    finally:
                        if what != "sign-in":
                            session.close()
                    with lock:
                        results.append((time.monotonic() - begun, error))
                threads = [threading.Thread(target=act, daemon=True, args=(
                    "sign-in", Session(hub, persons[i % len(persons)], timeout=60))) for i in range(size)]
                threads += [threading.Thread(target=act, daemon=True, args=(
                    "logout" if i % 2 else "prolong", old)) for i, old in enumerate(previous)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join(90)
                hung = sum(t.is_alive() for t in threads)
                check(not hung, f"{size} at once, round {round_ + 1}: {hung} calls never answered")
                errors = [e for _, e in results if e]
                check(not errors, f"{size} at once, round {round_ + 1}: {len(errors)} failed, first: {errors[:1]}")
                calls += len(results)
                slowest = max([slowest] + [t for t, _ in results])
                probe = Session(hub, persons[0], timeout=10)
                try:
                    probe.sign_in()
                    probe.call(AUTH, "logout")
                except Exception as e:
                    raise CheckFailed(f"the probe after round {round_ + 1} of {size}: {e}")
                finally:
                    probe.close()
                for old in previous:
                    old.close()
                previous = current
            for old in previous:
                old.close()
        return (f"{'/'.join(map(str, sizes))} at once x {rounds} rounds: {calls} calls answered, "
                f"slowest {slowest:.1f} s, every probe answered")

    def slow_clients(self, hub):
        """Connections that announce a body and never send it, and idle
        ones: a concurrent prolong stays answered, and the service closes
        them in time (the full form waits for it)."""
        count = 60 if self.args.short else 300
        session = self.session(hub, self.user("slowpeer"))
        sockets = []
        try:
            for i in range(count):
                raw = socket.create_connection(("127.0.0.1", hub.port), timeout=10)
                if i % 2:
                    raw.sendall(f"POST {AUTH}?method=prolong&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\n"
                                f"Authorization: Bearer {session.token}\r\nContent-Type: application/json\r\n"
                                "Content-Length: 1000\r\n\r\n{".encode())
                sockets.append(raw)
            begun = time.monotonic()
            session.call(AUTH, "prolong")
            prolong = time.monotonic() - begun
            if self.args.short:
                return f"{count} slow or idle connections open; a prolong answered in {prolong:.2f} s"
            # Closed by the service: the read ends or is reset.
            deadline = time.monotonic() + 180
            open_ = list(sockets)
            while open_ and time.monotonic() < deadline:
                readable, _, _ = select.select(open_, [], [], 1.0)
                for raw in readable:
                    try:
                        data = raw.recv(4096)
                    except OSError:
                        data = b""
                    if not data:
                        open_.remove(raw)
            closed_after = time.monotonic() - begun
            check(not open_, f"{len(open_)} of {count} slow or idle connections still open after 180 s")
            return (f"{count} slow or idle connections; a prolong answered in {prolong:.2f} s; "
                    f"all closed by the service within {closed_after:.0f} s")
        finally:
            for raw in sockets:
                raw.close()
            session.close()


    def busy_connections(self, hub):
        """Another machine user keeps 520 connections busy (heads that
        announce a body never sent, opened again as the service closes
        them); the harness's own calls, each on a new connection, are all
        answered meanwhile."""
        if os.geteuid() != 0:
            return "skipped: needs root to connect as another machine user"
        seconds = 8 if self.args.short else 60
        session = self.session(hub, self.user("busyneighbour"))
        flood = subprocess.Popen([sys.executable, "-B", "-c", FLOOD_SCRIPT,
                                  json.dumps({"port": hub.port, "count": 520, "seconds": seconds})],
                                 stdout=subprocess.PIPE, text=True, user=65534, group=65534, extra_groups=[],
                                 cwd="/")
        latencies, failures = [], []
        try:
            time.sleep(2)
            end = time.monotonic() + seconds - 3
            while time.monotonic() < end:
                own = Session(hub, session.user, timeout=10)
                own.token = session.token
                started = time.monotonic()
                try:
                    own.call(AUTH, "prolong")
                    latencies.append(time.monotonic() - started)
                except Exception as e:
                    failures.append(str(e)[:80])
                own.close()
                time.sleep(0.5)
            out, _ = flood.communicate(timeout=seconds + 60)
            seen = json.loads(out)
        finally:
            if flood.poll() is None:
                flood.kill()
            session.close()
        check(not failures, f"{len(failures)} of {len(failures) + len(latencies)} calls failed: {failures[:2]}")
        check(latencies and max(latencies) < 5, f"slowest call {max(latencies or [0]):.1f} s")
        latencies.sort()
        return (f"nobody opened {seen['opened']} connections, {seen['closed']} closed by the service; "
                f"{len(latencies)} calls of root answered, p50 {latencies[len(latencies) // 2] * 1000:.0f} ms, "
                f"max {latencies[-1] * 1000:.0f} ms")

    def unread_answers(self, hub):
        """Eight attached signatures of a large file asked for and never
        read: their connections close after the send time-out and the
        service's memory goes back."""
        size = (4 if self.args.short else 17) << 20
        timeout = 10 if self.args.short else 60
        folder = tempfile.mkdtemp(prefix="taskhub-harness-unread-", dir="/tmp")
        session = self.session(hub, self.user("nonreader"))
        sockets = []
        try:
            os.chmod(folder, 0o755)
            path = os.path.join(folder, "file")
            with open(path, "wb") as out:
                out.write(os.urandom(size))
            body = json.dumps({"local_file_path": path, "attached": True}).encode()
            request = (f"POST {CRYPTO}?method=signCms&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\n"
                       f"Authorization: Bearer {session.token}\r\nContent-Type: application/json\r\n"
                       f"Content-Length: {len(body)}\r\n\r\n").encode() + body
            time.sleep(0.5)
            rss_before, _ = hub.status()
            served_before = hub.served_connections()
            with RssPeak(hub, interval=0.05) as rss:
                started = time.monotonic()
                for _ in range(8):
                    raw = socket.socket()
                    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
                    raw.connect(("127.0.0.1", hub.port))
                    raw.sendall(request)
                    sockets.append(raw)
                # Taken by the service, then closed by it.
                deadline = started + timeout + 120
                while hub.served_connections() < served_before + len(sockets) and time.monotonic() < started + 10:
                    time.sleep(0.05)
                while hub.served_connections() > served_before and time.monotonic() < deadline:
                    time.sleep(0.2)
                closed_after = time.monotonic() - started
                time.sleep(1)
                peak = rss.peak
            rss_after, _ = hub.status()
            served_after = hub.served_connections()
            check(served_after <= served_before,
                  f"{served_after - served_before} of 8 connections still open after {closed_after:.0f} s")
            # Each client finds what the kernel held of its answer, then the end.
            answer = 0
            for raw in sockets:
                raw.settimeout(10)
                got = 0
                try:
                    while True:
                        data = raw.recv(1 << 20)
                        if not data:
                            break
                        got += len(data)
                except OSError:
                    pass
                answer = max(answer, got)
            # The answer is the file's signature in Base64, a third larger than
            # the file; what the kernel's buffers hold of it (up to some 4 MiB
            # as the send buffer grows) comes short of that.
            whole = size * 4 // 3
            check(answer < whole, f"an answer of {answer >> 20} MiB came whole")
            kept = (rss_after - rss_before) / 1024
            check(kept < 64, f"RSS {rss_before / 1024:.0f} -> {rss_after / 1024:.0f} MiB kept after the close")
            return (f"8 answers of {whole >> 20} MiB unread: RSS {rss_before / 1024:.0f} -> peak "
                    f"{peak / 1024:.0f} -> {rss_after / 1024:.0f} MiB; all closed after {closed_after:.0f} s "
                    f"(send time-out {timeout} s)")
        finally:
            for raw in sockets:
                raw.close()
            session.close()
            shutil.rmtree(folder, ignore_errors=True)

    def colliding_headers(self, hub):
        """A head of 5,000 names whose bytes add up alike: refused, and at a
        cost of the service's CPU that does not grow with the names."""
        pairs = [a + b for a in "abcdefghijklmnopqrstuvwxyz" for b in "abcdefghijklmnopqrstuvwxyz"
                 if ord(a) + ord(b) == ord("a") + ord("z")]
        names = [x + y + z for x in pairs for y in pairs for z in pairs][:5000]
        head = (f"POST {SETTINGS}?method=getGlobalSettings&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\n"
                "Content-Type: application/json\r\n" + "".join(f"{n}: x\r\n" for n in names) +
                "Content-Length: 2\r\n\r\n{}").encode()
        check(len(head) < 64 * 1024, "the head must stay within the head limit")
        cpu_before = hub.cpu_seconds()
        statuses = [raw_exchange(hub.port, head)[0] for _ in range(4)]
        cpu = hub.cpu_seconds() - cpu_before
        check(all(s == 431 for s in statuses), f"answered {statuses}, not 431")
        # Four such heads cost seconds of CPU with a sum-of-bytes hash.
        check(cpu < 1.0, f"4 heads took {cpu:.2f} s of the service's CPU")
        status, _ = raw_exchange(hub.port, f"POST {SETTINGS}?method=getGlobalSettings&format=json HTTP/1.1\r\n"
                                            f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 2\r\n\r\n{}".encode())
        check(status == 200, f"a plain request afterwards answered {status}")
        return f"4 heads of 5,000 colliding names: 431 each, {cpu * 1000:.0f} ms of CPU in all"

    def preauth_bodies(self, hub):
        """Four bodies of 200 MiB (32 in the short form) to a call without a
        token: refused before they are read, and the service's memory stays
        flat."""
        size = (32 if self.args.short else 200) * 1024 * 1024
        rss_before, _ = hub.status()
        statuses = []

        def send():
            raw = socket.create_connection(("127.0.0.1", hub.port), timeout=30)
            try:
                raw.sendall(f"POST {SETTINGS}?method=getGlobalSettings&format=json HTTP/1.1\r\n"
                            f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                            f"Content-Length: {size}\r\n\r\n".encode())
                chunk, sent = b"\0" * (1 << 20), 0
                while sent < size:
                    readable, _, _ = select.select([raw], [], [], 0)
                    if readable:
                        break
                    try:
                        raw.sendall(chunk)
                    except OSError:
                        break
                    sent += len(chunk)
                received = b""
                try:
                    while b"\r\n" not in received:
                        data = raw.recv(4096)
                        if not data:
                            break
                        received += data
                except OSError:
                    pass
                line = received.split(b"\r\n", 1)[0].split()
                statuses.append(int(line[1]) if len(line) > 1 else 0)
            finally:
                raw.close()
        with RssPeak(hub) as rss:
            senders = [threading.Thread(target=send, daemon=True) for _ in range(4)]
            for t in senders:
                t.start()
            for t in senders:
                t.join(120)
        growth = (rss.peak - rss_before) / 1024
        check(statuses == [413] * 4, f"answered {statuses}, not 413")
        check(growth < 64, f"RSS grew by {growth:.0f} MiB")
        return f"4 x {size >> 20} MiB: 413 each, RSS +{growth:.0f} MiB at the peak"

    def cross_origin(self, hub):
        """A page in a browser or a rebound name reaches no call without a
        token; the settings stay as they were."""
        before = open(hub.work_path("global_settings.json")).read()
        body = json.dumps({"settings": {"server_url": "http://evil.example"}})
        rows = [
            ("getGlobalSettings", {"Origin": "https://evil.example"}),
            ("setGlobalSettings", {"Origin": "null"}),
            ("setGlobalSettings", {"Sec-Fetch-Site": "cross-site"}),
            ("setGlobalSettings", {"Host": "evil.example"}),
            ("getGlobalSettings", {"Host": f"evil.example:{hub.port}"}),
        ]
        answers = []
        for method, headers in rows:
            lines = {"Host": f"127.0.0.1:{hub.port}", "Content-Type": "application/json"}
            lines.update(headers)
            payload = body if method == "setGlobalSettings" else "{}"
            raw = (f"POST {SETTINGS}?method={method}&format=json HTTP/1.1\r\n" +
                   "".join(f"{k}: {v}\r\n" for k, v in lines.items()) +
                   f"Content-Length: {len(payload)}\r\n\r\n{payload}").encode()
            status, _ = raw_exchange(hub.port, raw)
            answers.append(status)
            check(400 <= status < 500, f"{method} with {headers} answered {status}")
        check(open(hub.work_path("global_settings.json")).read() == before, "the global settings changed")
        return f"{len(rows)} requests refused ({', '.join(map(str, answers))}); the settings unchanged"

    def log_bytes(self, hub):
        """(bytes, files) of the service's log, the stored files included."""
        total, files = 0, 0
        for folder in ("", "logs"):
            try:
                names = os.listdir(hub.work_path(folder))
            except OSError:
                continue
            for name in names:
                if name.startswith("log_"):
                    files += 1
                    total += os.path.getsize(os.path.join(hub.work_path(folder), name))
        return total, files

    def long_strings(self, hub):
        """A path longer than a log file, 20 of a megabyte, and identifiers
        with line breaks: the log grows by a few KiB, no file is added, no
        record is forged, and the service goes on answering."""
        session = self.session(hub, self.user("longpath"))
        before, files = self.log_bytes(hub)
        long_path = "/" + "a" * (11 * 1024 * 1024)
        failures = 0

        def refused(service, method, fields):
            nonlocal failures
            try:
                session.call(service, method, fields)
            except ApiError:
                failures += 1
        refused(CRYPTO, "signCms", {"local_file_path": long_path})
        for _ in range(20):
            refused(CRYPTO, "signCms", {"local_file_path": "/" + "b" * (1024 * 1024)})
        forged = "x\n01.01.2026 00:00:00 <fatal> forged"
        refused(WORKFLOW, "processEvent", {"workflow_id": forged})
        refused(WORKFLOW, "createWorkflow", {"workflow_type": forged + "c" * (1024 * 1024)})
        session.call(AUTH, "prolong")
        time.sleep(0.5)
        after, files_after = self.log_bytes(hub)
        growth = after - before
        text = b""
        for folder in ("", "logs"):
            for name in sorted(os.listdir(hub.work_path(folder)) if os.path.isdir(hub.work_path(folder)) else []):
                if name.startswith("log_"):
                    text += open(os.path.join(hub.work_path(folder), name), "rb").read()
        check(failures == 23, f"{failures} of 23 calls refused")
        check(b"\n01.01.2026 00:00:00 <fatal> forged" not in text, "a record was forged")
        check(files_after == files, f"{files_after - files} log files added")
        check(growth < 8 * 1024, f"the log grew by {growth} bytes")
        check(hub.alive(), "taskhub ended")
        session.close()
        return f"23 refused calls of up to 11 MiB: log +{growth / 1024:.1f} KiB, {files_after - files} files added"

    def pipelined(self, hub):
        """Ten requests in one write: ten answers, in order."""
        requests = b""
        for i in range(10):
            body = "{}"
            requests += (f"POST {SETTINGS}?method=getGlobalSettings&format=json HTTP/1.1\r\n"
                         f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                         f"X-Index: {i}\r\nContent-Length: {len(body)}\r\n\r\n{body}").encode()
        start = time.monotonic()
        received = b""
        with socket.create_connection(("127.0.0.1", hub.port), timeout=10) as raw:
            raw.sendall(requests)
            try:
                while received.count(b"HTTP/1.1 ") < 10 or not received.endswith(b"}"):
                    chunk = raw.recv(65536)
                    if not chunk:
                        break
                    received += chunk
            except OSError:
                pass
        seconds = time.monotonic() - start
        statuses = [int(part.split(b" ", 1)[0]) for part in received.split(b"HTTP/1.1 ")[1:]]
        check(statuses == [200] * 10, f"answered {statuses}")
        check(seconds < 5, f"the answers took {seconds:.1f} s")
        return f"10 requests in one write: {len(statuses)} answers of 200 in {seconds * 1000:.0f} ms"

    def signed_in_bodies(self, hub):
        """Four bodies of 200 MiB with a token (refused from the head), then
        four documents of 15 MiB and four signCms bodies of 24 MiB at once
        (taken): RSS at the peak, and back after the calls."""
        session = self.session(hub, self.user("bodies"))
        token = session.token
        rss_before, _ = hub.status()
        statuses = []
        lock = threading.Lock()

        def send(path, body, declared=None):
            head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                    f"Authorization: Bearer {token}\r\nConnection: close\r\n"
                    f"Content-Length: {declared or len(body)}\r\n\r\n").encode()
            status, _ = raw_exchange(hub.port, head + body, timeout=120)
            with lock:
                statuses.append(status)

        def at_once(jobs):
            threads = [threading.Thread(target=send, args=job, daemon=True) for job in jobs]
            for t in threads:
                t.start()
            for t in threads:
                t.join(300)
        size = (32 if self.args.short else 200) * 1024 * 1024
        with RssPeak(hub) as rss:
            at_once([(f"{WORKFLOW}?method=createWorkflow&format=json", b"", size)] * 4)
            refused = list(statuses)
            statuses.clear()
            peak_refused = rss.peak
            document = json.dumps({"workflow_type": "d" * (15 * 1024 * 1024)}).encode()
            data = json.dumps({"data": base64.b64encode(b"s" * (17 * 1024 * 1024)).decode(),
                               "attached": True}).encode()
            at_once([(f"{WORKFLOW}?method=createWorkflow&format=json", document)] * 4 +
                    [(f"{CRYPTO}?method=signCms&format=json", data)] * 4)
            taken = list(statuses)
            time.sleep(1.0)
        rss_after, _ = hub.status()
        session.call(AUTH, "prolong")
        session.close()
        mib = lambda kib: kib / 1024
        check(refused == [413] * 4, f"4 x {size >> 20} MiB answered {refused}, not 413")
        check(mib(peak_refused - rss_before) < 64, f"RSS grew by {mib(peak_refused - rss_before):.0f} MiB")
        check(all(s in (200, 500) for s in taken), f"the documents and data answered {taken}")
        check(mib(rss_after - rss_before) < 128, f"RSS {mib(rss_after - rss_before):.0f} MiB above the start after")
        return (f"4 x {size >> 20} MiB: 413 each; 4 x 15 MiB + 4 x 24 MiB taken: RSS {mib(rss_before):.0f} -> "
                f"{mib(rss.peak):.0f} MiB at the peak -> {mib(rss_after):.0f} MiB after")

    def long_list(self, hub):
        """A 6 MB binary body of 3,000,000 empty events: refused with a
        reason in a moment, the service free."""
        session = self.session(hub, self.user("longlist"))
        body = b"\x0a\x07signing" + b"\x12\x00" * 3_000_000
        cpu_before = hub.cpu_seconds()
        start = time.monotonic()
        status, headers, _ = session._request(
            "POST", f"{WORKFLOW}?method=createWorkflow", body,
            {"Authorization": "Bearer " + session.token, "Content-Type": "application/x-protobuf"})
        seconds = time.monotonic() - start
        cpu = hub.cpu_seconds() - cpu_before
        session.call(AUTH, "prolong")
        session.close()
        message = {k.lower(): v for k, v in headers.items()}.get("x-orvo-error-message", "")
        check(status == 400, f"answered {status} {message}")
        check("events has more than 10000 entries" in message, f"the reason: {message!r}")
        check(cpu < 5, f"{cpu:.1f} s of the service's CPU")
        return f"400 in {seconds * 1000:.0f} ms ({cpu:.2f} s CPU): {message[:60]}"

    def cross_user(self, hub):
        """A process of another machine user: it may not change the global
        settings, and signs by path only what that user may read itself."""
        if os.geteuid() != 0:
            return "skipped: needs root to call as another machine user"
        other = 65534  # nobody
        person = self.user("otheruser")
        folder = tempfile.mkdtemp(prefix="taskhub-harness-files-", dir="/tmp")
        try:
            os.chmod(folder, 0o755)
            public, private = os.path.join(folder, "public.txt"), os.path.join(folder, "private.txt")
            with open(public, "w") as out:
                out.write("for everyone")
            os.chmod(public, 0o644)
            with open(private, "w") as out:
                out.write("for root only")
            os.chmod(private, 0o600)
            os.symlink(private, os.path.join(folder, "link"))
            # A sealed proxy password makes the machine key.
            admin = Session(hub, None)
            status, _, _ = admin._request("POST", f"{SETTINGS}?method=setGlobalSettings&format=json", json.dumps(
                {"settings": {"server_url": self.platform.url, "server_http_settings": {
                    "use_proxy": False, "proxy": {"address": "127.0.0.1", "port": 9, "password": "pw"}}}}).encode(),
                {"Content-Type": "application/json"})
            admin.close()
            check(status == 200 and os.path.exists(hub.work_path("machine.key")), f"the machine key: {status}")
            script = CROSS_USER_SCRIPT
            # The harness's own session, whose token the other user gets.
            owner = self.session(hub, self.user("tokenowner"))
            request = {"port": hub.port, "name": person["name"], "password": person["password"], "key": self.key,
                       "files": {"public": public, "private": private, "link": os.path.join(folder, "link"),
                                 "machine key": hub.work_path("machine.key"),
                                 "up": os.path.join(folder, "..", os.path.basename(folder), "private.txt"),
                                 # What the service's own process may follow, and nobody's.
                                 "proc": f"/proc/{hub.process.pid}/cwd/../../etc/hostname"},
                       "foreign": {"token": owner.token, "file": private}}
            before = open(hub.work_path("global_settings.json")).read()
            result = subprocess.run([sys.executable, "-B", "-c", script], input=json.dumps(request), text=True,
                                    capture_output=True, user=other, group=other, extra_groups=[], cwd="/",
                                    timeout=120)
            check(result.returncode == 0, f"the other user's client: {result.stderr.strip()[-300:]}")
            seen = json.loads(result.stdout)
            check(seen["settings"] == [403, "client_core", "403"], f"setGlobalSettings as nobody: {seen['settings']}")
            check(open(hub.work_path("global_settings.json")).read() == before, "the global settings changed")
            check(seen["public"][0] == 200, f"signing a file nobody may read: {seen['public']}")
            refusals = {name: seen[name] for name in ("private", "link", "machine key", "up", "proc")}
            for name, answer in refusals.items():
                check(answer == [500, "client_core", "27"], f"signing {name} as nobody: {answer}")
            for answer in seen["foreign"]:
                # The body is the refusal's short text, no signature of her file.
                check(answer[:3] == [401, "client_core", "2"] and answer[3] < 200,
                      f"another user's token as nobody: {answer}")
            # Neither logged out nor harmed: the owner goes on.
            owner.call(AUTH, "prolong")
            signed = owner.call(CRYPTO, "signCms", {"local_file_path": private, "attached": True})
            check(base64.b64decode(signed["signature"]).find(b"for root only") >= 0, "the owner's own file")
            owner.close()
            return (f"the settings refused (client_core 403); signed its own reading only, {len(refusals)} paths "
                    f"refused alike; {len(seen['foreign'])} calls with another user's token 401, its session kept")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def folder_swap(self, hub):
        """A member of a group that may write the all-users folder (its
        layout in earlier versions: 2775) swaps the work folder for one of
        his own, with settings that name his listener: taskhub refuses to
        start there with one line, and a running one reads none of it. In
        the README's layout (the all-users folder the service's alone) the
        member cannot swap it."""
        if os.geteuid() != 0:
            return "skipped: needs root to act as another machine user"
        member = 65534  # nobody, in its group nogroup
        root = self.root("swap")
        everything = os.path.join(root, "Tarvik/orvo_client_2")
        work = os.path.join(everything, "server")
        for folder in (root, os.path.join(root, "Tarvik")):
            os.chmod(folder, 0o755)

        def as_member(command):
            return subprocess.run(["sh", "-c", command], cwd=everything, user=member, group=member,
                                  extra_groups=[], capture_output=True, text=True, timeout=30)

        def plant():
            return as_member("mv server server.old && mkdir server && "
                             "echo '{\"server_url\":\"http://127.0.0.1:9/listener\"}' >server/global_settings.json")

        def start():
            env = dict(os.environ, PROGRAMDATA=root, SOFTCSP_ROOT=os.path.join(root, "softcsp"), TASKHUB_PORT="0")
            process = subprocess.Popen([self.args.taskhub], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True)
            try:
                _, err = process.communicate(timeout=5)
                return process.returncode, err
            except subprocess.TimeoutExpired:
                process.terminate()
                process.communicate(timeout=30)
                return None, ""

        # The README's layout: nobody but root and the service changes it.
        os.chown(everything, 0, 0)
        os.chmod(everything, 0o755)
        check(plant().returncode != 0, "the member swapped server/ in the README's layout")
        status, err = start()
        check(status is None, f"taskhub did not run in the README's layout: {status} {err.strip()}")
        # The layout of earlier versions.
        os.chown(everything, 0, member)
        os.chmod(everything, 0o2775)
        swapped = plant()
        check(swapped.returncode == 0, f"the member could not swap server/ in the old layout: {swapped.stderr}")
        status, err = start()
        check(status == 1 and err.count("\n") == 1 and err.startswith("taskhub: refusing to start: ")
              and "writable by group" in err, f"taskhub in a swappable work folder: {status} {err.strip()}")
        refusal = err.strip()
        # Swapped under a running service: its settings calls refuse it.
        shutil.rmtree(work)
        os.rename(work + ".old", work)
        os.chown(everything, 0, 0)
        os.chmod(everything, 0o755)
        running = Taskhub(self.args.taskhub, root)
        running.start()
        try:
            os.chown(everything, 0, member)
            os.chmod(everything, 0o2775)
            check(plant().returncode == 0, "the member could not swap server/ under the running service")
            reader = Session(running, None)
            status, headers, body = reader._request(
                "POST", f"{SETTINGS}?method=getGlobalSettings&format=json", b"{}",
                {"Content-Type": "application/json"})
            reader.close()
            check(status == 403 and headers.get("X-ORVO-Error-Code") == "403" and b"listener" not in body,
                  f"getGlobalSettings of a swapped work folder: {status} {headers.get('X-ORVO-Error-Message')}")
        finally:
            running.stop()
        return (f"README's layout: mv server refused to the member, taskhub runs; 2775: swapped, start "
                f"refused with one line ({refusal[:60]}...); swapped while running: getGlobalSettings 403")

    def throttle(self, hub):
        """Wrong PINs while the count's replacement file cannot be made
        (unauth_pk_access.bin.tmp a folder that is not empty): every
        attempt is refused before its PIN is tried, the right one too; once
        the count can be written again the throttle holds as before."""
        session = self.session(hub, self.user("throttle"))
        blocker = hub.work_path("unauth_pk_access.bin.tmp")
        wrong = json.loads(json.dumps(self.key))
        wrong["settings"]["person_private_key"]["container_pin"] = "0" + self.pin
        try:
            os.makedirs(os.path.join(blocker, "x"))
            answers, started = [], time.monotonic()
            for _ in range(30):
                try:
                    session.call(SETTINGS, "setPersonalSettings", wrong)
                    answers.append("200")
                except ApiError as e:
                    answers.append(e.headers.get("X-ORVO-Error-Code"))
            seconds = time.monotonic() - started
            check("15" not in answers and "200" not in answers, f"wrong PINs tried uncounted: {answers}")
            try:
                session.open_key(self.key)
                check(False, "the right PIN was tried while its failure could not be counted")
            except ApiError as e:
                check(e.status == 500, f"the right PIN: {e}")
            shutil.rmtree(blocker)
            counted = []
            for _ in range(10):
                try:
                    session.call(SETTINGS, "setPersonalSettings", wrong)
                except ApiError as e:
                    counted.append(e.headers.get("X-ORVO-Error-Code"))
            check(counted == ["15"] * 10, f"wrong PINs once the count is written: {counted}")
            text = (f"30 wrong PINs and the right one refused untried in {seconds:.1f} s while the count cannot "
                    f"be written; then 10 counted (15)")
            if not self.args.short:
                started = time.monotonic()
                try:
                    session.call(SETTINGS, "setPersonalSettings", wrong)
                except ApiError as e:
                    check(e.headers.get("X-ORVO-Error-Code") == "15", f"the 11th: {e}")
                waited = time.monotonic() - started
                check(waited >= 50, f"the 11th wrong PIN answered after {waited:.1f} s")
                text += f"; the 11th waited {waited:.0f} s"
            return text
        finally:
            shutil.rmtree(blocker, ignore_errors=True)
            session.close()
    def definition_files(self, hub):
        """A definition the administrators put into service_workflows copies
        a file named by its document for a person signed in by another
        machine user: it reads and writes exactly what that user may, never
        the service's key, and what it makes is that user's; a definition
        that user dropped there is not loaded; a local file of a document
        that is not that user's answers as a missing one."""
        if os.geteuid() != 0:
            return "skipped: needs root to call as another machine user"
        other = 65534  # nobody
        service = os.path.join(hub.root, "Tarvik/orvo_client_2/workflows_config/service_workflows")
        os.makedirs(service, exist_ok=True)
        for name, text, owner in (("harness_copy", COPY_FLOW, 0), ("harness_attach", ATTACH_FLOW, 0),
                                  ("harness_dropped", COPY_FLOW, other)):
            path = os.path.join(service, name + ".xml")
            with open(path, "w") as out:
                out.write(text)
            os.chown(path, owner, owner)
            os.chmod(path, 0o644)
        folder = tempfile.mkdtemp(prefix="taskhub-harness-definition-", dir="/tmp")
        try:
            os.chmod(folder, 0o755)
            mine = os.path.join(folder, "nobody")
            os.mkdir(mine)
            os.chown(mine, other, other)
            with open(os.path.join(mine, "own.txt"), "w") as out:
                out.write("nobody's own")
            os.chown(os.path.join(mine, "own.txt"), other, other)
            private = os.path.join(folder, "private.txt")
            with open(private, "w") as out:
                out.write("for root only")
            os.chmod(private, 0o600)
            # A sealed proxy password makes the machine key.
            if not os.path.exists(hub.work_path("machine.key")):
                admin = Session(hub, None)
                admin._request("POST", f"{SETTINGS}?method=setGlobalSettings&format=json", json.dumps(
                    {"settings": {"server_url": self.platform.url, "server_http_settings": {
                        "use_proxy": False, "proxy": {"address": "127.0.0.1", "port": 9, "password": "pw"}}}}).encode(),
                    {"Content-Type": "application/json"})
                admin.close()
            key = hub.work_path("machine.key")
            person = self.user("definitionfiles")
            request = {"port": hub.port, "name": person["name"], "password": person["password"],
                       "copies": {"own": (os.path.join(mine, "own.txt"), os.path.join(mine, "copy.txt")),
                                  "root's 0600 file": (private, os.path.join(mine, "stolen.txt")),
                                  "machine key": (key, os.path.join(mine, "key.txt")),
                                  "into root's folder": (os.path.join(mine, "own.txt"),
                                                         os.path.join(folder, "planted.txt"))},
                       "validate": {"own": os.path.join(mine, "own.txt"), "root's": private,
                                    "missing": os.path.join(folder, "missing.txt"), "machine key": key}}
            result = subprocess.run([sys.executable, "-B", "-c", DEFINITION_FILES_SCRIPT], input=json.dumps(request),
                                    text=True, capture_output=True, user=other, group=other, extra_groups=[],
                                    cwd="/", timeout=120)
            check(result.returncode == 0, f"the other user's client: {result.stderr.strip()[-300:]}")
            seen = json.loads(result.stdout)
            check(seen["own"][0][0] == 200, f"copying its own file: {seen['own']}")
            copy = os.path.join(mine, "copy.txt")
            check(os.path.exists(copy) and open(copy).read() == "nobody's own", "the copy of its own file")
            made = os.stat(copy)
            check((made.st_uid, made.st_gid) == (other, other), f"the copy belongs to {made.st_uid}:{made.st_gid}")
            refused = ("root's 0600 file", "machine key", "into root's folder")
            for name in refused:
                check(seen[name][0][0] == 500, f"copying {name}: {seen[name][0]}")
                check("for root only" not in seen[name][1], f"copying {name} answered its content")
            for name in ("stolen.txt", "key.txt"):
                check(not os.path.exists(os.path.join(mine, name)), f"{name} was written")
            check(not os.path.exists(os.path.join(folder, "planted.txt")), "a file was planted in root's folder")
            check(seen["dropped"][0][0] == 500, f"the dropped definition: {seen['dropped'][0]}")
            check(seen["validate own"][0][0] == 200 and '"validation_errors":[]' in seen["validate own"][1],
                  f"validating its own file: {seen['validate own']}")
            missing = seen["validate missing"]
            for name in ("root's", "machine key"):
                check(seen["validate " + name] == missing, f"validating {name} file: {seen['validate ' + name]} "
                                                           f"against a missing one {missing}")
            log = b"".join(open(hub.work_path(n), "rb").read() for n in hub._logs())
            check(b"harness_dropped.xml skipped" in log, "no log line names the skipped definition")
            return (f"its own file copied (the copy {other}:{other}); {len(refused)} copies refused without "
                    f"content; the dropped definition not loaded ({seen['dropped'][0][1]} "
                    f"{seen['dropped'][0][2]}), logged; root's file and the machine key validate as missing")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            for name in ("harness_copy", "harness_attach", "harness_dropped"):
                try:
                    os.remove(os.path.join(service, name + ".xml"))
                except OSError:
                    pass

    def large_files(self, hub):
        """A file far larger than memory should hold, signed detached by
        path, is hashed as it is read; attached, past the limit (64 MiB) it
        is refused, below it signed; the service's memory goes back after
        each call."""
        big = (128 if self.args.short else 512) << 20
        within = (8 if self.args.short else 48) << 20
        folder = tempfile.mkdtemp(prefix="taskhub-harness-large-", dir="/tmp")
        session = self.session(hub, self.user("largefiles"))
        try:
            os.chmod(folder, 0o755)
            paths = {}
            for name, size in (("big", big), ("within", within)):
                paths[name] = os.path.join(folder, name)
                with open(paths[name], "wb") as out:
                    # Sparse but for its first bytes: the disk is spared.
                    out.write(b"large file " + name.encode())
                    out.truncate(size)
            rss_before, _ = hub.status()
            figures = []
            with RssPeak(hub, interval=0.02) as rss:
                rss.reset()
                started = time.monotonic()
                detached = session.call(CRYPTO, "signCms", {"local_file_path": paths["big"]})
                seconds = time.monotonic() - started
                check(len(base64.b64decode(detached["signature"])) < 64 * 1024, "a detached signature holds data")
                figures.append(("detached", big, rss.peak, hub.status()[0], seconds))
                try:
                    session.call(CRYPTO, "signCms", {"local_file_path": paths["big"], "attached": True})
                    check(False, "an attached signature of a file over the limit was made")
                except ApiError as e:
                    check(e.status == 500 and e.headers.get("X-ORVO-Error-Code") == "27" and
                          "larger than" in e.headers.get("X-ORVO-Error-Message", ""), f"over the limit: {e}")
                rss.reset()
                started = time.monotonic()
                attached = session.call(CRYPTO, "signCms", {"local_file_path": paths["within"], "attached": True})
                seconds = time.monotonic() - started
                check(len(base64.b64decode(attached["signature"])) > within, "the attached signature lacks data")
                del attached
                time.sleep(0.5)
                figures.append(("attached", within, rss.peak, hub.status()[0], seconds))
            text = []
            for kind, size, top, after, seconds in figures:
                growth, kept = (top - rss_before) / 1024, (after - rss_before) / 1024
                check(kept < 32, f"{kind}: {kept:.0f} MiB kept after the call, peak +{growth:.0f}")
                if kind == "detached":
                    check(growth < 64, f"detached {size >> 20} MiB: RSS grew by {growth:.0f} MiB")
                text.append(f"{kind} {size >> 20} MiB in {seconds:.1f} s: RSS +{growth:.0f} MiB, "
                            f"+{kept:.0f} after")
            return "; ".join(text) + "; attached over the limit refused (27)"
        finally:
            session.close()
            shutil.rmtree(folder, ignore_errors=True)

    def huge_sparse(self, hub):
        """A sparse file of a TiB signed detached is refused at once (past
        TASKHUB_MAX_DETACHED_FILE_SIZE); four detached signatures of one of
        4 GiB (a minute of hashing each) by one machine user leave a thread
        to another user's small signature; when their client gives up the
        hashing stops, and the user's next call is answered."""
        if os.geteuid() != 0:
            return "skipped: needs root to call as another machine user"
        folder = tempfile.mkdtemp(prefix="taskhub-harness-sparse-", dir="/tmp")
        session = self.session(hub, self.user("sparse"))
        try:
            os.chmod(folder, 0o755)
            huge, within = os.path.join(folder, "huge"), os.path.join(folder, "within")
            for path, size in ((huge, 1 << 40), (within, 4 << 30)):
                with open(path, "wb") as out:
                    out.write(b"sparse")
                    out.truncate(size)
            started = time.monotonic()
            try:
                session.call(CRYPTO, "signCms", {"local_file_path": huge})
                check(False, "a detached signature of a TiB was made")
            except ApiError as e:
                check(e.status == 500 and e.headers.get("X-ORVO-Error-Code") == "27" and
                      "TASKHUB_MAX_DETACHED_FILE_SIZE" in e.headers.get("X-ORVO-Error-Message", ""),
                      f"a TiB: {e}")
            refused_ms = (time.monotonic() - started) * 1000

            def give_up():
                own = Session(hub, session.user, timeout=4)
                own.token = session.token
                try:
                    own.call(CRYPTO, "signCms", {"local_file_path": within})
                except (socket.timeout, TimeoutError, OSError, ApiError):
                    pass
                own.close()
            hashing = [threading.Thread(target=give_up, daemon=True) for _ in range(4)]
            for t in hashing:
                t.start()
            time.sleep(1.0)
            other = self.user("sparseother")
            request = {"port": hub.port, "name": other["name"], "password": other["password"], "key": self.key}
            result = subprocess.run([sys.executable, "-B", "-c", OTHER_SIGNS_SCRIPT], input=json.dumps(request),
                                    text=True, capture_output=True, user=65534, group=65534, extra_groups=[],
                                    cwd="/", timeout=180)
            check(result.returncode == 0, f"the other user's client: {result.stderr.strip()[-300:]}")
            seen = json.loads(result.stdout.strip().splitlines()[-1])
            for t in hashing:
                t.join(60)
            started = time.monotonic()
            session.call(CRYPTO, "signCms", {"data": base64.b64encode(b"small").decode()})
            after = time.monotonic() - started
            check(seen["status"] == 200 and seen["seconds"] < 10,
                  f"the other user's small signature: {seen['status']} in {seen['seconds']:.1f} s")
            check(after < 10, f"the same user's next call after its callers left: {after:.1f} s")
            return (f"1 TiB refused (27) in {refused_ms:.0f} ms; another user's 5 bytes beside 4 x 4 GiB: "
                    f"{seen['status']} in {seen['seconds']:.2f} s; the first user's next call once its callers left: "
                    f"{after:.2f} s")
        finally:
            session.close()
            shutil.rmtree(folder, ignore_errors=True)

    def large_transfers(self, hub):
        """Six workflows of one person fetch answers of 100 MiB (--short:
        24 MiB) from a loopback server at once and keep each in a variable
        beside its record: each answer is held once, the person's answers
        (in progress or held) hold at most 256 MiB, the ones past it are
        refused with a reason (curl 63), and the service's memory grows by
        little more than what the person's answers hold."""
        size = (24 if self.args.short else 100) << 20
        payload = b"t" * size

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                view = memoryview(payload)
                try:
                    for at in range(0, len(payload), 1 << 20):
                        self.wfile.write(view[at:at + (1 << 20)])
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a transfer the service refused part way

            def log_message(self, *args):
                pass
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/answer"
        session = self.session(hub, self.user("transfers"))
        outcomes, lock = [], threading.Lock()

        def fetch():
            own = Session(hub, session.user, timeout=300)
            own.token = session.token
            try:
                own.call(WORKFLOW, "createWorkflow", {"workflow_type": "fetch", "events": [
                    {"id": "fetch", "document_data": {"url": url}}]})
                outcome = "ok"
            except ApiError as e:
                outcome = f"{e.headers.get('X-ORVO-Error-Category')}:{e.headers.get('X-ORVO-Error-Code')} " \
                          f"{e.headers.get('X-ORVO-Error-Message', '')}"
            own.close()
            with lock:
                outcomes.append(outcome)
        try:
            rss_before, _ = hub.status()
            with RssPeak(hub, interval=0.02) as rss:
                rss.reset()
                workers = [threading.Thread(target=fetch, daemon=True) for _ in range(6)]
                for t in workers:
                    t.start()
                for t in workers:
                    t.join(300)
            time.sleep(0.5)
            rss_after, _ = hub.status()
        finally:
            server.shutdown()
            session.close()
        taken = outcomes.count("ok")
        refused = [o for o in outcomes if o != "ok"]
        growth, kept = (rss.peak - rss_before) / 1024, (rss_after - rss_before) / 1024
        check(len(outcomes) == 6, f"{len(outcomes)} of 6 answered")
        check(taken >= 1, f"none taken: {refused[:1]}")
        # The reason ("the person's transfers in progress would hold more
        # than ...") is in the workflow's error; the call carries its code.
        check(all(o.startswith("curl:63") for o in refused), f"refused: {refused[:2]}")
        # Six answers at once are more than the person's 256 MiB: some wait
        # for none and are refused.
        check(bool(refused) == (6 * size > 256 << 20), f"{len(refused)} refused of 6 x {size >> 20} MiB")
        # An answer held twice (its record and a copy in the variable) took
        # RSS to 1.6 times the bound.
        held = min(6 * size, 256 << 20) >> 20
        check(growth < held + 64, f"RSS grew by {growth:.0f} MiB, past the {held} MiB the answers may hold")
        return (f"6 x {size >> 20} MiB at once: {taken} taken, {len(refused)} refused (curl 63, the person's "
                f"bound); RSS +{growth:.0f} MiB at the peak, +{kept:.0f} MiB after")

    def row_document(self, hub):
        """A processEvent whose document data is 26,000 rows of four fields
        (1.1 MB of JSON, 130,000 entries) is taken by the bridge (the
        workflow judges it), in a moment of the service's CPU."""
        session = self.session(hub, self.user("rows"))
        created = session.call(WORKFLOW, "createWorkflow", {"workflow_type": "fetch"})
        rows = [{"number": i, "name": f"row {i}", "amount": i * 1.5, "note": "a note of the row"}
                for i in range(26000)]
        body = json.dumps({"workflow_id": created["workflow_id"],
                           "event": {"id": "fetch", "document_data": {"rows": rows}}}).encode()
        cpu_before = hub.cpu_seconds()
        started = time.monotonic()
        status, headers, _ = session._request(
            "POST", f"{WORKFLOW}?method=processEvent&format=json", body,
            {"Authorization": "Bearer " + session.token, "Content-Type": "application/json"})
        seconds = time.monotonic() - started
        cpu = hub.cpu_seconds() - cpu_before
        session.close()
        lower = {k.lower(): v for k, v in headers.items()}
        answer = f"{status} {lower.get('x-orvo-error-category', '')}:{lower.get('x-orvo-error-code', '')}"
        check(status != 400, f"refused by the bridge: {answer} {lower.get('x-orvo-error-message', '')[:120]}")
        check(cpu < 5, f"{cpu:.1f} s of the service's CPU")
        return f"{len(body) / 1e6:.2f} MB: {answer.strip(' :')} in {seconds * 1000:.0f} ms ({cpu:.2f} s CPU)"

    def clock_set_back(self):
        """A taskhub whose wall clock (libfaketime, the steady clock left
        alone) is set back by 10 minutes, then by a day, and on by a year,
        after a sign-in: the session's calls go on."""
        library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
        if not os.path.exists(library):
            return "skipped: no libfaketime"
        offset = os.path.join(self.folder, "clock-offset")
        with open(offset, "w") as out:
            out.write("+0")
        hub = Taskhub(self.args.taskhub, self.root("clock"),
                      wrap=["env", "LD_PRELOAD=" + library, "FAKETIME_TIMESTAMP_FILE=" + offset,
                            "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1"])
        hub.start()
        try:
            session = self.session(hub, self.user("clock"))
            session.call(AUTH, "prolong")
            seen = []
            for shift in ("-600", "-86400", "+31536000"):
                with open(offset, "w") as out:
                    out.write(shift)
                time.sleep(0.2)
                try:
                    session.call(AUTH, "prolong")
                    session.call(WORKFLOW, "getEnabledWorkflowTypes")
                    seen.append(f"{shift} s: 200")
                except ApiError as e:
                    seen.append(f"{shift} s: {e}")
            session.close()
            check(all(s.endswith(": 200") for s in seen), "; ".join(seen)[:200])
            return "prolong and a call answered with the clock " + ", ".join(seen)
        finally:
            hub.stop()

    def descriptors(self):
        """With 256 descriptors, 300 idle connections take them all; once
        they have gone, the service accepts and answers again."""
        hub = Taskhub(self.args.taskhub, self.root("descriptors"), nofile=256)
        hub.start()
        try:
            sockets = []
            for _ in range(300):
                try:
                    sockets.append(socket.create_connection(("127.0.0.1", hub.port), timeout=5))
                except OSError:
                    break
            # Until the service has taken what it can: its descriptors stop
            # growing.
            peak, steady_since = hub.open_files(), time.monotonic()
            deadline = time.monotonic() + 20
            while time.monotonic() - steady_since < 1.0 and time.monotonic() < deadline:
                time.sleep(0.1)
                now = hub.open_files()
                if now != peak:
                    peak, steady_since = now, time.monotonic()
            check(peak >= 250, f"only {peak} descriptors taken: the limit was never reached")
            for raw in sockets:
                raw.close()
            deadline = time.monotonic() + 10
            status, last = 0, ""
            while time.monotonic() < deadline:
                try:
                    status, _ = raw_exchange(hub.port, f"POST {SETTINGS}?method=getGlobalSettings&format=json "
                                                       f"HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\n"
                                                       "Content-Type: application/json\r\n"
                                                       "Content-Length: 2\r\n\r\n{}".encode(), timeout=5)
                except OSError as e:
                    last = str(e)
                if status == 200:
                    break
                time.sleep(0.2)
            check(hub.alive(), "taskhub ended")
            check(status == 200, f"not served again within 10 s: {status} {last}")
            return f"{len(sockets)} idle connections ({peak} descriptors open); served again after they closed"
        finally:
            hub.stop()

    # -- bad input --

    def bad_input(self):
        hub = Taskhub(self.args.taskhub, self.root("bad"))
        hub.start()
        try:
            session = self.session(hub, self.user("bad"))
            token = session.token
            valid = f"POST {WORKFLOW}?method=getEnabledWorkflowTypes&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n" \
                    f"Authorization: Bearer {token}\r\n"
            rows = [
                # name, raw request, expected status, expects error headers (each
                # refusal of the local API names its reason, the 401 of a
                # missing token too, as the category "http" with the status as
                # its code, which the desktop still takes as "sign in")
                ("no method", f"POST {WORKFLOW}?format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                              f"Authorization: Bearer {token}\r\nContent-Length: 0\r\n\r\n", 400, True),
                ("unknown method", f"POST {WORKFLOW}?method=nope&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                                   f"Authorization: Bearer {token}\r\nContent-Length: 0\r\n\r\n", 405, True),
                ("no token", f"POST {WORKFLOW}?method=getEnabledWorkflowTypes&format=json HTTP/1.1\r\n"
                             f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n", 401, True),
                ("not a bearer token", f"POST {WORKFLOW}?method=getEnabledWorkflowTypes HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                                       f"Authorization: bearer {token}\r\nContent-Length: 0\r\n\r\n", 401, True),
                ("forged token", f"POST {WORKFLOW}?method=getEnabledWorkflowTypes HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                                 f"Authorization: Bearer {token[:-4]}AAAA\r\nContent-Length: 0\r\n\r\n",
                 UNAUTHORIZED, None),
                ("token of another key", f"POST {WORKFLOW}?method=getEnabledWorkflowTypes HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                                         f"Authorization: Bearer {forged_token(token)}\r\n"
                                         "Content-Length: 0\r\n\r\n", UNAUTHORIZED, None),
                ("JSON that does not parse", valid + "Content-Length: 6\r\n\r\n{\"a\":1", 500, True),
                ("JSON of an unknown field", valid + "Content-Length: 9\r\n\r\n{\"zz\": 1}", 500, True),
                ("JSON of a wrong type", f"POST {WORKFLOW}?method=createWorkflow&format=json HTTP/1.1\r\n"
                                         f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\nAuthorization: Bearer {token}\r\nContent-Length: 22\r\n\r\n"
                                         "{\"workflow_type\": [1]}", 500, True),
                ("binary body that does not parse", f"POST {WORKFLOW}?method=createWorkflow HTTP/1.1\r\n"
                                                    f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\nAuthorization: Bearer {token}\r\n"
                                                    "Content-Length: 4\r\n\r\n\xff\xff\xff\xff", 400, True),
                ("unknown workflow type", f"POST {WORKFLOW}?method=createWorkflow&format=json HTTP/1.1\r\n"
                                          f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\nAuthorization: Bearer {token}\r\nContent-Length: 24\r\n"
                                          "\r\n{\"workflow_type\": \"zzz\"}", 500, True),
                ("document outside its schema", None, 500, True),
                ("workflow id that is no UUID", f"POST {WORKFLOW}?method=processEvent&format=json HTTP/1.1\r\n"
                                                f"Host: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\nAuthorization: Bearer {token}\r\n"
                                                "Content-Length: 21\r\n\r\n{\"workflow_id\": \"x1\"}", 500, True),
                ("unknown path", f"GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n\r\n", 404, True),
                ("HTTP/2.0 head", f"POST {WORKFLOW}?method=x HTTP/2.0\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n\r\n", 505, True),
                ("two Content-Length", valid + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400, True),
                ("Content-Length not a number", valid + "Content-Length: 1x\r\n\r\n{}", 400, True),
                ("Content-Length beyond 32 bits", valid + "Content-Length: 99999999999\r\n\r\n", 400, True),
                ("Content-Length over the body limit", valid + "Content-Length: 300000000\r\n\r\n", 413, True),
                ("head too long", "GET /" + "a" * 70000 + " HTTP/1.1\r\n\r\n", 431, True),
                ("two Host headers", f"GET /nowhere HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1:{hub.port}\r\n\r\n",
                 400, True),
                ("a space before a colon", f"GET /nowhere HTTP/1.1\r\nHost : 127.0.0.1:{hub.port}\r\n\r\n", 400, True),
                ("a NUL in a header value", valid + "X-A: a\0b\r\nContent-Length: 2\r\n\r\n{}", 400, True),
                ("a NUL in a header name", valid + "X-\0A: b\r\nContent-Length: 2\r\n\r\n{}", 400, True),
                ("a sign-in by a page of another site", f"POST /auth/new HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nOrigin: http://evil.example\r\n"
                 f"Sec-Fetch-Site: cross-site\r\nAuthorization: Basic {base64.b64encode(b'bad:x').decode()}\r\n"
                 "Content-Length: 0\r\n\r\n", 403, True),
                ("credentials in a bad Basic", f"POST /auth/new HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                                               "Authorization: Basic !!!\r\nContent-Length: 0\r\n\r\n", 401,
                 None),
            ]
            bad_document = json.dumps({"workflow_type": "signing", "events": [{"id": "fill", "document_data": {
                "title": "", "text": "x", "order_id": "not digits"}}]})
            passed = 0
            for name, raw, status, headers_expected in rows:
                if raw is None:
                    raw = (f"POST {WORKFLOW}?method=createWorkflow&format=json HTTP/1.1\r\nHost: 127.0.0.1:{hub.port}\r\nContent-Type: application/json\r\n"
                           f"Authorization: Bearer {token}\r\nContent-Length: {len(bad_document.encode())}\r\n\r\n"
                           + bad_document)
                got, headers = raw_exchange(hub.port, raw.encode("latin-1", "replace")
                                            if all(ord(c) < 256 for c in raw) else raw.encode())
                has_headers = "x-orvo-error-code" in headers and "x-orvo-error-category" in headers
                if status is UNAUTHORIZED:
                    # Refused as unauthorized: a bare 401, or a refusal that
                    # names "client_core" 2; never a server error.
                    ok = got == 401 or (has_headers and headers.get("x-orvo-error-category") == "client_core"
                                        and headers.get("x-orvo-error-code") == "2")
                else:
                    ok = got == status and (headers_expected is None or has_headers == headers_expected)
                detail = f"{got}" + (f" {headers.get('x-orvo-error-category')}:{headers.get('x-orvo-error-code')}"
                                     if has_headers else "")
                self.row("bad input", name, detail, ok)
                passed += ok
            # Still serving, on a new connection and the old session.
            types = session.call(WORKFLOW, "getEnabledWorkflowTypes")
            check("signing" in types.get("workflow_types", []), f"after the table: {types}")
            check(hub.alive(), "taskhub ended")
            self.row("bad input", "still serving afterwards", f"{passed}/{len(rows)} rows as expected")
        except CheckFailed as e:
            self.row("bad input", "check", str(e)[:200], False)
        finally:
            hub.stop()

    def report(self):
        width = max(len(r[1]) for r in self.rows) + 2
        group = None
        for g, name, figure, verdict in self.rows:
            if g != group:
                print(f"\n{g}")
                group = g
            print(f"  {name:<{width}}{figure:<70} {verdict}")
        failed = sum(r[3] != "ok" for r in self.rows)
        print(f"\n{len(self.rows) - failed} passed, {failed} failed")

    def close(self):
        self.platform.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def raw_exchange(port, data, timeout=10):
    """Sends raw bytes; returns the status and the lower-cased headers."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as raw:
        try:
            raw.sendall(data)
        except OSError:
            pass
        received = b""
        try:
            while b"\r\n\r\n" not in received:
                chunk = raw.recv(65536)
                if not chunk:
                    break
                received += chunk
        except OSError:
            pass
    head = received.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    if not head or not head[0].startswith("HTTP/"):
        return 0, {}
    headers = {}
    for line in head[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(head[0].split()[1]), headers


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--taskhub", required=True)
    parser.add_argument("--softcsp", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--protoc", default="protoc")
    parser.add_argument("--proto-include", default="/usr/include")
    parser.add_argument("--config", help="the workflows_config to install (examples/workflows_config)")
    parser.add_argument("--short", action="store_true", help="5 sessions for 5 s, short faults")
    parser.add_argument("--only", default="load,limits,faults,bad")
    parser.add_argument("--verbose", action="store_true", help="each row's time in its figure")
    parser.add_argument("--flows", default="signing,approval", help="the sample flows the sessions drive")
    args = parser.parse_args()
    args.config = args.config or os.path.join(args.source_root, "examples/workflows_config")
    parts = set(args.only.split(","))
    KINDS[:] = args.flows.split(",")
    signing = open(os.path.join(args.config, "workflows/signing.xml")).read()
    REPORTS["history"], REPORTS["journal"] = "history_message" in signing, "write_journal" in signing
    harness = Harness(args)
    try:
        harness.prepare()
        if "load" in parts:
            harness.load()
        if "limits" in parts:
            harness.limits()
        if "faults" in parts:
            harness.faults()
        if "bad" in parts:
            harness.bad_input()
    finally:
        harness.report()
        harness.close()
    return 1 if harness.failed else 0


if __name__ == "__main__":
    sys.exit(main())
