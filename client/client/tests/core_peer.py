#!/usr/bin/python3
"""Plays the local core service and the platform server on loopback for the
client's start tests, in JSON, as a test sets it up.

Prints its port on the first line of stdout and serves until stdin closes.
Control (JSON bodies):
  POST /__control/set       {key: value...} replaces those keys of the state
  POST /__control/reset     back to the first state, requests forgotten
  POST /__control/pull      {"events": [...]} | {"status": N}: the answer of
                            one long-poll, in order; a poll without one waits
                            up to 20 s and answers no events
  GET  /__control/requests  {"requests": [{"path", "method", "bearer", "body"}]}
The person "blocked" is locked out for a while (client_core 29).
State keys: "persons" {name: [password, role]}, "global_settings" (the reply
of getGlobalSettings, or null for an error 500), "probe" ("refuse" | "list"),
"fill_fails" (whoAmI answers 500), "refuse_settings_write", "personal_settings" (reply, or null for an error 500), "versions"
(getAllWorkflowVersions reply, or null for an error), "types".
"""
import base64
import copy
import http.server
import json
import socketserver
import sys
import threading
import urllib.parse

import jwt

CORE = "/nuvex/orvo/client/core/proto/"
MONIT = "/nuvex/orvo/service/monit/proto/Monit"
WORKFLOW = "/nuvex/orvo/service/workflow/proto/Workflow"
UM = "/nuvex/orvo/service/user_management/"
PERSON_ID = "11111111-2222-3333-4444-555555555555"
GROUP_ID = "99999999-8888-7777-6666-555555555555"

FIRST = {
    "persons": {"ivanov": ["Пароль-1", "USER"], "operator": ["op", "OPERATOR"]},
    "global_settings": {"settings": {"server_url": None, "server_http_settings": {
        "connect_timeout_sec": 7, "timeout_sec": 70, "keep_alive": True, "use_proxy": False}}},
    "probe": "refuse",
    "fill_fails": False,
    "personal_settings": {},
    "versions": {"workflow_versions": [{"workflow_type": "letter", "workflow_version": "2"}]},
    "types": ["letter", "report"],
}

lock = threading.Condition()
state = copy.deepcopy(FIRST)
pulls = []
requests = []
tokens = {}  # local token -> name


def token_for(name, role):
    return jwt.encode({"iss": "CA", "pid": PERSON_ID, "gid": GROUP_ID, "rol": role, "iat": 1, "exp": 4102444800,
                       "acc": True, "sid": str(len(tokens) + 1)},
                      "k" * 32, "HS256")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _reply(self, status, body=b"", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _error(self, status, code, category, message):
        self._reply(status, b"", [("X-ORVO-Error-Code", str(code)), ("X-ORVO-Error-Category", category),
                                  ("X-ORVO-Error-Message", message)])

    def _serve(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        method = urllib.parse.parse_qs(split.query).get("method", [""])[0]
        authorization = self.headers.get("Authorization", "")
        bearer = authorization[7:] if authorization.startswith("Bearer ") else ""
        if path.startswith("/__control/"):
            return self._control(path, body)
        with lock:
            requests.append({"path": path, "method": method, "bearer": bearer, "body": body.decode()})
        if path == "/auth/new":
            return self._sign_in(authorization)
        if path.startswith(CORE) or path in (WORKFLOW, MONIT) and method in (
                "getEnabledWorkflowTypes", "getAllWorkflowVersions"):
            return self._core(path[len(CORE):] if path.startswith(CORE) else path, method, bearer, body)
        return self._server(path, method)

    def _sign_in(self, authorization):
        name, password = "", ""
        if authorization.startswith("Basic "):
            name, _, password = base64.b64decode(authorization[6:]).decode().partition(":")
        if name == "blocked":
            return self._reply(403, b'{"blocked_until": 1798000000}', [
                ("X-ORVO-Error-Code", "29"), ("X-ORVO-Error-Category", "client_core"),
                ("X-ORVO-Error-Message", "access denied")])
        with lock:
            person = state["persons"].get(name)
            if person is None or person[0] != password:
                return self._reply(401)
            token = token_for(name, person[1])
            tokens[token] = name
        self._reply(200, token.encode(), [("X-ORVO-Token", "server-" + token[-12:])])

    def _core(self, service, method, bearer, body):
        known = tokens.get(bearer)
        global_calls = service == "SettingsService" and method in ("getGlobalSettings", "setGlobalSettings")
        if known is None and not global_calls:
            if service == WORKFLOW and state["probe"] == "list":
                return self._reply(200, {"workflow_types": ["letter"]})
            return self._reply(401)
        if service == "AuthService":
            if method == "logout":
                with lock:
                    tokens.pop(bearer, None)
            return self._reply(200, {})
        if service == "SettingsService":
            if method == "getGlobalSettings":
                reply = state["global_settings"]
                if reply is None:
                    return self._error(500, 3, "client_core", "settings are not readable")
                return self._reply(200, reply)
            if method == "setGlobalSettings":
                if state.get("refuse_settings_write"):
                    return self._error(500, 4, "client_core", "settings are not writable")
                if state.get("not_an_administrator"):
                    return self._error(500, 403, "client_core", "permission denied")
                state["global_settings"] = json.loads(body or b"{}")
                return self._reply(200, {})
            if method == "getPersonalSettings":
                if state["personal_settings"] is None:
                    return self._error(500, 6, "client_core", "personal settings are not readable")
                return self._reply(200, state["personal_settings"])
            return self._reply(200, {})
        if service == "EventService":
            with lock:
                if not pulls:
                    lock.wait(20)
                answer = pulls.pop(0) if pulls else {"events": []}
            if "status" in answer:
                return self._reply(answer["status"])
            return self._reply(200, answer)
        if service == WORKFLOW:
            return self._reply(200, {"workflow_types": state["types"]})
        if service == MONIT:
            if state["versions"] is None:
                return self._error(500, 5, "client_core", "no versions")
            return self._reply(200, state["versions"])
        return self._reply(404)

    def _server(self, path, method):
        if path == UM + "whoAmI":
            if state["fill_fails"]:
                return self._error(500, 2, "service.user_management", "the person is not known")
            return self._reply(200, {"person_id": PERSON_ID, "person_group_id": GROUP_ID,
                                     "last_name": "Иванов", "first_name": "Иван", "middle_name": "Петрович"})
        if path.startswith(UM):
            return self._reply(200, {})
        if path == "/orvo/fias":
            return self._reply(200, {"version": "2026.12"})
        if path == MONIT:
            return self._reply(200, {})
        return self._reply(404)

    def _control(self, path, body):
        global state, pulls, requests
        fields = json.loads(body or b"{}") if self.command == "POST" else {}
        with lock:
            if path == "/__control/set":
                state.update(fields)
            elif path == "/__control/reset":
                state = copy.deepcopy(FIRST)
                pulls = []
                requests = []
                tokens.clear()
                lock.notify_all()
            elif path == "/__control/pull":
                pulls.append(fields)
                lock.notify_all()
            elif path == "/__control/requests":
                return self._reply(200, {"requests": requests})
        self._reply(200, {})

    do_GET = _serve
    do_POST = _serve


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
FIRST["global_settings"]["settings"]["server_url"] = "http://127.0.0.1:%d" % server.server_address[1]
state = copy.deepcopy(FIRST)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
