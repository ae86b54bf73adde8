"""Runs POP3 commands with Python's poplib and prints a transcript: for each command "> COMMAND", then
the server's status line, then "| " and each line of a multi-line answer (un-stuffed by poplib), or
"! " and the server's refusal or the failure that ended the session.

pop3_session.py PORT USER PASSWORD COMMAND...
COMMAND is one of: stat, list, list:N, uidl, uidl:N, top:N:L, retr:N, dele:N, noop, rset, quit.
"""
import poplib
import sys


def run(session, command):
    name, *args = command.split(":")
    numbers = [int(a) for a in args]
    method = {"stat": session.stat, "list": session.list, "uidl": session.uidl, "top": session.top,
              "retr": session.retr, "dele": session.dele, "noop": session.noop, "rset": session.rset,
              "quit": session.quit}[name]
    answer = method(*numbers)
    if name == "stat":
        return "+OK %d %d" % answer, []
    if isinstance(answer, tuple):
        return answer[0].decode("latin-1"), [line.decode("latin-1") for line in answer[1]]
    return answer.decode("latin-1"), []


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    out = []
    try:
        session = poplib.POP3("127.0.0.1", port, timeout=20)
        session.user(user)
        out.append("PASS " + session.pass_(password).decode("latin-1"))
    except (poplib.error_proto, OSError) as error:
        print("PASS ! %s" % error)
        return
    for command in sys.argv[4:]:
        out.append("> " + command)
        try:
            status, lines = run(session, command)
        except poplib.error_proto as error:
            out.append("! " + error.args[0].decode("latin-1"))
            continue
        except (OSError, EOFError) as error:
            out.append("! %s" % error)
            break
        out.append(status)
        out.extend("| " + line for line in lines)
    print("\n".join(out))


main()
