#!/usr/bin/python3
"""An aiosmtpd server for the senders' tests and the demo.

Usage: smtp_server.py FOLDER [USER PASSWORD] [--exclude MECHANISM]... [--data-limit BYTES]

Listens on 127.0.0.1 at a free port, prints "port N" and serves until SIGTERM or SIGINT. AUTH is offered
without TLS (LOGIN, PLAIN and CRAM-MD5, less the excluded ones) when a user is given. Each message
accepted is kept as FOLDER/N.eml with its envelope in FOLDER/N.env: "from ADDRESS", "auth MECHANISM USER"
when the session authenticated, and one "rcpt ADDRESS" line per recipient. A recipient whose local part
begins with "refused" is refused (550).
"""
import hmac
import os
import signal
import socket
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            stem = os.path.join(self.folder, str(self.count))
        lines = ["from " + (envelope.mail_from or "")]
        mechanism = getattr(session, "vlm_mechanism", None)
        if mechanism:
            lines.append("auth %s %s" % (mechanism, session.vlm_user))
        lines += ["rcpt " + rcpt for rcpt in envelope.rcpt_tos]
        with open(stem + ".eml", "wb") as out:
            out.write(envelope.original_content)
        with open(stem + ".env.tmp", "w") as out:
            out.write("\n".join(lines) + "\n")
        os.rename(stem + ".env.tmp", stem + ".env")
        return "250 Message accepted for delivery"


class CramSMTP(SMTP):
    """Adds CRAM-MD5 (RFC 2195), which aiosmtpd leaves to its users."""

    async def auth_CRAM__MD5(self, _, args):
        challenge = ("<%d.%d@velmora.test>" % (os.getpid(), time.time_ns())).encode()
        answer = await self.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False)
        user, _, digest = answer.partition(b" ")
        expected = hmac.new(self.vlm_password, challenge, "md5").hexdigest().encode()
        if user != self.vlm_user or not hmac.compare_digest(digest, expected):
            return AuthResult(success=False, handled=False)
        self.session.vlm_mechanism = "CRAM-MD5"
        self.session.vlm_user = user.decode()
        return AuthResult(success=True, auth_data=LoginPassword(user, b""))


class Server(Controller):
    def __init__(self, keeper, user, password, excluded, data_limit):
        self.vlm_user, self.vlm_password = user, password
        kwargs = dict(auth_require_tls=False, auth_exclude_mechanism=excluded, data_size_limit=data_limit,
                      enable_SMTPUTF8=True)
        if user is not None:
            kwargs["authenticator"] = self.check
        else:
            kwargs["auth_exclude_mechanism"] = ["LOGIN", "PLAIN", "CRAM-MD5"]
        super().__init__(keeper, hostname="127.0.0.1", port=free_port(), **kwargs)

    def factory(self):
        server = CramSMTP(self.handler, **self.SMTP_kwargs)
        server.vlm_user, server.vlm_password = self.vlm_user, self.vlm_password
        return server

    def check(self, server, session, envelope, mechanism, auth_data):
        if auth_data.login != self.vlm_user or auth_data.password != self.vlm_password:
            return AuthResult(success=False, handled=False)
        session.vlm_mechanism = mechanism
        session.vlm_user = auth_data.login.decode()
        return AuthResult(success=True, auth_data=auth_data)


def main(argv):
    excluded, data_limit, words = [], 33554432, []
    while argv:
        word = argv.pop(0)
        if word == "--exclude":
            excluded.append(argv.pop(0))
        elif word == "--data-limit":
            data_limit = int(argv.pop(0))
        else:
            words.append(word)
    folder = words[0]
    user = words[1].encode() if len(words) > 1 else None
    password = words[2].encode() if len(words) > 2 else None
    server = Server(Keeper(folder), user, password, excluded, data_limit)
    server.start()
    print("port", server.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    server.stop()


if __name__ == "__main__":
    main(sys.argv[1:])
