"""A mail client on Python's poplib for the broker's tests.

Usage: pop3_client.py HOST PORT USER PASSWORD ACTION...
Actions, run in order after the login, each printing one or more lines "ACTION: RESULT":
  stat, list, uidl, rset, noop, quit
  retr:N:FILE   the message's lines (un-stuffed by poplib) written to FILE joined by LF, with a final
                LF; prints its octets and how Python's email parser reads it (Subject, defects)
  top:N:L       prints each line of the answer as "| LINE"
  dele:N
An answer poplib takes for an error prints "ACTION: error: TEXT" and ends the run (no QUIT), so
the broker sees the connection drop.
"""
import email
import email.policy
import poplib
import sys


def text(value):
    return value.decode("latin-1") if isinstance(value, bytes) else str(value)


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    client = poplib.POP3(host, port, timeout=30)
    print("welcome:", text(client.getwelcome()))
    current = "user"
    try:
        print("user:", text(client.user(user)))
        current = "pass"
        print("pass:", text(client.pass_(password)))
        for current in sys.argv[5:]:
            word, *args = current.split(":", 2)
            if word == "stat":
                count, octets = client.stat()
                print(f"stat: {count} {octets}")
            elif word in ("list", "uidl"):
                answer, lines, _ = getattr(client, word)()
                print(f"{word}: {text(answer)}")
                for line in lines:
                    print(f"{word}: {text(line)}")
            elif word == "retr":
                answer, lines, octets = client.retr(int(args[0]))
                data = b"".join(line + b"\n" for line in lines)
                with open(args[1], "wb") as out:
                    out.write(data)
                parsed = email.message_from_bytes(data, policy=email.policy.default)
                print(f"retr: {text(answer)} subject={parsed['subject']} defects={len(parsed.defects)}")
            elif word == "top":
                answer, lines, _ = client.top(int(args[0]), int(args[1]))
                print(f"top: {text(answer)}")
                for line in lines:
                    print(f"| {text(line)}")
            elif word == "dele":
                print("dele:", text(client.dele(int(args[0]))))
            elif word in ("rset", "noop"):
                print(f"{word}:", text(getattr(client, word)()))
            elif word == "quit":
                print("quit:", text(client.quit()))
                return
            else:
                print(f"{word}: error: unknown action")
                return
    except poplib.error_proto as error:
        print(f"{current}: error: {text(error.args[0])}")
        client.sock.close()


if __name__ == "__main__":
    main()
