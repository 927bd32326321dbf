#!/usr/bin/env python3
"""A small HTTPS file server for tests: serves ROOT on 127.0.0.1 with the given
certificate and key, on a free port that it prints as its first line, and
appends the path of every request to LOG.  It ends when its standard input
closes, so that it never outlives the test that started it."""
import http.server
import ssl
import sys
import threading


def main():
    root, cert, key, log = sys.argv[1:5]

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_GET(self):
            with open(log, "a", encoding="utf-8") as f:
                f.write(self.path + "\n")
            super().do_GET()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
