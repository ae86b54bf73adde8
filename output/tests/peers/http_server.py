"""The HTTP server of the HTTP engine's tests and bench: prints "port N" once it listens on 127.0.0.1;
with --tls it answers over TLS with a self-signed certificate.

/echo             answers the request: method, path with query, Content-Type ("none" without) and body
/redirect?code=C&to=T   answers C with Location T
/loop             redirects to itself
/slow?ms=N        answers "slow" after N ms
/control          bytes 0x00-0xff with text around them
/status?code=C    answers C with the body "status C"
/gzip             "packed text" sent gzip-encoded
/big?bytes=N&length=1   N bytes ("x"), with Content-Length only when length=1
/silent           accepts and never answers
/page?n=N         "page N"
/most             the most requests of /silent held open at once so far
/agent            answers the request's User-Agent
/encoded?text=T&codec=C&label=L   T encoded with Python's codec C, labelled "text/html; charset=L" when L
/login            sets the cookie "session=ok" and redirects to /account
/account          "signed in" with that cookie, else a redirect to /login
"""
import gzip
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    open = 0
    most = 0

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        parts = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if parts.path == "/echo":
            text = "METHOD %s\nPATH %s\nCONTENT-TYPE %s\nBODY " % (
                self.command, self.path, self.headers.get("Content-Type", "none"))
            return self.answer(200, text.encode() + body + b"\n")
        if parts.path == "/redirect":
            return self.answer(int(query["code"]), b"moved", [("Location", query["to"])])
        if parts.path == "/loop":
            return self.answer(302, b"moved", [("Location", "/loop")])
        if parts.path == "/slow":
            time.sleep(int(query["ms"]) / 1000)
            return self.answer(200, b"slow")
        if parts.path == "/control":
            return self.answer(200, b"<" + bytes(range(256)) + b">")
        if parts.path == "/status":
            code = int(query["code"])
            return self.answer(code, b"status %d" % code)
        if parts.path == "/gzip":
            return self.answer(200, gzip.compress(b"packed text"), [("Content-Encoding", "gzip")])
        if parts.path == "/big":
            return self.big(int(query["bytes"]), query.get("length") == "1")
        if parts.path == "/silent":
            return self.silent()
        if parts.path == "/most":
            return self.answer(200, str(Handler.most).encode())
        if parts.path == "/agent":
            return self.answer(200, self.headers.get("User-Agent", "none").encode())
        if parts.path == "/encoded":
            label = query.get("label")
            headers = [("Content-Type", "text/html; charset=" + label)] if label else []
            return self.answer(200, query["text"].encode(query["codec"]), headers)
        if parts.path == "/login":
            return self.answer(302, b"moved", [("Set-Cookie", "session=ok; Path=/"), ("Location", "/account")])
        if parts.path == "/account":
            if "session=ok" in self.headers.get("Cookie", ""):
                return self.answer(200, b"signed in")
            return self.answer(302, b"moved", [("Location", "/login")])
        if parts.path == "/page":
            return self.answer(200, b"page " + query["n"].encode())
        return self.answer(404, b"no such path")

    def silent(self):
        with Handler.lock:
            Handler.open += 1
            Handler.most = max(Handler.most, Handler.open)
        try:
            # Until the client goes: a read sees its end.
            self.connection.recv(1)
        finally:
            with Handler.lock:
                Handler.open -= 1

    def big(self, count, announce):
        self.send_response(200)
        if announce:
            self.send_header("Content-Length", str(count))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        block = b"x" * 65536
        try:
            while count > 0:
                self.wfile.write(block[:count])
                count -= len(block)
        except OSError:
            pass

    do_GET = route
    do_POST = route


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024

    def handle_error(self, request, client_address):
        pass  # clients that stop reading (the size limits) are expected


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 1 and sys.argv[1] == "--tls":
        # A certificate of its own that no client trusts.
        folder = tempfile.mkdtemp()
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        shutil.rmtree(folder)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
