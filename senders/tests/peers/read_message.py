#!/usr/bin/python3
"""Reads a message file with Python's email package and prints what it holds, one item a line, fields
separated by tabs:
  header NAME VALUE                            each header field in order, encoded words decoded
  part TYPE CHARSET ENCODING FILENAME PAYLOAD  each leaf part in walk order; PAYLOAD is the decoded
                                               bytes in hex, "-" stands for nothing; a part without a
                                               file name has its line ends made LF and trailing ones cut
  date TIMESTAMP                               the Date field as seconds since the epoch
  enclosed TYPE ENCODING FILENAME SUBJECT      each message/* part in walk order, with the Subject of
                                               the message it encloses; the enclosed message's own
                                               parts follow as part lines
  defect NAME                                  each complaint of the parser
"""
import email
import email.policy
import email.utils
import sys


def clean(text):
    return "-" if text is None or text == "" else str(text).replace("\t", " ").replace("\n", " ")


def main(path):
    with open(path, "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    for name, value in message.items():
        print("header\t%s\t%s" % (name, clean(value)))
    for part in message.walk():
        for defect in part.defects:
            print("defect\t" + type(defect).__name__)
        if part.get_content_maintype() == "message":
            inner = part.get_payload(0) if part.is_multipart() else None
            print("enclosed\t%s\t%s\t%s\t%s" % (part.get_content_type(),
                                                 clean(part.get("Content-Transfer-Encoding")),
                                                 clean(part.get_filename()),
                                                 clean(inner["Subject"] if inner is not None else None)))
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        if not part.get_filename():
            payload = payload.replace(b"\r\n", b"\n").rstrip(b"\n")
        print("part\t%s\t%s\t%s\t%s\t%s" % (part.get_content_type(), clean(part.get_content_charset()),
                                          clean(part.get("Content-Transfer-Encoding")),
                                          clean(part.get_filename()), payload.hex() or "-"))
    if message["Date"]:
        print("date\t%d" % email.utils.mktime_tz(email.utils.parsedate_tz(str(message["Date"]))))


if __name__ == "__main__":
    main(sys.argv[1])
