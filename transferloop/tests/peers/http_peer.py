#!/usr/bin/python3
"""Canned and slow HTTP/1.1 replies for the transfer tests, on loopback.

Usage: http_peer.py [BIND_ADDRESS]. Prints its port on the first line of stdout, then serves until stdin closes
(the test that started it ends) or a hard limit of ten minutes passes.

Routes (the query gives the details):
  /status?code=N[&header=Name:Value...]   reply N with a short body
  /echo                                   200, body = request body; the request
                                          line, headers and body length in
                                          X-Echo-* headers
  /redirect?to=URL[&code=302]             a redirect to URL
  /loop                                   a redirect to itself
  /headers                                header lines as the tests need them
  /stall?after=N                          N body bytes of a longer body, then
                                          silence until the client goes
  /big?size=N                             N bytes of body
  /slowbody?chunks=N&ms=M                 N chunks, one every M milliseconds
"""
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testing/peers"))
import loopback_peer  # noqa: E402


class Handler(loopback_peer.PeerHandler):
    def _query(self):
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)

    def _route(self):
        path = urllib.parse.urlsplit(self.path).path
        query = self._query()
        body = self._body()
        if path == "/status":
            code = int(query["code"][0])
            extra = [tuple(h.split(":", 1)) for h in query.get("header", [])]
            self._reply(code, b"status %d" % code, extra)
        elif path == "/echo":
            headers = [("X-Echo-Method", self.command),
                       ("X-Echo-Length", str(len(body))),
                       ("X-Echo-Version", self.request_version)]
            for name in ("Authorization", "Cookie", "X-ORVO-Token", "User-Agent", "X-Custom", "Content-Length",
                         "Transfer-Encoding", "X-Empty"):
                if name in self.headers:
                    headers.append(("X-Echo-" + name, self.headers[name]))
            self._reply(200, body, headers)
        elif path == "/redirect":
            code = int(query.get("code", ["302"])[0])
            self._reply(code, b"moved", [("Location", query["to"][0]), ("X-Stage", "redirect ")])
        elif path == "/loop":
            self._reply(302, b"", [("Location", "/loop")])
        elif path == "/headers":
            self.send_response_only(200)
            self.flush_headers()
            self.wfile.write(b"Content-Type:  text/plain\r\n")
            self.wfile.write(b"X-Empty:\r\n")
            self.wfile.write(b"X-Trailing: value  \r\n")
            self.wfile.write(b"X-Twice: one\r\nx-twice: two\r\n")
            self.wfile.write(b"Content-Length: 2\r\n\r\nok")
        elif path == "/stall":
            after = int(query.get("after", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(after + 1000))
            self.end_headers()
            self.wfile.write(b"x" * after)
            self.wfile.flush()
            # Silence until the client gives up; bounded so the peer ends.
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/big":
            self._reply(200, b"b" * int(query["size"][0]))
        elif path == "/slowbody":
            chunks = int(query.get("chunks", ["10"])[0])
            pause = int(query.get("ms", ["100"])[0]) / 1000.0
            self.send_response(200)
            self.send_header("Content-Length", str(chunks))
            self.end_headers()
            for _ in range(chunks):
                self.wfile.write(b"s")
                self.wfile.flush()
                time.sleep(pause)
        else:
            self._reply(404, b"no such route")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = _route


if __name__ == "__main__":
    loopback_peer.serve(Handler)
