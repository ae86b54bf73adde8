"""Seeds and reads an IMAP user's folders with Python's own client, as an independent oracle.

imap_mailbox.py PORT USER PASSWORD seed < PLAN
    PLAN: tab-separated lines "folder NAME" (creates it; INBOX is always there) and "message NAME
    FLAGS FILE" (appends the file's bytes to that folder with FLAGS, "-" for none). Every folder but
    INBOX is deleted and INBOX emptied first.
imap_mailbox.py PORT USER PASSWORD dump NAME
    For each message of the folder, in order: a line "UID FLAGS MESSAGE-LENGTH HEADER-LENGTH" (FLAGS
    comma-separated, "-" for none), then the message's bytes and its header's bytes as the server
    sends them (BODY.PEEK, so nothing is marked seen). The folder is selected read-only.
imap_mailbox.py PORT USER PASSWORD delete NAME
    Deletes the folder.
imap_mailbox.py PORT USER PASSWORD folders
    One line per folder: its delimiter and its name as the server lists them, tab-separated.
"""
import imaplib
import re
import sys


def quoted(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def check(result):
    status, data = result
    if status != "OK":
        raise SystemExit("IMAP refused: %s %r" % (status, data))
    return data


LIST_LINE = re.compile(rb'\((?P<flags>[^)]*)\) (?P<delim>"(?:[^"\\]|\\.)*"|NIL) (?P<name>.*)$')


def unquote(text):
    if text.startswith(b'"') and text.endswith(b'"'):
        return re.sub(rb"\\(.)", rb"\1", text[1:-1])
    return text


def folders(session):
    listed = []
    for entry in check(session.list()):
        if isinstance(entry, tuple):  # a name sent as a literal
            head, name = entry
            match = LIST_LINE.match(head.rsplit(b" ", 1)[0] + b" x")
            listed.append((unquote(match.group("delim")), name))
            continue
        match = LIST_LINE.match(entry)
        listed.append((unquote(match.group("delim")), unquote(match.group("name"))))
    return listed


def seed(session, plan):
    # Children first, so no parent is left behind as a mere name.
    for name in sorted((name for _, name in folders(session)), key=len, reverse=True):
        if name.upper() != b"INBOX":
            check(session.delete(quoted(name.decode("ascii"))))
    if int(check(session.select("INBOX"))[0]):
        check(session.store("1:*", "+FLAGS", "(\\Deleted)"))
        check(session.expunge())
    for line in plan.splitlines():
        words = line.split("\t")
        if words[0] == "folder":
            check(session.create(quoted(words[1])))
        elif words[0] == "message":
            flags = None if words[2] == "-" else "(" + words[2].replace(",", " ") + ")"
            with open(words[3], "rb") as message:
                check(session.append(quoted(words[1]), flags, None, message.read()))


def dump(session, name):
    out = sys.stdout.buffer
    count = int(check(session.select(quoted(name), readonly=True))[0])
    if count == 0:
        return
    data = check(session.fetch("1:*", "(UID FLAGS BODY.PEEK[] BODY.PEEK[HEADER])"))
    # imaplib splits one FETCH line at each literal: read the attributes from the joined parts.
    messages = []
    current = None
    for entry in data:
        if isinstance(entry, tuple):
            head, literal = entry
            if re.match(rb"\d+ \(", head):
                current = {"head": head, "literals": []}
                messages.append(current)
            else:
                current["head"] += head
            current["literals"].append((head, literal))
        elif current is not None:
            current["head"] += entry
    for message in messages:
        head = message["head"]
        uid = int(re.search(rb"UID (\d+)", head).group(1))
        flags = re.search(rb"FLAGS \(([^)]*)\)", head).group(1).decode("ascii").split()
        body = header = b""
        for part_head, literal in message["literals"]:
            if part_head.rstrip().endswith(b"BODY[HEADER] {%d}" % len(literal)):
                header = literal
            else:
                body = literal
        out.write(b"%d %s %d %d\n" % (uid, ",".join(flags).encode() or b"-", len(body), len(header)))
        out.write(body)
        out.write(header)


def main():
    port, user, password, action = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    session = imaplib.IMAP4("127.0.0.1", port, timeout=10)
    check(session.login(user, password))
    if action == "seed":
        seed(session, sys.stdin.read())
    elif action == "dump":
        dump(session, sys.argv[5])
    elif action == "delete":
        check(session.delete(quoted(sys.argv[5])))
    elif action == "folders":
        for delimiter, name in folders(session):
            sys.stdout.buffer.write(delimiter + b"\t" + name + b"\n")
    session.logout()


main()
