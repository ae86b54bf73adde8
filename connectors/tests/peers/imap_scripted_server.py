#!/usr/bin/env python3
"""An IMAP server that follows a script, for the IMAP engine's tests.

Listens on 127.0.0.1 at a free port, prints "port N" and serves one connection, taking the steps given
as arguments in order:
  send:HEX      send these bytes (a greeting, untagged lines)
  reply:HEX     receive one command and send these bytes, with every "@@" replaced by the command's
                tag; a command's synchronising literals ("{n}" at a line end) are answered with
                "+ go ahead" and their bytes read as part of the command
  bytewise:HEX  as reply, but one byte per segment, each after a short pause
  repeat:N:HEX  as reply, for each of the next N commands
  refuse:HEX    receive one line and send these bytes, answering no literal it announces
  trickle:HEX   send these bytes one byte per segment, each after a short pause
  pause:MS      wait MS milliseconds
  close         close the connection
At the end it prints "received HEX" with every command received (CR LF after each), and exits.
"""
import re
import sys
import time

# The peers run from the source tree: leave no bytecode cache in it.
sys.dont_write_bytecode = True
from scripted_peer import accept_one  # noqa: E402

LITERAL_AT_END = re.compile(rb"\{(\d+)\}\r\n$")


def read_line(conn, pending):
    while b"\r\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    end = pending.index(b"\r\n") + 2
    return pending[:end], pending[end:]


def read_command(conn, pending):
    """One command with its literals; (command bytes or None at the end, what was read behind it)."""
    command = b""
    while True:
        line, pending = read_line(conn, pending)
        if line is None:
            return None, pending
        command += line
        literal = LITERAL_AT_END.search(line)
        if not literal:
            return command, pending
        conn.sendall(b"+ go ahead\r\n")
        want = int(literal.group(1))
        while len(pending) < want:
            chunk = conn.recv(65536)
            if not chunk:
                return None, pending
            pending += chunk
        command += pending[:want]
        pending = pending[want:]


def trickle(conn, data):
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        time.sleep(0.002)


def main(steps):
    conn = accept_one()
    received = bytearray()
    pending = b""
    command = b""
    for step in steps:
        verb, _, arg = step.partition(":")
        if verb == "send":
            conn.sendall(bytes.fromhex(arg))
        elif verb in ("reply", "bytewise", "repeat"):
            times, answer = 1, arg
            if verb == "repeat":
                times, _, answer = arg.partition(":")
            for _ in range(int(times)):
                command, pending = read_command(conn, pending)
                if command is None:
                    break
                received += command
                tag = command.split(b" ", 1)[0]
                reply = bytes.fromhex(answer).replace(b"@@", tag)
                if verb == "bytewise":
                    trickle(conn, reply)
                else:
                    conn.sendall(reply)
            if command is None:
                break
        elif verb == "refuse":
            command, pending = read_line(conn, pending)
            if command is None:
                break
            received += command
            conn.sendall(bytes.fromhex(arg).replace(b"@@", command.split(b" ", 1)[0]))
        elif verb == "trickle":
            trickle(conn, bytes.fromhex(arg))
        elif verb == "pause":
            time.sleep(int(arg) / 1000)
        elif verb == "close":
            break
        else:
            sys.exit("unknown step " + step)
    conn.close()
    print("received", received.hex(), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
