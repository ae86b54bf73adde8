"""Logs in to a POP3 or IMAP server with Python's own client and prints the Subject of each message in
order, one per line, or the server's refusal: mailbox_probe.py pop3|imap PORT USER PASSWORD."""
import email
import imaplib
import poplib
import sys


def pop3_subjects(port, user, password):
    session = poplib.POP3("127.0.0.1", port, timeout=10)
    session.user(user)
    session.pass_(password)
    count = len(session.list()[1])
    subjects = []
    for number in range(1, count + 1):
        lines = session.retr(number)[1]
        subjects.append(email.message_from_bytes(b"\r\n".join(lines))["Subject"])
    session.quit()
    return subjects


def imap_subjects(port, user, password):
    session = imaplib.IMAP4("127.0.0.1", port, timeout=10)
    session.login(user, password)
    session.select("INBOX", readonly=True)
    subjects = []
    for number in session.search(None, "ALL")[1][0].split():
        data = session.fetch(number, "(BODY.PEEK[HEADER])")[1]
        subjects.append(email.message_from_bytes(data[0][1])["Subject"])
    session.logout()
    return subjects


def main():
    protocol, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    try:
        subjects = (pop3_subjects if protocol == "pop3" else imap_subjects)(port, user, password)
    except (poplib.error_proto, imaplib.IMAP4.error) as refusal:
        print("refused", refusal)
        return
    for subject in subjects:
        print(subject)


main()
