// Python's reading of messages as trees: for each file named on its command line, one line per part,
// indented two blanks per level, with its content type, " name=" and its file name when it has one,
// for a leaf its payload decoded from its transfer encoding (CR LF as LF) in Python's bytes notation,
// and for text/html " cte=" and its transfer encoding before the payload; then a line "=====".
#pragma once

namespace vlm::test {

inline const char* const kPythonTrees = R"PY(
import sys
from email import policy
from email.parser import BytesParser

def show(part, depth, out):
    line = '  ' * depth + part.get_content_type()
    name = part.get_filename()
    if name is not None:
        line += ' name=' + name
    if part.is_multipart():
        out.append(line)
        for child in part.iter_parts():
            show(child, depth + 1, out)
        return
    if part.get_content_type() == 'text/html':
        line += ' cte=' + str(part['Content-Transfer-Encoding'])
    out.append(line + ' ' + repr(part.get_payload(decode=True).replace(b'\r\n', b'\n')))

for path in sys.argv[1:]:
    out = []
    show(BytesParser(policy=policy.default).parsebytes(open(path, 'rb').read()), 0, out)
    print('\n'.join(out))
    print('=====')
)PY";

} // namespace vlm::test
