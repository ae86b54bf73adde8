"""What the broker's tests check in files independently of the broker.

Usage:
  mail_files.py parse FILE...   each file as Python's email parser reads it: "FILE subject=S defects=N"
  mail_files.py rfc822-uid FILE...
      the identifier a folder store gives each file: "VLM105:" name up to the first "." without blanks,
      extension after the last "." ("MSG" with none), size, and the low 32 bits of the creation time
      counted in 100 ns since 1601 (the change time of the content where no creation time is kept)
"""
import email
import email.policy
import os
import subprocess
import sys

FILETIME_EPOCH_OFFSET = 11644473600


def creation_ticks(path):
    out = subprocess.run(["stat", "--printf", "%W\n%w", path], capture_output=True, text=True, check=True)
    seconds, human = out.stdout.split("\n", 1)
    if int(seconds) == 0:
        ns = os.stat(path).st_mtime_ns
    else:
        fraction = human.split(" ")[1].split(".")[1] if "." in human else "0"
        ns = int(seconds) * 1_000_000_000 + int(fraction.ljust(9, "0")[:9])
    return (ns // 1_000_000_000 + FILETIME_EPOCH_OFFSET) * 10_000_000 + (ns % 1_000_000_000) // 100


def rfc822_uid(path):
    name = os.path.basename(path)
    stem = name.split(".", 1)[0].replace(" ", "").upper()
    extension = name.rsplit(".", 1)[1].upper() if "." in name else "MSG"
    return f"VLM105:{stem}:{extension}:{os.path.getsize(path)}:{creation_ticks(path) & 0xFFFFFFFF}"


def main():
    mode, files = sys.argv[1], sys.argv[2:]
    for path in files:
        if mode == "parse":
            with open(path, "rb") as source:
                parsed = email.message_from_bytes(source.read(), policy=email.policy.default)
            print(f"{path} subject={parsed['subject']} defects={len(parsed.defects)}")
        elif mode == "rfc822-uid":
            print(rfc822_uid(path))


if __name__ == "__main__":
    main()
