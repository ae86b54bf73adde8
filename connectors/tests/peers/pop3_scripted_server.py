#!/usr/bin/env python3
"""A POP3 server that follows a script, for the POP3 client's tests.

Listens on 127.0.0.1 at a free port, prints "port N" and serves one connection, taking the steps given
as arguments in order:
  send:HEX     send these bytes (as one segment)
  pause:MS     wait MS milliseconds
  line         receive one command line, through its CRLF, and keep it
  eof          receive until the other side closes, keeping the bytes and then "<eof>"
  close        close the connection
At the end it prints "received HEX" with every byte kept, and exits.
"""
import socket
import sys
import time


def main(steps):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print("port", server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    server.close()
    # Each send goes out as its own segment, so the steps decide how an answer is split.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = bytearray()
    kept = bytearray()
    for step in steps:
        verb, _, arg = step.partition(":")
        if verb == "send":
            conn.sendall(bytes.fromhex(arg))
        elif verb == "pause":
            time.sleep(int(arg) / 1000)
        elif verb == "line":
            while b"\r\n" not in pending:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                pending += chunk
            end = pending.find(b"\r\n")
            end = len(pending) if end < 0 else end + 2
            kept += pending[:end]
            del pending[:end]
        elif verb == "eof":
            kept += pending
            pending.clear()
            try:
                while chunk := conn.recv(65536):
                    kept += chunk
            except ConnectionResetError:
                pass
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
