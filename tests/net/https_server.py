#!/usr/bin/env python3
"""A small file server for tests: serves ROOT on 127.0.0.1 over HTTPS with the
given certificate and key, and the same folder over plain HTTP, each on a free
port; it prints the two ports ("HTTPS HTTP") as its first line and appends the
path of every request to LOG.  It ends when its standard input closes, so that
it never outlives the test that started it.

Paths under /_/ answer the way a broken or hostile server does:
  /_/redirect/SCHEME/PATH  a redirect to PATH on this server's SCHEME port
  /_/nolength/PATH         the file at PATH without a length, ended by closing
  /_/stall/PATH            the first 16 bytes of the file at PATH, then nothing
                           while the client stays (at most STALL_CAP seconds),
                           then the rest
  /_/endless               bytes without end, until the client goes away
  /_/announce/N            N bytes, announced by their length
  /_/trickle/RATE/PATH     the file at PATH, announced by its length, at RATE
                           bytes a second, until the client goes away
For the last three, "PATH SENT" (the bytes sent before the client went away)
is appended to LOG.sent."""
import http.server
import os
import select
import ssl
import sys
import threading
import time

STALL_CAP = 120
CHUNK = b"x" * 65536
ENDLESS_CAP = 1 << 30


class Server(http.server.ThreadingHTTPServer):
    # A client that gives up on a transfer is what several tests make happen.
    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def main():
    root, cert, key, log = sys.argv[1:5]
    stop = threading.Event()
    ports = {}

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_GET(self):
            with open(log, "a", encoding="utf-8") as f:
                f.write(self.path + "\n")
            if not self.path.startswith("/_/"):
                super().do_GET()
                return
            kind, _, rest = self.path[3:].partition("/")
            if kind == "redirect":
                scheme, _, path = rest.partition("/")
                self.send_response(302)
                self.send_header("Location", "%s://127.0.0.1:%d/%s" % (scheme, ports[scheme], path))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind in ("nolength", "stall"):
                with open(os.path.join(root, rest), "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.end_headers()
                if kind == "stall":
                    self.wfile.write(body[:16])
                    self.wfile.flush()
                    self.wait_while_client_stays(STALL_CAP)
                    body = body[16:]
                self.send_and_record(body, len(body), record=False)
            elif kind == "endless":
                self.send_response(200)
                self.end_headers()
                self.send_and_record(None, ENDLESS_CAP)
            elif kind == "trickle":
                rate, _, path = rest.partition("/")
                with open(os.path.join(root, path), "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.trickle_and_record(body, int(rate))
            elif kind == "announce":
                size = int(rest)
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                self.send_and_record(None, size)
            else:
                self.send_error(404)

        def wait_while_client_stays(self, seconds):
            # A client that goes away makes its socket readable (end of file).
            deadline = time.monotonic() + seconds
            while not stop.is_set() and time.monotonic() < deadline:
                readable, _, _ = select.select([self.connection], [], [], 0.5)
                if readable:
                    return

        def send_and_record(self, body, size, record=True):
            sent = 0
            try:
                if body is not None:
                    self.wfile.write(body)
                    sent = len(body)
                else:
                    while sent < size and not stop.is_set():
                        part = CHUNK[: min(len(CHUNK), size - sent)]
                        self.wfile.write(part)
                        sent += len(part)
                self.wfile.flush()
            except OSError:
                pass
            if record:
                with open(log + ".sent", "a", encoding="utf-8") as f:
                    f.write("%s %d\n" % (self.path, sent))

        def trickle_and_record(self, body, rate):
            # A tenth of the rate every tenth of a second: fast enough for
            # any stall rule, slow enough to take for ever.
            step = max(1, rate // 10)
            sent = 0
            try:
                while sent < len(body) and not stop.is_set():
                    self.wfile.write(body[sent:sent + step])
                    self.wfile.flush()
                    sent += min(step, len(body) - sent)
                    time.sleep(0.1)
            except OSError:
                pass
            with open(log + ".sent", "a", encoding="utf-8") as f:
                f.write("%s %d\n" % (self.path, sent))

        def log_message(self, *args):
            pass

    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = Server(("127.0.0.1", 0), Handler)
    ports["https"] = secure.server_address[1]
    ports["http"] = plain.server_address[1]
    print(ports["https"], ports["http"], flush=True)
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    stop.set()
    secure.shutdown()
    plain.shutdown()


if __name__ == "__main__":
    main()
