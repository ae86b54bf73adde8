// What the Attachments Writer's tests share: the messages Python's email package writes, each with a
// NAME.expect file beside it that lists, one line each, the name a written attachment must have and, hex
// encoded, the bytes Python decodes for it (base64, quoted-printable, uuencoded, RFC 2231 and encoded-word
// names, repeated names, an enclosed message, which the attachment list keeps whole), and messages whose
// names are hostile, three attachments, none, or names to split; and seven messages whose attachments have
// no name or are enclosed messages, each with a NAME.shown file of what Python's own walk finds.
#pragma once

#include <string>
#include <utility>
#include <vector>

inline const char* const kWriteAttachmentMessages = R"PY(
import binascii, os, sys, urllib.parse
from email import policy
from email.message import EmailMessage, MIMEPart
from email.parser import BytesParser

OUT = sys.argv[1]
BINARY = bytes(range(256)) * 3
TEXT = 'Price: 10 = 5+5\tend   \nCaf\u00e9 cr\u00e8me, a long line ' + 'x' * 90 + '\n'

def base(subject):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = 'Shop <shop@example.com>'
    m['To'] = 'Ann <ann@example.org>'
    m.set_content('See the attachments.\n')
    return m

def save(name, data):
    with open(os.path.join(OUT, name + '.eml'), 'wb') as f:
        f.write(data)

def listed(part):
    # The attachment list of the MIME library: multiparts opened, enclosed messages kept whole.
    if part.is_multipart() and part.get_content_maintype() == 'multipart':
        for child in part.get_payload():
            yield from listed(child)
        return
    name = part.get_filename()
    if name is None:
        return
    if part.get_content_type() == 'message/rfc822':
        body = part.get_payload()[0].as_bytes(policy=policy.SMTP)
        yield (name if '.' in name else name + '.eml'), body
    elif part.get('Content-Transfer-Encoding', '').lower() == 'quoted-printable':
        # Its hard line breaks are CR LF in the message, as written; Python's parser makes them LF.
        yield name, part.get_payload(decode=True).replace(b'\n', b'\r\n')
    else:
        yield name, part.get_payload(decode=True)

def expect(name, extra=()):
    with open(os.path.join(OUT, name + '.eml'), 'rb') as f:
        m = BytesParser(policy=policy.default).parse(f)
    used = set()
    with open(os.path.join(OUT, name + '.expect'), 'w') as f:
        for filename, data in list(listed(m)) + list(extra):
            stem, dot, ext = filename.rpartition('.')
            if not dot:
                stem, ext = filename, ''
            else:
                ext = '.' + ext
            shown, n = filename, 1
            while shown in used:
                shown, n = stem + ' (%d)' % n + ext, n + 1
            used.add(shown)
            f.write(shown + '\t' + data.hex() + '\n')

m = base('base64')
m.add_attachment(BINARY, maintype='application', subtype='octet-stream', filename='table.bin')
save('base64', m.as_bytes(policy=policy.SMTP)); expect('base64')

m = base('quoted-printable')
m.add_attachment(TEXT, subtype='plain', cte='quoted-printable', filename='note.txt')
save('qp', m.as_bytes(policy=policy.SMTP)); expect('qp')

uu = binascii.b2a_uu(b'hidden bytes \x00\xff')
part = MIMEPart()
part['Content-Type'] = 'application/octet-stream'
part['Content-Disposition'] = 'attachment; filename="data.bin"'
part['Content-Transfer-Encoding'] = 'x-uuencode'
part.set_payload('begin 644 data.bin\n' + uu.decode() + '`\nend\n')
m = base('uuencode'); m.make_mixed(); m.attach(part)
block = b'begin 644 inline.dat\n' + binascii.b2a_uu(b'inline uu block') + b'`\nend\n'
m2 = EmailMessage(); m2['Subject'] = 'uu block'; m2['From'] = 'a@example.com'
m2.set_content('Before\n' + block.decode() + 'After\n')
save('uu', m.as_bytes(policy=policy.SMTP)); expect('uu')
save('uublock', m2.as_bytes(policy=policy.SMTP)); expect('uublock', [('inline.dat', b'inline uu block')])

m = base('names')
m.add_attachment(b'rfc2231', maintype='application', subtype='pdf', filename=('utf-8', '', 'R\u00e9sum\u00e9 f\u00fcr Ann.pdf'))
m.add_attachment(b'encoded', maintype='application', subtype='pdf', filename='X')
data = m.as_bytes(policy=policy.SMTP).replace(b'filename="X"', b'filename="=?utf-8?q?=C3=9Cbersicht_2026.pdf?="')
save('names', data); expect('names')

m = base('repeated')
for body in (b'first', b'second', b'third'):
    m.add_attachment(body, maintype='application', subtype='pdf', filename='report.pdf')
m.add_attachment(b'fourth', maintype='application', subtype='pdf', filename='report (1).pdf')
save('repeated', m.as_bytes(policy=policy.SMTP)); expect('repeated')

inner = base('inner')
inner.add_attachment(b'inner bytes', maintype='application', subtype='octet-stream', filename='inner.bin')
part = MIMEPart()
part.set_content(inner)
part.add_header('Content-Disposition', 'attachment', filename='forwarded')
m = base('nested'); m.make_mixed(); m.attach(part)
m.add_attachment(b'outer', maintype='application', subtype='octet-stream', filename='outer.bin')
save('nested', m.as_bytes(policy=policy.SMTP)); expect('nested', [('inner.bin', b'inner bytes')])

def hostile(name, filenames):
    # Each name as an RFC 2231 parameter, so that every byte reaches the MIME library as written.
    data = (b'From: Shop <shop@example.com>\r\nSubject: ' + name.encode() + b'\r\nMIME-Version: 1.0\r\n'
            b'Content-Type: multipart/mixed; boundary="B"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nHello\r\n')
    for i, filename in enumerate(filenames):
        data += (b'--B\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; '
                 b"filename*=utf-8''" + urllib.parse.quote(filename, safe='').encode() + b'\r\n\r\nbody' +
                 str(i).encode() + b'\r\n')
    save(name, data + b'--B--\r\n')

hostile('hostile', ['.', '..', '...', '../../etc/passwd', '/abs/x.txt', 'a\\b.txt', 'dir/', 'c:evil.txt',
                    'tab\x01here\x7f.txt', 'n' * 10000 + '.txt', ''])
m = base('three')
for name in ('a.bin', 'b.bin', 'c.bin'):
    m.add_attachment(name.encode(), maintype='application', subtype='octet-stream', filename=name)
save('three', m.as_bytes(policy=policy.SMTP))
m = base('plain'); save('plain', m.as_bytes(policy=policy.SMTP))
m = base('big')
m.add_attachment(b'small', maintype='application', subtype='octet-stream', filename='small.bin')
m.add_attachment(bytes(200000), maintype='application', subtype='octet-stream', filename='big.bin')
m.add_attachment(b'after', maintype='application', subtype='octet-stream', filename='after.bin')
save('big', m.as_bytes(policy=policy.SMTP))
EXT = {'application/pdf': '.pdf', 'image/png': '.png', 'text/plain': '.txt', 'application/zip': '.zip'}
def shown(m):
    # What a mail reader shows as attachments, found by Python's own iter_attachments: multiparts among
    # them opened, enclosed messages written whole and opened in turn; an unnamed part named "attachment"
    # with an extension from its type, an unnamed enclosed message "message.eml".
    out = []
    def visit(container):
        for part in container.iter_attachments():
            if part.get_content_maintype() == 'multipart':
                visit(part)
                continue
            name = part.get_filename()
            if part.get_content_type() == 'message/rfc822':
                inner = part.get_payload()[0]
                out.append(((name if '.' in name else name + '.eml') if name else 'message.eml',
                            inner.as_bytes(policy=policy.SMTP)))
                if inner.is_multipart():
                    visit(inner)
            else:
                out.append((name or 'attachment' + EXT.get(part.get_content_type(), '.bin'),
                            part.get_payload(decode=True)))
    visit(m)
    return out
def unnamed(name, m):
    save(name, m.as_bytes(policy=policy.SMTP))
    with open(os.path.join(OUT, name + '.eml'), 'rb') as f:
        parsed = BytesParser(policy=policy.default).parse(f)
    with open(os.path.join(OUT, name + '.shown'), 'w') as f:
        for filename, data in shown(parsed):
            f.write(filename + '\t' + data.hex() + '\n')
def raw_part(ctype, disposition, data):
    part = MIMEPart()
    part['Content-Type'] = ctype
    if disposition is not None:
        part['Content-Disposition'] = disposition
    part['Content-Transfer-Encoding'] = 'base64'
    part.set_payload(binascii.b2a_base64(data).decode())
    return part
def mixed(subject, *parts):
    m = base(subject); m.make_mixed()
    for part in parts:
        m.attach(part)
    return m
def enclosed(message, disposition=None):
    part = MIMEPart()
    part.set_content(message)
    if disposition:
        part.add_header('Content-Disposition', 'attachment', filename=disposition)
    return part
unnamed('u-disposition', mixed('no filename', raw_part('application/pdf', 'attachment', b'%PDF one')))
unnamed('u-empty', mixed('empty filename', raw_part('image/png', 'attachment; filename=""', b'\x89PNG two')))
unnamed('u-bare', mixed('bare part', raw_part('application/octet-stream', None, b'\x00three\xff'),
                        raw_part('application/zip', None, b'PK four')))
unnamed('u-text', mixed('second text', raw_part('text/plain', None, b'second text')))
inner = base('inner')
inner.add_attachment(b'inner named', maintype='application', subtype='pdf', filename='inner.pdf')
inner.attach(raw_part('application/pdf', 'attachment', b'inner unnamed'))
unnamed('u-enclosed', mixed('enclosed', enclosed(inner)))
named = base('named inner')
named.add_attachment(b'zip bytes', maintype='application', subtype='zip', filename='inner.zip')
unnamed('u-enclosed-named', mixed('enclosed named', enclosed(named, 'fwd')))
deepest = base('deepest')
deepest.add_attachment(b'deep bytes', maintype='application', subtype='octet-stream', filename='deep.bin')
middle = mixed('middle', enclosed(deepest))
unnamed('u-enclosed-twice', mixed('enclosed twice', enclosed(middle),
                                  raw_part('application/pdf', 'attachment', b'%PDF outer')))
m = base('naming')
for name in ('archive.tar.gz', '.profile', 'README'):
    m.add_attachment(name.encode(), maintype='application', subtype='octet-stream', filename=name)
save('naming', m.as_bytes(policy=policy.SMTP))
)PY";

// The lines of a NAME.expect file: the name to write and the bytes.
inline std::vector<std::pair<std::string, std::string>> ExpectedAttachments(const std::string& listing) {
    // Entries keep the listing's order: first what listed() yields, then what the script passed as
    // extra. The message nested gives forwarded.eml, outer.bin and inner.bin; the first gained its
    // .eml because the name forwarded has no dot, and the last is the attachment inside the
    // enclosed message, which listed() does not open. With two entries from names and one from uu,
    // that makes the six the run test counts.
    std::vector<std::pair<std::string, std::string>> expected;
    // An empty listing gives no entries, and a test that only loops over the result would then
    // check nothing and pass. A test should therefore also compare a count, as the run test does
    // with found.
    std::size_t start = 0;
    // start is the first character of a line and end its LF, which the step skips. The condition
    // sets end before the body or the step reads it. Text after the last LF is not read; the
    // script ends each line with one, so a listing it wrote is read whole.
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = listing.substr(start, end - start);
        // The first tab ends the name, so a name may hold spaces and brackets, as report (1).pdf
        // does, but no tab. Each line must have a tab: without one, tab + 1 wraps round to 0 and
        // the decoding would start at the line's first character, where std::stoi throws on text
        // that is not a hex digit.
        const std::size_t tab = line.find('\t');
        // Begins empty for each line, so an attachment without bytes, written as a name, a tab and
        // nothing more, still becomes an entry with an empty string.
        std::string bytes;
        // Reads two hex digits per byte. For a.bin, a tab and 00ff, the tab is at 5 and the line
        // is 10 long: at 6 gives 0, at 8 gives 255, and at 10 the test 11 < 10 ends the loop. The
        // test on at + 1 leaves out a digit without a partner; Python's hex() writes pairs, so
        // none is lost.
        for (std::size_t at = tab + 1; at + 1 < line.size(); at += 2)
            bytes += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
        // The bytes are held with their length, so zero bytes count in a comparison: table.bin
        // expects 768 bytes, the values 0 to 255 three times over. Passing them on as a C string
        // would cut them at the first zero.
        expected.emplace_back(line.substr(0, tab), bytes);
    }
    // A vector of pairs rather than a map matters for NAME.shown files, which have the same line
    // format and can be read here too. Their names are not made unique: u-enclosed-twice lists
    // message.eml twice, once for each enclosed message, then deep.bin and attachment.pdf. The
    // messages hostile, three, plain, big and naming have no listing of either kind, so a test
    // that uses them has to state its own names and bytes.
    return expected;
}
