#!/usr/bin/python3
"""HTTP peer of the workflow network action tests, on a loopback address.

Usage: net_peer.py [BIND_ADDRESS]. Prints its port on the first line of stdout, then serves until stdin closes
(the test that started it ends) or ten minutes pass.

Routes (the query gives the details):
  /echo                       200, a JSON body: method, target, headers (in order), body (Base64)
  /status?code=N              reply N with the body "status N" and the header X-Status
  /redirect?to=URL[&code=N]   a redirect (302 unless N) to URL
  /once?id=X                  503 the first time an id comes, 200 "again" after
  /stall                      the head and 10 of 1000 body bytes, then silence until the client goes
  /endless                    a chunked body that never ends
  /bytes?size=N               200 with N bytes "b" and their "Content-Length"
  /reflect                    200 with the request's body as the answer's
  /soap                       200, a JSON body: the request read as a MIME message by Python's email parser
  /mtom?size=N                an MTOM reply whose attachment "att1" holds N bytes (0, 1, ..., 255, 0, ...)
"""
import base64
import email
import email.policy
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testing/peers"))
import loopback_peer  # noqa: E402


ENVELOPE = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><m:Reply xmlns:m="urn:test">'
            '<m:AttachmentContent><m:Id>att1</m:Id><m:Content><xop:Include '
            'xmlns:xop="http://www.w3.org/2004/08/xop/include" href="cid:att1"/></m:Content></m:AttachmentContent>'
            '</m:Reply></s:Body></s:Envelope>')


SEEN = set()
SEEN_LOCK = threading.Lock()


class Handler(loopback_peer.PeerHandler):
    def _json(self, value):
        self._reply(200, json.dumps(value).encode(), [("Content-Type", "application/json")])

    def _soap(self, body):
        head = "".join("%s: %s\r\n" % (name, value) for name, value in self.headers.items()).encode()
        message = email.message_from_bytes(head + b"\r\n" + body, policy=email.policy.compat32)
        report = {"multipart": message.is_multipart(), "content_type": message.get_content_type(),
                  "boundary": message.get_param("boundary"), "start": message.get_param("start"),
                  "type": message.get_param("type"), "soap_action": self.headers.get("SOAPAction"),
                  "defects": len(message.defects), "parts": []}
        if message.is_multipart():
            for part in message.get_payload():
                report["parts"].append({"content_type": part.get_content_type(), "content_id": part["Content-Id"],
                                        "encoding": part["Content-Transfer-Encoding"],
                                        "data": base64.b64encode(part.get_payload(decode=True)).decode()})
        else:
            report["parts"].append({"content_type": message.get_content_type(),
                                    "data": base64.b64encode(body).decode()})
        self._json(report)

    def _route(self):
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query)
        body = self._body()
        if split.path == "/echo":
            self._json({"method": self.command, "target": self.path, "headers": list(self.headers.items()),
                        "body": base64.b64encode(body).decode()})
        elif split.path == "/status":
            code = int(query["code"][0])
            self._reply(code, b"status %d" % code, [("X-Status", str(code))])
        elif split.path == "/redirect":
            code = int(query.get("code", ["302"])[0])
            self._reply(code, b"moved", [("Location", query["to"][0])])
        elif split.path == "/once":
            key = query["id"][0]
            with SEEN_LOCK:
                first = key not in SEEN
                SEEN.add(key)
            self._reply(503 if first else 200, b"first" if first else b"again")
        elif split.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True
        elif split.path == "/trickle":
            # Two bytes a second for a minute: never idle, never done.
            self.send_response(200)
            self.send_header("Content-Length", "120")
            self.end_headers()
            try:
                for _ in range(60):
                    self.wfile.write(b"tt")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            self.close_connection = True
        elif split.path == "/endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"e" * 65536
            deadline = time.time() + 60
            while time.time() < deadline:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.close_connection = True
        elif split.path == "/reflect":
            self._reply(200, body)
        elif split.path == "/bytes":
            self._reply(200, b"b" * int(query["size"][0]))
        elif split.path == "/soap":
            self._soap(body)
        elif split.path == "/mtom":
            size = int(query.get("size", ["16"])[0])
            data = bytes(i % 256 for i in range(size))
            boundary = "uuid:peer-boundary"
            payload = ("--%s\r\nContent-Id: <rootpart@peer>\r\nContent-Type: application/xop+xml;charset=utf-8;"
                       "type=\"text/xml\"\r\nContent-Transfer-Encoding: binary\r\n\r\n%s\r\n--%s\r\n"
                       "Content-Id: <att1>\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Transfer-Encoding: binary\r\n\r\n" % (boundary, ENVELOPE, boundary)).encode()
            payload += data + ("\r\n--%s--" % boundary).encode()
            content_type = ('multipart/related;boundary="%s";start="<rootpart@peer>";type="application/xop+xml";'
                            'start-info="text/xml"' % boundary)
            self._reply(200, payload, [("Content-Type", content_type)])
        else:
            self._reply(404, b"no such route")

    do_GET = do_POST = do_PUT = do_DELETE = _route


if __name__ == "__main__":
    loopback_peer.serve(Handler)
