"""What the tests' Python HTTP peers share: the handler's plumbing and the
serving loop.

A peer prints its port on the first line of stdout, then serves until stdin
closes (the test that started it ends) or ten minutes pass.
"""
import http.server
import os
import socketserver
import sys
import threading


class PeerHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        # Clients that give up (time-outs, cancels) are part of the tests.
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def _body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            return self.rfile.read(int(length))
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def _reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Tests open many connections at once; the default backlog of 5 makes
    # the rest wait for SYN retransmits.
    request_queue_size = 256


def serve(handler):
    """Serves `handler` on the address of argv[1] (127.0.0.1 unless given)."""
    server = Server((sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    watchdog = threading.Timer(600, lambda: os._exit(0))
    watchdog.daemon = True
    watchdog.start()
    sys.stdin.read()
    os._exit(0)
