"""An MDA for the broker's tests: stores the message on standard input as a new numbered file in
the folder given (1.eml, 2.eml, ...), never overwriting one.

Usage: store_message.py FOLDER
"""
import os
import sys

folder = sys.argv[1]
data = sys.stdin.buffer.read()
number = 1
while True:
    try:
        fd = os.open(os.path.join(folder, f"{number}.eml"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        break
    except FileExistsError:
        number += 1
with os.fdopen(fd, "wb") as out:
    out.write(data)
