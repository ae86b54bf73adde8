// The attachment list over a message that Python's email package built: names in RFC 2231 and
// encoded words, nested multiparts and uuencoded blocks in text bodies. The attachments are saved
// to a folder, one is removed and three are added, and Python checks the files and the reassembled
// message.
#include "platform/testing/TextLines.h"
#include "platform/win32/CodePage.h"
#include "vortane/Attachments.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"
#include "vortane/PartTree.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/LibraryTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace attachments_interop_test {

namespace {

using vlm::test::AnsiBstr;
using vlm::test::Names;
using vlm::test::ObjectOver;
using vlm::test::PythonCall;
using vlm::test::Taken;
using vlm::test::WindowOf;

// Python source run for every case: d[0] is this text, d[1] the case's argument.
const char* const kPythonAttachments = R"PY(
import base64, binascii, email, email.message, email.policy, os
from email.message import EmailMessage

def data(seed, n):
    return bytes((seed * 131 + i * 7 + (i >> 8)) % 256 for i in range(n))

def uu(name, payload):
    lines = ['begin 644 ' + name]
    for at in range(0, len(payload), 45):
        lines.append(binascii.b2a_uu(payload[at:at + 45]).decode().rstrip('\n'))
    return '\n'.join(lines + ['`', 'end']) + '\n'

def encoded_word_part(name, payload):
    part = email.message.Message()
    part['Content-Type'] = 'application/octet-stream'
    part['Content-Transfer-Encoding'] = 'base64'
    part['Content-Disposition'] = ('attachment; filename="=?utf-8?B?' +
                                   base64.b64encode(name.encode()).decode() + '?="')
    part.set_payload(base64.encodebytes(payload).decode())
    return part

# Names as the list gives them where they differ from the name in the mail.
SAFE = {'../../outside.txt': 'outside.txt', '..': 'attachment'}

def build():
    """The message, and its attachments as the list gives them in order:
    (listed name, name as Python reads it or None for a uuencoded block, kind, content)."""
    listed = []
    m = EmailMessage()
    m['Subject'] = 'attachments'
    m['From'] = 'a@example.org'
    inline = data(1, 200)
    m.set_content('Hello.\nThe file follows.\n' + uu('inline.bin', inline) + 'Bye.\n', cte='7bit')
    listed.append(('inline.bin', None, 'bytes', inline))
    names = ['a.pdf', 'caf\u00e9 r\u00e9sum\u00e9.pdf', 'k' * 90 + '\u00fc.bin', '../../outside.txt', '..']
    for seed, name in enumerate(names, 2):
        payload = data(seed, 500 * seed)
        m.add_attachment(payload, maintype='application', subtype='octet-stream', filename=name)
        listed.append((SAFE.get(name, name), name, 'bytes', payload))
    payload = data(9, 100)
    m.attach(encoded_word_part('na\u00efve.bin', payload))
    listed.append(('na\u00efve.bin', 'na\u00efve.bin', 'bytes', payload))
    nested = EmailMessage()
    deep = data(10, 90)
    nested.set_content('Inner text.\n' + uu('deep.bin', deep), cte='7bit')
    zipped = data(11, 300)
    nested.add_attachment(zipped, maintype='application', subtype='zip', filename='inner.zip')
    notes = 'Notes, line one.\nLine two.\n'
    nested.add_attachment(notes, filename='notes.txt')
    m.attach(nested)
    listed += [('deep.bin', None, 'bytes', deep), ('inner.zip', 'inner.zip', 'bytes', zipped),
               ('notes.txt', 'notes.txt', 'text', notes)]
    inner = EmailMessage()
    inner['Subject'] = 'forwarded'
    inner.set_content('Inner body.\n')
    m.add_attachment(inner, filename='fwd')
    listed.append(('fwd.eml', 'fwd', 'message', 'forwarded'))
    return m.as_bytes(policy=email.policy.SMTP), listed

def listed_names():
    return '\n'.join(name for name, *_ in build()[1]).encode()

ADDED_FILE = ('na\u00efve r\u00e9sum\u00e9.txt', data(20, 1000))
ADDED_TEXT = ('notes2.txt', 'Gr\u00fc\u00dfe,\r\nline two.\r\n')
ADDED_OBJECT = ('data.bin', b'0123456789window of a data object\r\n')

def same(kind, got, content):
    if kind == 'bytes':
        return got == content
    if kind == 'text':
        return got.replace(b'\r\n', b'\n') == content.replace('\r\n', '\n').encode()
    return email.message_from_bytes(got, policy=email.policy.default)['Subject'] == content

def check_folder(folder):
    folder = folder.decode()
    listed = build()[1]
    problems = []
    files = sorted(os.listdir(folder))
    if files != sorted(name for name, *_ in listed):
        problems.append('files: %r' % files)
    for name, _, kind, content in listed:
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not same(kind, open(path, 'rb').read(), content):
            problems.append(name + ' differs')
    if os.listdir(os.path.dirname(folder)) != [os.path.basename(folder)]:
        problems.append('written outside the folder')
    return ('\n'.join(problems) or 'ok').encode()

def check_reassembled(raw):
    m = email.message_from_bytes(raw, policy=email.policy.default)
    found = {}
    for part in m.walk():
        if part.get_filename():
            found[part.get_filename()] = part
    want = {python_name: (kind, content, None) for _, python_name, kind, content in build()[1]
            if python_name not in (None, 'a.pdf')}
    want[ADDED_FILE[0]] = ('bytes', ADDED_FILE[1], 'text/plain')
    want[ADDED_TEXT[0]] = ('text', ADDED_TEXT[1], 'text/plain')
    want[ADDED_OBJECT[0]] = ('text', ADDED_OBJECT[1][10:].decode(), 'application/octet-stream')
    problems = ['a.pdf is still there'] if 'a.pdf' in found else []
    for name, (kind, content, content_type) in want.items():
        part = found.get(name)
        if part is None:
            problems.append('missing %r among %r' % (name, sorted(found)))
            continue
        if content_type and part.get_content_type() != content_type:
            problems.append('%r is %s' % (name, part.get_content_type()))
        got = part.get_payload(0).as_bytes() if kind == 'message' else part.get_payload(decode=True)
        if not same(kind, got, content):
            problems.append('%r differs: %r' % (name, got[:60]))
    return ('\n'.join(problems) or 'ok').encode()
)PY";

// Python's values of the expressions with d[1] = argument, in order.
std::vector<std::string> Python(const std::vector<std::string>& expressions,
                                const std::string& argument = "") {
    // Turns each expression into one call and sends them together as a single case, so the Python
    // source above is paired with one argument for the whole batch. The answers come back in the
    // order of the expressions, which lets callers pick them by position.
    std::vector<std::string> calls;
    for (const std::string& expression : expressions)
        calls.push_back(PythonCall(expression));
    const auto results = vlm::test::RunPython(calls, {{kPythonAttachments, argument}});
    // One case was sent, so one result is expected. Otherwise there are as many placeholders as
    // expressions: callers index the vector without checking its size, and a failed run then shows
    // up as "<python failed>" in their comparisons instead of as a read past the end.
    return results.size() == 1 ? results[0] : std::vector<std::string>(expressions.size(), "<python failed>");
}

using vlm::testing::Lines;

// Where a part's body lies: parts of two walks over one message share the array and the window.
const BYTE* BodyStart(IKVBMessagePart* part) {
    // The address serves as the identity of a body. It is returned after the view it came from is
    // gone, so compare it but do not read through it. A part without a body, or one whose bytes
    // cannot be locked, gives null.
    ComPtr<IKVBDataObject> body;
    part->get_Body(body.ReleaseAndGetAddressOf());
    KVBDataObjectBytes view;
    return body && SUCCEEDED(KVBLockDataObjectBytes(body.Get(), view)) ? view.bytes : nullptr;
}

// Removes from the tree the part whose body is the attachment's, and tells whether it was there.
bool RemoveFromTree(std::vector<KVBPartNode>& nodes, IKVBMessagePart* attachment) {
    // The nodes are a flat list, so a part nested several levels down is found by this plain loop
    // without recursion. A node without a parts collection has no children to compare and is
    // passed over.
    for (const KVBPartNode& node : nodes) {
        if (!node.parts)
            continue;
        LONG count = 0;
        node.parts->get_PartsCount(&count);
        for (LONG index = 0; index < count; ++index) {
            ComPtr<IKVBMessagePart> child;
            node.parts->get_Part(index, child.ReleaseAndGetAddressOf());
            // The list and the tree hold different objects for the same part, so comparing
            // interface pointers would not match them; the body address does. Returning right
            // after RemovePart also means the shifted indexes and the outdated count are not used
            // again.
            if (BodyStart(child.Get()) == BodyStart(attachment))
                return SUCCEEDED(node.parts->RemovePart(index));
        }
    }
    return false;
}

// Both tests start from the same state: root holds the parsed message and list its attachments.
// The two objects are created with the fixture, before SetUp runs, and SetUp fills them in that
// order because list->Parse reads the parts of root.
class AttachmentsInterop : public vlm::test::RegisteredVortane {
protected:
    void SetUp() override {
        RegisteredVortane::SetUp();
        // The inner single quotes make each expression a Python string literal. The order must
        // match the Given enum below, since the answers are looked up by those numbers:
        // "'ADDED_TEXT[1].encode()'" stands sixth and is read as given[kText], which is 5.
        given = Python({"'build()[0]'", "'listed_names()'", "'ADDED_FILE[0].encode()'", "'ADDED_FILE[1]'",
                        "'ADDED_TEXT[0].encode()'", "'ADDED_TEXT[1].encode()'", "'ADDED_OBJECT[0].encode()'",
                        "'ADDED_OBJECT[1]'"});
        // The message bytes are taken from one build and kept. The checks in Python call build()
        // again but use just its second value, the expected attachments, which depend on fixed
        // seeds and names and so come out the same each time.
        message = given[kMessage];
        ASSERT_EQ(root->ParseObject(ObjectOver(message).Get()), S_OK);
        ASSERT_EQ(list->Parse(root.Get()), S_OK);
    }

    static ComPtr<CKVBMessagePart> NewPart() {
        ComPtr<CKVBMessagePart> part;
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be
        // used in a function that returns one. The same holds for NewList.
        EXPECT_EQ(vlm::CreateObject(part), S_OK);
        return part;
    }
    static ComPtr<CKVBMessageAttachments> NewList() {
        ComPtr<CKVBMessageAttachments> list;
        EXPECT_EQ(vlm::CreateObject(list), S_OK);
        return list;
    }

    // What Python built, in the order SetUp asks for it.
    enum Given { kMessage, kListedNames, kFileName, kFileBytes, kTextName, kText, kObjectName, kObjectBytes };
    std::vector<std::string> given;
    std::string message;
    ComPtr<CKVBMessagePart> root = NewPart();
    ComPtr<CKVBMessageAttachments> list = NewList();
};

TEST_F(AttachmentsInterop, ListsDecodesAndSavesWhatPythonAttached) {
    // Eleven names, with the list's own spelling where it differs from the mail:
    // "../../outside.txt" is expected as "outside.txt", ".." as "attachment" and the forwarded
    // message "fwd" as "fwd.eml". They travel as one text with a name on each line, so no name
    // built in Python may contain a line break.
    const std::vector<std::string> expected = Lines(given[kListedNames]);
    ASSERT_EQ(Names(list.Get()), expected);

    // Two levels on purpose: check_folder also looks at the parent "out" and expects nothing but
    // "saved" in it. A listed name that still carried one ".." would put its file there and be
    // reported.
    const std::filesystem::path saved = std::filesystem::path(home.Path()) / "out" / "saved";
    std::filesystem::create_directories(saved);
    const std::vector<std::string> names = Names(list.Get());
    for (LONG index = 0; index < static_cast<LONG>(names.size()); ++index) {
        ComPtr<IKVBDataObject> data;
        ASSERT_EQ(list->get_Binary(index, data.ReleaseAndGetAddressOf()), S_OK);
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before Python opens it. Joining with / would drop the folder if a listed name
        // were an absolute path, which is one more reason the names must be single components.
        std::ofstream(saved / names[index], std::ios::binary) << WindowOf(data.Get());
    }
    EXPECT_EQ(Python({"'check_folder(d[1])'"}, saved.string())[0], "ok");
}

TEST_F(AttachmentsInterop, RemovedAndAddedAttachmentsReassembleForPython) {
    std::vector<KVBPartNode> nodes;
    // The tree is expanded before anything is changed, because the removal and the additions below
    // work on the collections in nodes. nodes[0] belongs to the root.
    ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK);
    const std::vector<std::string> before = Names(list.Get());
    // a.pdf is the second entry, after the uuencoded inline.bin, so the index is 1. Its part has
    // to be fetched before Remove, which shifts the entries behind it.
    const auto pdf = std::find(before.begin(), before.end(), "a.pdf") - before.begin();
    ComPtr<IKVBMessagePart> removed;
    ASSERT_EQ(list->get_Part(static_cast<LONG>(pdf), removed.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(RemoveFromTree(nodes, removed.Get()));
    // The list does not edit the message it was read from. The part is therefore taken out twice,
    // from the tree and from the list, or the two would disagree in the last comparison.
    ASSERT_EQ(list->Remove(static_cast<LONG>(pdf)), S_OK);

    const std::filesystem::path file = std::filesystem::path(home.Path()) / given[kFileName];
    std::ofstream(file, std::ios::binary) << given[kFileBytes];
    // first marks where the added entries begin. Ten of the eleven entries are left after the
    // removal, so the file gets index 10, the text and the object follow, and the count becomes
    // 13.
    LONG first = -1, index = -1;
    ASSERT_EQ(list->AttachFile(AnsiBstr(file.string()).Get(), &first), S_OK);
    ASSERT_EQ(list->Attach(AnsiBstr(given[kText]).Get(), AnsiBstr(given[kTextName]).Get(), 0, 1, &index),
              S_OK);
    ComPtr<IKVBDataObject> object = ObjectOver(given[kObjectBytes]);
    LONG length = 0;
    object->get_Length(&length);
    // Narrows the window to what follows the ten digits. The length is read beforehand and
    // shortened by the same 10, so the window ends with the array: 35 bytes become the 25 that
    // check_reassembled expects from ADDED_OBJECT[1][10:].
    object->put_Position(10);
    object->put_Length(length - 10);
    ASSERT_EQ(list->AttachObject(object.Get(), AnsiBstr(given[kObjectName]).Get(), 1, 0, &index), S_OK);
    LONG count = 0;
    list->get_Count(&count);
    for (LONG added = first; added < count; ++added) {
        ComPtr<IKVBMessagePart> part;
        ASSERT_EQ(list->get_Part(added, part.ReleaseAndGetAddressOf()), S_OK);
        // Index -1 adds the part instead of replacing one. The parts go into the root's collection
        // in list order, which the comparison of the names at the end relies on.
        ASSERT_EQ(nodes[0].parts->put_Part(-1, part.Get()), S_OK);
    }
    // The changes were made in the expanded nodes, so the tree is put together first and the root
    // is asked for the whole message afterwards.
    ASSERT_EQ(KVBAssemblePartTree(nodes), S_OK);
    ComPtr<IKVBDataObject> assembled;
    ASSERT_EQ(root->AssembleObject(assembled.ReleaseAndGetAddressOf()), S_OK);
    const std::string reassembled = WindowOf(assembled.Get());
    EXPECT_EQ(Python({"'check_reassembled(d[1])'"}, reassembled)[0], "ok");

    // Read again, the message lists the same attachments.
    ComPtr<CKVBMessagePart> again = NewPart();
    ASSERT_EQ(again->ParseObject(ObjectOver(reassembled).Get()), S_OK);
    ComPtr<CKVBMessageAttachments> relisted = NewList();
    ASSERT_EQ(relisted->Parse(again.Get()), S_OK);
    // This also covers inline.bin and deep.bin: check_reassembled leaves out entries without a
    // Python name, so the uuencoded blocks are compared here alone.
    EXPECT_EQ(Names(relisted.Get()), Names(list.Get()));
}

} // namespace

} // namespace attachments_interop_test
