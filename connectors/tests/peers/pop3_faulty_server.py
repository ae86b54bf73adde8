"""A POP3 server that fails in the middle of RETR, for the relay's bad-input tests.

pop3_faulty_server.py close|silent
Listens on 127.0.0.1 at a free port, prints "port N" and serves one connection: it takes any USER and
PASS, answers STAT, DELE and NOOP, and answers RETR with its status line and the first lines of a
message; then "close" closes the connection and "silent" sends nothing more until the other side
closes. At the end it prints "commands" and each command line it received, and exits.
"""
import sys

# The peers run from the source tree: leave no bytecode cache in it.
sys.dont_write_bytecode = True
from scripted_peer import accept_one  # noqa: E402

MESSAGE_START = b"+OK 120 octets\r\nFrom: a@example.org\r\nSubject: cut short\r\n\r\nfirst line\r\n"


def main(mode):
    conn = accept_one()
    received = []
    conn.sendall(b"+OK ready\r\n")
    pending = b""
    while True:
        chunk = conn.recv(4096)
        if not chunk:
            break
        pending += chunk
        while b"\r\n" in pending:
            line, pending = pending.split(b"\r\n", 1)
            received.append(line.decode("latin-1"))
            verb = line.split(b" ")[0].upper()
            if verb == b"RETR":
                conn.sendall(MESSAGE_START)
                if mode == "close":
                    conn.close()
                    conn = None
                break
            if verb == b"STAT":
                conn.sendall(b"+OK 2 240\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"+OK bye\r\n")
            else:
                conn.sendall(b"+OK\r\n")
        if conn is None:
            break
    if conn is not None:
        conn.close()
    print("commands")
    for line in received:
        print(line)


main(sys.argv[1])
