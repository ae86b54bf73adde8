"""Writes a message file for the SMTP Sender's "Load Message ..." with Python's email package.

usage: write_message.py KIND PATH, KIND one of plain, mixed, alternative, related.
Every kind has an encoded subject, an encoded sender name, three recipients (one quoted name holding a
comma), Received, Date, Message-ID and a custom field; lines end in CR LF.
"""
import email.policy
import sys
from email.headerregistry import Address
from email.message import EmailMessage


def headers(message):
    message["Received"] = "from relay.example.org by mx.example.net; Mon, 2 Mar 2026 10:00:00 +0000"
    message["From"] = Address("Jürgen Weiß", "juergen", "example.org")
    message["To"] = [Address("Ann Lee", "ann", "example.org"), Address("", "bob", "example.org"),
                     Address("Carl, Jr.", "carl", "example.org")]
    message["Subject"] = "Grüße aus Köln"
    message["Date"] = "Mon, 02 Mar 2026 10:00:00 +0000"
    message["Message-ID"] = "<load-1@example.org>"
    message["X-Order"] = "4711"


def build(kind):
    message = EmailMessage()
    headers(message)
    text = "Grüße,\nzweite Zeile\n"
    if kind == "plain":
        message.set_content(text, cte="quoted-printable")
    elif kind == "mixed":
        message.set_content(text, cte="base64")
        message.add_attachment(b"%PDF-1.4 order", maintype="application", subtype="pdf",
                               filename="order.pdf")
    elif kind == "alternative":
        message.set_content(text, cte="quoted-printable")
        message.add_alternative("<p>Grüße</p>\n", subtype="html", cte="base64")
    elif kind == "related":
        message.set_content("<p>Grüße <img src=\"cid:logo\"></p>\n", subtype="html", cte="quoted-printable")
        message.add_related(b"GIF89a", maintype="image", subtype="gif", cid="<logo>")
    else:
        raise SystemExit("unknown kind " + kind)
    return message


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as out:
        out.write(build(sys.argv[1]).as_bytes(policy=email.policy.SMTP))
