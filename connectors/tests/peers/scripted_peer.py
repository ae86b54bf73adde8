#!/usr/bin/env python3
"""A TCP peer that follows a script, for the connector's and the POP3 client's tests.

Listens on 127.0.0.1 at a free port, prints "port N" and serves one connection, taking the steps given
as arguments in order:
  send:HEX     send these bytes (as one segment)
  pause:MS     wait MS milliseconds
  drip:MS:HEX  send these bytes one at a time, MS milliseconds apart; once the other side has closed,
               keep "<gone>" and take no further step
  read:N       receive exactly N bytes and keep them
  line         receive one command line, through its CRLF, and keep it
  drain        receive until the other side closes, keeping the bytes
  eof          as drain, then keep "<eof>"
  close        close the connection
At the end it prints "received HEX" with every byte kept, and exits.

accept_one() is the listening part, shared by the other peers of this folder.
"""
import socket
import sys
import time


def accept_one():
    """Listens on 127.0.0.1 at a free port, prints "port N" and returns the one connection it accepts."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print("port", server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    server.close()
    # Each send goes out as its own segment, so the steps decide how the data is split.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return conn


def receive_until(conn, pending, done):
    """Adds what conn sends to pending until done(pending) or the other side closes."""
    while not done(pending):
        chunk = conn.recv(65536)
        if not chunk:
            break
        pending += chunk


def drain(conn, pending):
    try:
        receive_until(conn, pending, lambda _: False)
    except ConnectionResetError:
        pass  # closed with our data unread: the end all the same


def main(steps):
    conn = accept_one()
    # Bytes received past a "line" step's CRLF, taken first by the next receiving step.
    pending = bytearray()
    kept = bytearray()
    for step in steps:
        verb, _, arg = step.partition(":")
        if verb == "send":
            conn.sendall(bytes.fromhex(arg))
        elif verb == "drip":
            interval, _, data = arg.partition(":")
            try:
                for byte in bytes.fromhex(data):
                    conn.sendall(bytes([byte]))
                    time.sleep(int(interval) / 1000)
            except (BrokenPipeError, ConnectionResetError):
                kept += b"<gone>"
                break
        elif verb == "pause":
            time.sleep(int(arg) / 1000)
        elif verb in ("read", "line"):
            if verb == "read":
                want = int(arg)
                # No byte past the N: what the peer leaves unread decides how its close looks.
                while len(pending) < want and (chunk := conn.recv(want - len(pending))):
                    pending += chunk
                end = min(want, len(pending))
            else:
                receive_until(conn, pending, lambda got: b"\r\n" in got)
                end = pending.find(b"\r\n")
                end = len(pending) if end < 0 else end + 2
            kept += pending[:end]
            del pending[:end]
        elif verb in ("drain", "eof"):
            drain(conn, pending)
            kept += pending
            pending.clear()
            if verb == "eof":
                kept += b"<eof>"
        elif verb == "close":
            conn.close()
            conn = None
            break
        else:
            sys.exit("unknown step " + step)
    if conn is not None:
        conn.close()
    print("received", kept.hex(), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
