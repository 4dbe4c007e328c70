#!/usr/bin/env python3
"""Stand-in for a proxy that vorpak-cli sends its requests through, for tests.

Listens on 127.0.0.1 (default port 18445) and answers CONNECT requests: it
records the request (one JSON line per request in the record file, written
before the tunnel opens: {"method": "CONNECT", "target": "127.0.0.1:18443"}),
connects to the target, answers "200 Connection established" and passes the
bytes both ways until either side closes.

With --tls FILE (a PEM file holding a private key and its certificate) it is
an https proxy: the client must accept that certificate before it can send
anything. The certificate of cli/testing/refused_certificate.pem is
self-signed, so every client that verifies certificates refuses it, and the
proxy then records nothing.

With --ready-fd the line "ready" goes to that inherited descriptor once the
proxy listens, which is then closed.
"""

import argparse
import json
import os
import select
import signal
import socket
import socketserver
import ssl
import sys
import threading


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            request_line = self.rfile.readline(65536).decode("latin-1").rstrip("\r\n")
            while self.rfile.readline(65536) not in (b"\r\n", b"\n", b""):
                pass
        except (OSError, ssl.SSLError):
            return
        words = request_line.split(" ")
        method = words[0] if words else ""
        target = words[1] if len(words) > 1 else ""
        self.server.record({"method": method, "target": target})
        if method != "CONNECT" or ":" not in target:
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        host, _, port = target.rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        self.tunnel(self.connection, upstream)

    @staticmethod
    def tunnel(client, upstream):
        upstream.settimeout(None)
        sockets = [client, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 60)
                if not readable:
                    return
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is client else client).sendall(data)
        except OSError:
            return
        finally:
            upstream.close()


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, port, record_path, tls_file):
        self.record_path = record_path
        self.lock = threading.Lock()
        self.context = None
        if tls_file:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(tls_file)
        super().__init__((host, port), Handler)

    def get_request(self):
        connection, address = super().get_request()
        if self.context is not None:
            # The handshake runs in the request's thread (see finish_request).
            connection = self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request.settimeout(10)
                request.do_handshake()
                request.settimeout(None)
            except (OSError, ssl.SSLError):
                return  # the client refused the certificate
        super().finish_request(request, client_address)

    def record(self, entry):
        if not self.record_path:
            return
        with self.lock, open(self.record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def main():
    parser = argparse.ArgumentParser(description="Stand-in for a CONNECT proxy.")
    parser.add_argument("--port", type=int, default=18445)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--record", help="record file (JSON lines, appended)")
    parser.add_argument("--tls", help="PEM file with key and certificate: an https proxy")
    parser.add_argument("--ready-fd", type=int, help="gets \"ready\" once listening, then is closed")
    parser.add_argument("--exit-with-parent", action="store_true", help="stop when the starting process ends")
    args = parser.parse_args()

    parent = os.getppid()
    server = Server(args.host, args.port, args.record, args.tls)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    if args.ready_fd is not None:
        os.write(args.ready_fd, b"ready\n")
        os.close(args.ready_fd)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.is_set():
        if args.exit_with_parent and os.getppid() != parent:
            break
        stop.wait(0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
