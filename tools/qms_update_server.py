#!/usr/bin/python3
"""A loopback HTTPS file server, the update server of the update tests.

Serves the files below --root over TLS with the given certificate, asks for HTTP basic
authentication when --user is given, and prints its port (chosen by the kernel) on the first line
of its output. Paths given with --stall send their headers and a first piece of the body and then
nothing more; paths given with --slow send their body in small pieces with a pause between them.
Paths given with --trickle answer 200 with a long body that comes one byte at a time, for as long
as the client stays; paths given with --error-body answer 404 with a body announced as 1.5 GiB,
send the first 64 KiB of it and then nothing more.
Every request that passes the authentication is logged to --log as "GET <path>".
"""

import argparse
import base64
import functools
import hmac
import http.server
import os
import ssl
import sys
import time
import urllib.parse

SLOW_PIECE = 256


class Handler(http.server.SimpleHTTPRequestHandler):
    options = None

    def log_message(self, format, *args):  # quiet: the tests read --log instead
        pass

    def authorized(self):
        if not self.options.user:
            return True
        expected = "Basic " + base64.b64encode(
            ("%s:%s" % (self.options.user, self.options.password)).encode()).decode()
        given = self.headers.get("Authorization", "")
        return hmac.compare_digest(given.encode(), expected.encode())

    def do_GET(self):
        if not self.authorized():
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="update"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = urllib.parse.urlsplit(self.path).path
        if self.options.log:
            with open(self.options.log, "a") as log:
                log.write("GET %s\n" % path)
        if path in self.options.trickle:
            self.send_trickle()
        elif path in self.options.error_body:
            self.send_long_error()
        elif path in self.options.stall or path in self.options.slow:
            self.send_paced(path)
        else:
            super().do_GET()

    def send_trickle(self):
        self.send_response(200)
        self.send_header("Content-Length", str(1 << 20))
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.1)
        except (OSError, ssl.SSLError):
            pass  # the client gave up

    def send_long_error(self):
        self.send_response(404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(1536 << 20))
        self.end_headers()
        try:
            self.wfile.write(b"<p>not here</p>" * 4370)
            self.wfile.flush()
            time.sleep(3600)
        except (OSError, ssl.SSLError):
            pass

    def send_paced(self, path):
        local = self.translate_path(path)
        if not os.path.isfile(local):
            self.send_error(404)
            return
        with open(local, "rb") as handle:
            body = handle.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if path in self.options.stall:
            self.wfile.write(body[:SLOW_PIECE])
            self.wfile.flush()
            time.sleep(3600)
            return
        try:
            for start in range(0, len(body), SLOW_PIECE):
                self.wfile.write(body[start:start + SLOW_PIECE])
                self.wfile.flush()
                time.sleep(self.options.slow_pause)
        except (OSError, ssl.SSLError):
            pass  # the client went away, as the cancelling tests make it


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up or refuse the certificate are part of the tests


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True, help="PEM certificate chain of the server")
    parser.add_argument("--key", required=True, help="PEM private key of the server")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--stall", action="append", default=[])
    parser.add_argument("--slow", action="append", default=[])
    parser.add_argument("--slow-pause", type=float, default=0.1)
    parser.add_argument("--trickle", action="append", default=[])
    parser.add_argument("--error-body", action="append", default=[])
    parser.add_argument("--log", default="")
    options = parser.parse_args()

    Handler.options = options
    handler = functools.partial(Handler, directory=options.root)
    server = Server(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
