#!/usr/bin/env python3
"""A TCP peer that follows a script, for the connector's tests.

Listens on 127.0.0.1 at a free port, prints "port N" and serves one connection, taking the steps given
as arguments in order:
  send:HEX     send these bytes
  pause:MS     wait MS milliseconds
  read:N       receive exactly N bytes and keep them
  drain        receive until the other side closes, keeping the bytes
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
    # Each send goes out as its own segment, so the steps decide how the data is split.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    kept = bytearray()
    for step in steps:
        verb, _, arg = step.partition(":")
        if verb == "send":
            conn.sendall(bytes.fromhex(arg))
        elif verb == "pause":
            time.sleep(int(arg) / 1000)
        elif verb == "read":
            want = int(arg)
            while want > 0:
                chunk = conn.recv(want)
                if not chunk:
                    break
                kept += chunk
                want -= len(chunk)
        elif verb == "drain":
            try:
                while chunk := conn.recv(65536):
                    kept += chunk
            except ConnectionResetError:
                pass  # closed with our data unread: the end all the same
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
