#!/usr/bin/python3
"""Reads a message file with Python's email package and prints what it holds as JSON, one object:
  "headers": [[name, value decoded], ...] in order,
  "parts": one object per leaf part in walk order: "type" (the content type), "charset", "encoding"
           (Content-Transfer-Encoding), "filename" and "payload" (the decoded bytes as hex),
  "defects": the parser's complaints, as class names.
"""
import email
import email.policy
import json
import sys


def main(path):
    with open(path, "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        parts.append({
            "type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "encoding": part.get("Content-Transfer-Encoding", ""),
            "filename": part.get_filename(),
            "payload": (part.get_payload(decode=True) or b"").hex(),
        })
    defects = [type(d).__name__ for part in message.walk() for d in part.defects]
    print(json.dumps({
        "headers": [[name, str(value)] for name, value in message.items()],
        "parts": parts,
        "defects": defects,
    }))


if __name__ == "__main__":
    main(sys.argv[1])
