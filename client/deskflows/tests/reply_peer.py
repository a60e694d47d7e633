#!/usr/bin/python3
"""Replies as a test asks, on loopback, for the request factory's tests.

Prints its port on the first line of stdout and serves until stdin closes.
  /reply?status=N[&body=TEXT][&header=Name:Value...][&delay=MS]
                                                       status N with TEXT,
                                                       after MS milliseconds
  /auth/new                                            the local sign-in
  anything else                                        200, a JSON record of
                                                       the request: method,
                                                       path, headers, body
"""
import base64
import http.server
import json
import socketserver
import sys
import threading
import time
import urllib.parse

import jwt


# name: (password, server token or None); "blocked" is locked out.
PERSONS = {"ivanov": ("Пароль-1", "server-token-1"), "single": ("one", None), "blocked": ("b", None)}
LOCAL_TOKEN = jwt.encode({"iss": "CA", "pid": "p-7", "gid": "g-1", "rol": "USER", "iat": 1, "exp": 2,
                          "acc": True}, "k" * 32, "HS256")


def sign_in(authorization):
    """/auth/new as the local core service answers it."""
    name, password = "", ""
    if authorization.startswith("Basic "):
        name, _, password = base64.b64decode(authorization[6:]).decode().partition(":")
    if name == "blocked":
        return 403, b'{"blocked_until": 1798000000}', [
            ("X-ORVO-Error-Code", "29"), ("X-ORVO-Error-Category", "client_core"),
            ("X-ORVO-Error-Message", "access denied")]
    known = PERSONS.get(name)
    if known is None or known[0] != password:
        return 401, b"", []
    return 200, LOCAL_TOKEN.encode(), [("X-ORVO-Token", known[1])] if known[1] else []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        if split.path == "/auth/new":
            status, reply, headers = sign_in(self.headers.get("Authorization", ""))
        elif split.path == "/reply":
            status = int(query["status"][0])
            reply = query.get("body", [""])[0].encode()
            headers = [tuple(h.split(":", 1)) for h in query.get("header", [])]
            time.sleep(int(query.get("delay", ["0"])[0]) / 1000.0)
        else:
            status = 200
            reply = json.dumps({"method": self.command, "path": self.path,
                                "headers": [[k, v] for k, v in self.headers.items()],
                                "body": body.decode()}).encode()
            headers = []
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = _serve
    do_POST = _serve


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
