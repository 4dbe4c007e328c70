#!/usr/bin/env python3
"""Stand-in for the gateways that vorpak-cli talks to, for tests.

Serves three plain-http servers on 127.0.0.1:

  main    the main gateway                 (default port 18443)
  second  the second gateway and its
          software-image host              (default port 18444)
  image   the private software-image host  (default port 18081)

Every request is answered from a script file (JSON) and recorded in a record
file, one JSON line per request, written before the answer goes out:

  {"server": "main", "port": 18443, "method": "POST",
   "target": "/ent/v1/oauth-ropc/access-token",      raw, exactly as sent
   "headers": [["Host", "127.0.0.1:18443"], ...],    in order, names as sent
   "body": "...",                                     UTF-8 (bad bytes replaced)
   "bodyBase64": "...",                               the exact bytes
   "rule": 0}                                         answering rule, or null

Script file:

  {"rules": [
    {"server": "main",            "main", "second", "image" or a port number;
                                  absent: any server
     "method": "POST",            absent: any method
     "path": "/a/b",              exact path (the target before "?"), or
     "target": "/a/b?x=1",        the exact raw target, or
     "prefix": "/a/",             a prefix of the raw target; absent: any
     "bodyContains": "grant_type=password",    optional
     "headerEquals": {"Authorization": "Bearer A"},  optional, names in any case
     "times": 1,                  optional: answers at most this many requests

     "status": 200,               default 200
     "headers": [["Content-Type", "application/json"]],  sent in this order
     "body": "text",  or  "bodyBase64": "...",  or  "bodyFile": "name"
                                  (relative to the script's folder)
     "generatedBytes": 1073741824,  a body of this many bytes, byte i being
                                  i % 251, streamed without being held
                                  (see generated_body)
     "drop": true,                close the connection without an answer
     "truncateAt": 10             announce the whole body, send only this
                                  many bytes, then close
     "stall": true                send nothing (after truncateAt: nothing
                                  more) and hold the connection open
     "together": 2                hold each request until this many have
                                  come for the rule (at most 60 s), so that
                                  parallel clients get their answers at once
     "headerByteMs": 500          send the status line and the headers one
                                  byte at a time, this many ms apart (a
                                  slow server); then the body at once
     "headerBytes": 16777216      a header block of about this many bytes
                                  (short filler lines), then an empty body
    }]}

In answer header values and in "body"/"bodyBase64" bodies, "{{url:main}}",
"{{url:second}}" and "{{url:image}}" become "http://<host>:<port>" of that
server (for scripts written before free ports are chosen), and
"{{server:<name>}}" "<host>:<port>" (a URL with user information in front).

The first rule (in file order) that matches and has uses left answers.
Content-Length is added unless the rule sets it. A request that no rule
answers gets 404 with a body starting with NO_RULE_TEXT.

Once every server listens, the ready file gets {"main": port, "second": port,
"image": port} (written under a temporary name, then renamed), so a caller
can wait for it and, with port 0, learn the ports. With --ready-fd the line
"ready" also goes to that inherited descriptor, which is then closed: a shell
can block on a FIFO instead of polling for the file.

With --reload FILE the stand-in serves many runs of a test: before answering
a request it reads FILE, and when its text differs from what it read before,
it reads the script again and every rule's use count starts from zero.

Every answer goes out in one write (status line, headers and body together)
on a socket without Nagle's delay, so a client that reuses the connection
never waits for a delayed acknowledgement.
"""

import argparse
import base64
import ctypes
import http.server
import json
import os
import signal
import socketserver
import sys
import time
import threading

SERVERS = ("main", "second", "image")
DEFAULT_PORTS = (18443, 18444, 18081)
NO_RULE_TEXT = "gateway stand-in: no rule for "


def read_rules(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f).get("rules", [])


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


class Script:
    """The rules, their use counters and the record file, shared by all servers."""

    def __init__(self, script_path, record_path, reload_path=None):
        self.script_path = os.path.abspath(script_path)
        self.reload_path = reload_path and os.path.abspath(reload_path)
        self.generation = read_text(self.reload_path) if self.reload_path else None
        self.rules = read_rules(self.script_path)
        self.used = [0] * len(self.rules)
        self.lock = threading.Lock()
        self.arrived = threading.Condition(self.lock)
        self.record = open(record_path, "a", encoding="utf-8")
        self.urls = {}  # server name -> "http://host:port", once listening

    def wait_together(self, index, count):
        """Holds a request until count requests have come for its rule."""
        with self.arrived:
            self.arrived.wait_for(lambda: self.used[index] >= count, timeout=60)

    def reload_if_asked(self):
        """Called with the lock held: a new generation brings the script back."""
        if not self.reload_path:
            return
        generation = read_text(self.reload_path)
        if generation == self.generation:
            return
        self.rules = read_rules(self.script_path)
        self.used = [0] * len(self.rules)
        self.generation = generation

    def answer_for(self, request):
        """Index and rule answering the request (counted as used), or (None, None)."""
        with self.lock:
            self.reload_if_asked()
            for index, rule in enumerate(self.rules):
                if not rule_matches(rule, request):
                    continue
                times = rule.get("times")
                if times is not None and self.used[index] >= times:
                    continue
                self.used[index] += 1
                self.arrived.notify_all()
                return index, rule
        return None, None

    def write_record(self, request, rule_index):
        line = {
            "server": request["server"],
            "port": request["port"],
            "method": request["method"],
            "target": request["target"],
            "headers": request["headers"],
            "body": request["body"].decode("utf-8", "replace"),
            "bodyBase64": base64.b64encode(request["body"]).decode("ascii"),
            "rule": rule_index,
        }
        with self.lock:
            self.record.write(json.dumps(line) + "\n")
            self.record.flush()


def rule_matches(rule, request):
    server = rule.get("server")
    if server is not None:
        if isinstance(server, int) or str(server).isdigit():
            if int(server) != request["port"]:
                return False
        elif server != request["server"]:
            return False
    method = rule.get("method")
    if method is not None and method != request["method"]:
        return False
    target = request["target"]
    if "target" in rule and rule["target"] != target:
        return False
    if "path" in rule and rule["path"] != target.split("?", 1)[0]:
        return False
    if "prefix" in rule and not target.startswith(rule["prefix"]):
        return False
    if "bodyContains" in rule and rule["bodyContains"].encode("utf-8") not in request["body"]:
        return False
    for name, value in rule.get("headerEquals", {}).items():
        sent = [v for n, v in request["headers"] if n.lower() == name.lower()]
        if value not in sent:
            return False
    return True


def rule_body(rule, urls):
    if "bodyFile" in rule:
        with open(rule["bodyFile"], "rb") as f:
            return f.read()
    if "bodyBase64" in rule:
        body = base64.b64decode(rule["bodyBase64"])
    else:
        body = rule.get("body", "").encode("utf-8")
    return expand(body.decode("latin-1"), urls).encode("latin-1")


def expand(text, urls):
    for name, url in urls.items():
        text = text.replace("{{url:%s}}" % name, url)
        text = text.replace("{{server:%s}}" % name, url.split("//", 1)[1])
    return text


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as the gateways do
    server_version = "GatewayStandin"
    sys_version = ""
    disable_nagle_algorithm = True  # TCP_NODELAY: small answers go out at once

    # One entry point for every method: the rules decide.
    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, TimeoutError):
            self.close_connection = True

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.serve
        raise AttributeError(name)

    def log_message(self, format, *args):  # no chatter on stderr
        pass

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def serve(self):
        script = self.server.script
        # The raw request line: the parsed path may have been tidied ("//").
        words = self.raw_requestline.decode("latin-1").rstrip("\r\n").split(" ")
        request = {
            "server": self.server.name,
            "port": self.server.server_address[1],
            "method": self.command,
            "target": words[1] if len(words) > 1 else "",
            "headers": [[n, v] for n, v in self.headers.items()],
            "body": self.read_body(),
        }
        index, rule = script.answer_for(request)
        script.write_record(request, index)

        if rule is None:
            self.send_answer(404, [["Content-Type", "text/plain"]],
                             (NO_RULE_TEXT + request["method"] + " " + request["target"] +
                              " on " + request["server"]).encode("utf-8"))
            return
        if rule.get("together"):
            script.wait_together(index, int(rule["together"]))
        if rule.get("drop"):
            self.close_connection = True
            return
        if rule.get("stall") and rule.get("truncateAt") is None:
            self.stall()
            return
        urls = script.urls
        if "headerBytes" in rule:
            self.send_huge_header(int(rule.get("status", 200)), int(rule["headerBytes"]))
            return
        if "generatedBytes" in rule:
            headers = [[name, expand(value, urls)] for name, value in rule.get("headers", [])]
            self.send_generated(int(rule.get("status", 200)), headers, int(rule["generatedBytes"]),
                                rule.get("truncateAt"), rule.get("stall"))
            return
        try:
            body = rule_body(rule, urls)
        except OSError as e:
            self.send_answer(500, [["Content-Type", "text/plain"]],
                             ("gateway stand-in: cannot read body file: %s" % e).encode("utf-8"))
            return
        headers = [[name, expand(value, urls)] for name, value in rule.get("headers", [])]
        self.send_answer(int(rule.get("status", 200)), headers, body, rule.get("truncateAt"), rule.get("stall"),
                         rule.get("headerByteMs"))

    def head(self, status, headers):
        """The status line and header block of an answer, as bytes."""
        reason = self.responses.get(status, ("",))[0]
        lines = ["%s %d %s" % (self.protocol_version, status, reason)]
        for name, value in headers:
            lines.append("%s: %s" % (name, value))
            if name.lower() == "connection":
                if value.lower() == "close":
                    self.close_connection = True
                elif value.lower() == "keep-alive":
                    self.close_connection = False
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1", "strict")

    def send_answer(self, status, headers, body, truncate_at=None, stall=False, header_byte_ms=None):
        headers = list(headers)
        if not any(name.lower() == "content-length" for name, _ in headers):
            headers.append(["Content-Length", str(len(body))])
        answer = self.head(status, headers)
        if header_byte_ms is not None:
            for i in range(len(answer)):
                self.wfile.write(answer[i:i + 1])
                self.wfile.flush()
                time.sleep(int(header_byte_ms) / 1000.0)
            answer = b""
        if self.command != "HEAD":
            answer += body if truncate_at is None else body[:int(truncate_at)]
            if truncate_at is not None:
                self.close_connection = True
        # One write: the status line, the headers and the body.
        self.wfile.write(answer)
        if self.command != "HEAD" and truncate_at is not None and stall:
            self.stall()

    def send_huge_header(self, status, size):
        """A header block of filler lines, each under 100 bytes, until size bytes went out."""
        self.close_connection = True
        line = 0
        block = [self.head(status, [])[:-2]]  # the status line without the empty line
        sent = 0
        try:
            while sent < size:
                text = "".join("X-Filler-%d: %s\r\n" % (line + i, "f" * 64) for i in range(1000)).encode("latin-1")
                line += 1000
                block.append(text)
                self.wfile.write(b"".join(block))
                sent += sum(len(b) for b in block)
                block = []
            self.wfile.write(b"Content-Length: 0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            pass

    def stall(self):
        """Holds the connection open without sending more, until the peer hangs up."""
        self.wfile.flush()
        try:
            while self.connection.recv(65536):
                pass
        except OSError:
            pass
        self.close_connection = True

    # --- Generated bodies: large downloads without holding them in memory ---

    def send_generated(self, status, headers, size, truncate_at=None, stall=False):
        self.wfile.write(self.head(status, list(headers) + [["Content-Length", str(size)]]))
        if self.command == "HEAD":
            return
        sent = size if truncate_at is None else min(size, int(truncate_at))
        for chunk in generated_body(sent):
            self.wfile.write(chunk)
        if truncate_at is not None:
            self.wfile.flush()
            if stall:
                self.stall()
            self.close_connection = True


GENERATED_BLOCK = bytes(i % 251 for i in range(251 * 4096))  # repeats seamlessly


def generated_body(size):
    """The first size bytes of the generated body (byte i is i % 251), in chunks."""
    view = memoryview(GENERATED_BLOCK)
    while size > 0:
        chunk = view[:min(size, len(GENERATED_BLOCK))]
        size -= len(chunk)
        yield chunk


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, port, host, script):
        self.name = name
        self.script = script
        super().__init__((host, port), Handler)


def exit_with_parent():
    """Ends this process when the process that started it ends."""
    parent = os.getppid()
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        os._exit(0)

    def watch():
        while os.getppid() == parent:
            threading.Event().wait(0.2)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def parse_ports(text):
    ports = [int(p) for p in text.split(",")]
    if len(ports) != len(SERVERS):
        raise argparse.ArgumentTypeError("give three ports: main,second,image")
    return ports


def main():
    parser = argparse.ArgumentParser(description="Scripted stand-in for the gateways.")
    parser.add_argument("--script", required=True, help="rules (JSON)")
    parser.add_argument("--record", required=True, help="record file (JSON lines, appended)")
    parser.add_argument("--ready", required=True, help="written once every server listens")
    parser.add_argument("--ports", type=parse_ports, default=list(DEFAULT_PORTS),
                        help="main,second,image ports (0: any free port); default %(default)s")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="stop when the starting process ends")
    parser.add_argument("--ready-fd", type=int,
                        help="inherited descriptor that gets \"ready\" once listening, then is closed")
    parser.add_argument("--reload", help="file whose changed text makes the script be read again")
    args = parser.parse_args()

    if args.exit_with_parent:
        exit_with_parent()

    ready = os.path.abspath(args.ready)
    script = Script(args.script, args.record, args.reload)
    # Body files are named relative to the script. Holding the folder as the
    # working directory keeps them reachable when the path is mounted over.
    folder = os.path.dirname(script.script_path)
    os.chdir(folder)
    # Read again through the folder too (a reload file beside it likewise).
    script.script_path = os.path.basename(script.script_path)
    if script.reload_path and os.path.dirname(script.reload_path) == folder:
        script.reload_path = os.path.basename(script.reload_path)

    servers = [Server(name, port, args.host, script) for name, port in zip(SERVERS, args.ports)]
    script.urls = {s.name: "http://%s:%d" % (args.host, s.server_address[1]) for s in servers}
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()

    temp = ready + ".temp"
    with open(temp, "w", encoding="utf-8") as f:
        json.dump({s.name: s.server_address[1] for s in servers}, f)
    os.rename(temp, ready)
    if args.ready_fd is not None:
        os.write(args.ready_fd, b"ready\n")
        os.close(args.ready_fd)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.is_set():
        stop.wait(1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
