// The attachment list: what Parse lists and under which names, and the parts the attach calls build.
#include "vortane/Attachments.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/TempHome.h"
#include "vortane/AttachmentFileName.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/MessagePart.h"
#include "vortane/PartTree.h"
#include "vortane/UUEncodedBlocks.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/LibraryTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace attachments_test {

namespace {

using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Escaped;
using vlm::test::HeaderPairs;
using vlm::test::Names;
using vlm::test::New;
using vlm::test::ObjectOver;
using vlm::test::Pairs;
using vlm::test::Taken;
using vlm::test::WindowOf;

// The part is returned even when parsing fails; the failure is recorded and the caller's own
// checks go on. ASSERT would not compile here, as the function returns a value.
ComPtr<CKVBMessagePart> ParsedPart(std::string_view message) {
    ComPtr<CKVBMessagePart> part = New<CKVBMessagePart>();
    EXPECT_EQ(part->ParseObject(ObjectOver(message).Get()), S_OK);
    return part;
}

std::string Binary(IKVBMessageAttachments* list, LONG index) {
    ComPtr<IKVBDataObject> data;
    EXPECT_EQ(list->get_Binary(index, data.ReleaseAndGetAddressOf()), S_OK);
    return WindowOf(data.Get());
}

// Null for an index outside the list, although the call itself succeeds; check the pointer before
// using it where the index may be out of range.
ComPtr<IKVBMessagePart> PartAt(IKVBMessageAttachments* list, LONG index) {
    ComPtr<IKVBMessagePart> part;
    EXPECT_EQ(list->get_Part(index, part.ReleaseAndGetAddressOf()), S_OK);
    return part;
}

std::string BodyOf(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> body;
    part->get_Body(body.ReleaseAndGetAddressOf());
    return WindowOf(body.Get());
}

// Writes a complete multipart entity, header included, so that the result can be passed in again
// as a part of another one. Multipart("mixed", {"x"}) gives the Content-Type line, a blank line,
// then "--b1", "x" and "--b1--", each ended by CRLF. The CRLF before a delimiter belongs to the
// delimiter, so the body of kText stays "Hello." without a line break.
std::string Multipart(const std::string& subtype, const std::vector<std::string>& parts) {
    // Counts across calls, so nested multiparts get different boundaries. With a shared one, the
    // first delimiter of the inner part would end the outer part.
    static int made = 0;
    const std::string boundary = "b" + std::to_string(++made);
    std::string text = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const std::string& part : parts)
        text += "--" + boundary + "\r\n" + part + "\r\n";
    return text + "--" + boundary + "--\r\n";
}

// "abc" uuencoded, as the lines between "begin" and "end"; a block's lines end before the LF of
// the "end" line.
const std::string kUULines = "#86)C\r\n`\r\n";
// Just the last LF is gone compared with kUULines, 9 bytes instead of 10; the CR before it stays.
// The first character is the count, "#" being 35 and 35 - 32 = 3 bytes. The other four give 24,
// 22, 9 and 35 in the same way, and these 6-bit groups join to 0x61 0x62 0x63, "abc".
const std::string kUUBlock = "#86)C\r\n`\r";
// Plain text without a file name: placed first, it takes the role of the message text, so that the
// parts after it are judged as attachments.
const std::string kText = "Content-Type: text/plain\r\n\r\nHello.";
const std::string kPdf =
    "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n%PDF";

// The parameters are inserted unchanged, so each case controls its own quoting and RFC 2231 form.
// The Content-Type carries no name, which leaves Content-Disposition as the one source of the
// listed name.
std::string Named(const std::string& parameters) {
    return "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; " + parameters +
           "\r\n\r\nbytes";
}

TEST(UUEncodedBlocks, FoundAfterALineBreakUpToTheEndLine) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> blocks; // name, lines
    };
    const std::vector<Case> cases = {
        {"one block between text",
         "Hi.\r\nbegin 644 x.bin\r\n" + kUULines + "end\r\nBye.\r\n",
         {{"x.bin", kUUBlock}}},
        {"two blocks",
         "a\nbegin 600 one\nAAA\nend\nb\nbegin 755 two\nBBB\nend\n",
         {{"one", "AAA"}, {"two", "BBB"}}},
        {"blanks before the name and the lines", "a\nbegin 644 \t x \r\n\r\n AAA\nend", {{"x", "AAA"}}},
        {"the name ends at its first blank, the lines start on the next line",
         "a\nbegin 644 a b\r\nAAA\nend\n",
         {{"a", "AAA"}}},
        {"no line before the begin line", "begin 644 x.bin\nAAA\nend\n", {}},
        {"a word starting with begin ends the scan", "a\nbeginning\nbegin 644 x\nAAA\nend\n", {}},
        {"a mode of two digits ends the scan", "a\nbegin 64 x\nAAA\nend\n", {}},
        {"too short for a begin line", "a\nbegin 644 ", {}},
        {"a block without an end line", "a\nbegin 644 x\nAAA\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> found;
        // A block's name is a view into c.text, which outlives the loop; the pairs store copies,
        // so they can be compared with the expected strings.
        for (const vlm::UUEncodedBlock& block : vlm::FindUUEncodedBlocks(c.text))
            found.emplace_back(block.name, c.text.substr(block.start, block.length));
        EXPECT_EQ(found, c.blocks) << c.what;
    }
}

// Every begin line without an end after it: a scan that searched for "end" from each of them again
// would take time growing with the square of the text.
TEST(UUEncodedBlocks, ManyBeginLinesWithoutEndStayLinear) {
    // The opening line puts an LF before the first begin line, without which it would not count.
    // The text grows to about 3.5 MB, and searching to its end from each of the 200000 lines would
    // take some 350 billion byte steps. No time is measured: a slow scan would show as a test that
    // hardly ends.
    std::string text = "text\n";
    for (int line = 0; line < 200000; ++line)
        text += "begin 644 f" + std::to_string(line) + "\n";
    EXPECT_TRUE(vlm::FindUUEncodedBlocks(text).empty());
}

TEST(AttachmentFileName, IsOneComponentThatStaysInItsFolder) {
    // The cases fix the order of the steps. The name is cut at its first NUL before separators are
    // looked for, or "..\0/etc/passwd" would give "passwd". What follows the last slash or
    // backslash is kept, then trailing blanks and dots go: "name. . " with a TAB becomes "name".
    // If nothing is left the result is "attachment", but an empty input stays empty, so a missing
    // name can still be told apart. The s suffix keeps the bytes after an embedded NUL in the
    // string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"report.pdf", "report.pdf"},
        {"C:\\temp\\a.txt", "a.txt"},
        {"/etc/passwd", "passwd"},
        {"../../../etc/cron.d/evil", "evil"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"dir\\", "attachment"},
        {"dir/", "attachment"},
        {".", "attachment"},
        {"..", "attachment"},
        {"a/..", "attachment"},
        {" . .", "attachment"},
        {"name. . \t", "name"},
        {"..\0/etc/passwd"s, "attachment"},
        {"a.txt\0.exe"s, "a.txt"},
        {".bashrc", ".bashrc"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(KVBSafeFileName(name), safe) << Escaped(name);
}

TEST(Attachments, ParseListsNamedPartsAndUUEncodedBlocks) {
    // The same body is used with a text/plain header and, further down, under a mere Subject line,
    // to show that a message without a Content-Type is searched for blocks too.
    const std::string uuBody = "See below.\r\nbegin 644 x.bin\r\n" + kUULines + "end\r\nBye.\r\n";
    const std::string uuText = "Content-Type: text/plain\r\n\r\n" + uuBody;
    struct Case {
        const char* what;
        std::string message;
        std::vector<std::string> names;
    };
    // The names are expected in the order of the walk, with a block standing where its text part
    // stands. The first text part is the message text and is searched for blocks but not listed,
    // unless its disposition is "attachment" in upper or lower case. Names from a description are
    // changed more than file names: "Re: hello" becomes "Re_ hello.eml" for a message part, and
    // "report.pdf" becomes "report_pdf", so that free text cannot choose an extension.
    const std::vector<Case> cases = {
        {"the text and a named part", Multipart("mixed", {kText, kPdf}), {"a.pdf"}},
        {"the message text is not listed even when it names a file",
         Multipart(
             "mixed",
             {"Content-Type: text/plain\r\nContent-Disposition: inline; filename=t.txt\r\n\r\nx", kPdf}),
         {"a.pdf"}},
        {"a later text part that names a file is",
         Multipart("mixed", {kText, "Content-Type: text/plain; name=notes.txt\r\n\r\nnotes"}),
         {"notes.txt"}},
        {"a block in the plain text of an alternative",
         Multipart("mixed", {Multipart("alternative", {uuText, "Content-Type: text/html\r\n\r\n<p>"}), kPdf}),
         {"x.bin", "a.pdf"}},
        {"a nested mixed part: its text searched, its attachment listed",
         Multipart("mixed", {kText, Multipart("mixed", {uuText, Named("filename=b.zip")})}),
         {"x.bin", "b.zip"}},
        {"a first part without plain text is walked",
         Multipart("mixed", {Multipart("related", {"Content-Type: text/html\r\n\r\n<img>",
                                                   "Content-Type: image/png; name=i.png\r\n\r\npng"})}),
         {"i.png"}},
        {"a message without Content-Type is searched", "Subject: s\r\n\r\n" + uuBody, {"x.bin"}},
        {"a single text part naming a file is the message text",
         "Content-Type: text/plain; name=t.txt\r\n\r\nx",
         {}},
        {"a single text part declared an attachment",
         "Content-Type: text/plain; name=t.txt\r\nContent-Disposition: Attachment\r\n\r\nx",
         {"t.txt"}},
        {"a first text part declared an attachment is no message text",
         Multipart(
             "mixed",
             {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=t.txt\r\n\r\nx", kText}),
         {"t.txt"}},
        {"a message part named by its description",
         Multipart("mixed",
                   {kText, "Content-Type: message/rfc822\r\nContent-Description: Re: hello\r\n\r\nS: x"}),
         {"Re_ hello.eml"}},
        {"a message part named by its file name",
         Multipart("mixed", {kText, "Content-Type: message/rfc822\r\nContent-Disposition: attachment; "
                                    "filename=old.msg\r\n\r\nSubject: x\r\n\r\ny"}),
         {"old.msg"}},
        {"a message part without a name is not listed nor opened",
         Multipart("mixed",
                   {kText, "Content-Type: message/rfc822\r\n\r\n" + Multipart("mixed", {kText, kPdf})}),
         {}},
        // A description names only what is an attachment for another reason.
        {"a description of the message text",
         "Content-Type: text/plain\r\nContent-Description: Mail message body\r\n\r\nHello.",
         {}},
        {"a description of the HTML alternative",
         Multipart("alternative",
                   {kText, "Content-Type: text/html\r\nContent-Description: HTML text\r\n\r\n<p>"}),
         {}},
        {"a description of an inline list footer",
         Multipart("mixed", {kText, kPdf,
                             "Content-Type: text/plain\r\nContent-Disposition: inline\r\n"
                             "Content-Description: list footer\r\n\r\n--\r\nThe list"}),
         {"a.pdf"}},
        {"a description of a text part declared an attachment",
         Multipart("mixed", {kText, "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n"
                                    "Content-Description: notes\r\n\r\nx"}),
         {"notes"}},
        {"the HTML body is not listed even when it names a file",
         Multipart("alternative", {kText, "Content-Type: text/html; name=body.html\r\n\r\n<p>"}),
         {}},
        {"a later HTML part that names a file is",
         Multipart("mixed", {Multipart("alternative", {kText, "Content-Type: text/html\r\n\r\n<p>"}),
                             "Content-Type: text/html; name=page.html\r\n\r\n<p>"}),
         {"page.html"}},
        // Signed mail: the signed part is walked like any other.
        {"attachments inside a signed message",
         Multipart("signed", {Multipart("mixed", {kText, kPdf, Named("filename=b.zip")}),
                              "Content-Type: application/pgp-signature; name=signature.asc\r\n\r\nsig"}),
         {"a.pdf", "b.zip", "signature.asc"}},
        {"a block and an attachment under a signed alternative",
         Multipart("signed", {Multipart("mixed", {Multipart("alternative",
                                                            {uuText, "Content-Type: text/html\r\n\r\n<p>"}),
                                                  kPdf}),
                              "Content-Type: application/pkcs7-signature\r\n\r\nsig"}),
         {"x.bin", "a.pdf"}},
        {"a description gives no extension",
         "Content-Type: application/pdf\r\nContent-Description: report.pdf\r\n\r\n",
         {"report_pdf"}},
        {"the name of Content-Type", "Content-Type: application/pdf; name=\"n.pdf\"\r\n\r\n", {"n.pdf"}},
        {"an encoded word", Named("filename=\"=?utf-8?B?Y2Fmw6kudHh0?=\""), {"caf\xC3\xA9.txt"}},
        {"an RFC 2231 name",
         Named("filename*=utf-8''caf%C3%A9%20cr%C3%A8me.txt"),
         {"caf\xC3\xA9 cr\xC3\xA8me.txt"}},
        {"RFC 2231 pieces",
         Named("filename*0*=iso-8859-1'en'long%E9; filename*1=-name.txt"),
         {"long\xC3\xA9-name.txt"}},
        {"an unquoted name with blanks", Named("filename=Two words.doc; size=3"), {"Two words.doc"}},
        {"a Windows path", Named("filename=\"C:\\temp\\a.txt\""), {"a.txt"}},
        {"a path ending in a separator", Named("filename=\"dir\\\\\""), {"attachment"}},
        {"a path out of the folder", Named("filename=\"../../../etc/cron.d/evil\""), {"evil"}},
        {"dots only", Named("filename=\"..\""), {"attachment"}},
        {"a uuencoded name out of the folder",
         "Subject: s\r\n\r\nx\r\nbegin 644 ../../.bashrc\r\n" + kUULines + "end\r\n",
         {".bashrc"}},
        {"a part without any name", Multipart("mixed", {kText, "Content-Type: image/gif\r\n\r\nGIF"}), {}},
    };
    for (const Case& c : cases) {
        // A new list for each case, because Parse adds to what is already there. A failing Parse
        // ends the test, while a wrong list of names is reported and the next case still runs.
        ComPtr<CKVBMessageAttachments> list = New<CKVBMessageAttachments>();
        ASSERT_EQ(list->Parse(ParsedPart(c.message).Get()), S_OK) << c.what;
        EXPECT_EQ(Names(list.Get()), c.names) << c.what;
    }
}

TEST(Attachments, AUUEncodedEntryDecodesThroughItsPart) {
    const std::string message = "Subject: s\r\n\r\nText.\r\nbegin 644 x.bin\r\n" + kUULines + "end\r\n";
    ComPtr<CKVBMessagePart> root = ParsedPart(message);
    ComPtr<CKVBMessageAttachments> list = New<CKVBMessageAttachments>();
    ASSERT_EQ(list->Parse(root.Get()), S_OK);
    ASSERT_EQ(Names(list.Get()), std::vector<std::string>{"x.bin"});
    ComPtr<IKVBMessagePart> part = PartAt(list.Get(), 0);
    // The part of a block is made up by the list and has this single header. The file name is not
    // in it, so it has to be read from the list entry.
    EXPECT_EQ(HeaderPairs(part.Get()), (Pairs{{"Content-Transfer-Encoding", "x-uuencode"}}));
    EXPECT_EQ(BodyOf(part.Get()), kUUBlock);
    // The same bytes seen from both sides: the part's body is still encoded, and get_Binary
    // decodes it by the x-uuencode header.
    EXPECT_EQ(Binary(list.Get(), 0), "abc");

    // The block's lines share the message's array.
    ComPtr<IKVBDataObject> rootBody, lines;
    root->get_Body(rootBody.ReleaseAndGetAddressOf());
    part->get_Body(lines.ReleaseAndGetAddressOf());
    KVBDataObjectBytes rootView, linesView;
    ASSERT_EQ(KVBLockDataObjectBytes(rootBody.Get(), rootView), S_OK);
    ASSERT_EQ(KVBLockDataObjectBytes(lines.Get(), linesView), S_OK);
    // Equal array pointers prove that the lines are a window into the root's bytes and not a copy.
    EXPECT_EQ(rootView.array, linesView.array);

    // Parse accumulates; Remove and RemoveAll drop entries; other indexes hold nothing.
    ASSERT_EQ(list->Parse(root.Get()), S_OK);
    // A null part is accepted and adds nothing, so after the second real Parse there are two
    // entries, not three.
    ASSERT_EQ(list->Parse(nullptr), S_OK);
    EXPECT_EQ(Names(list.Get()), (std::vector<std::string>{"x.bin", "x.bin"}));
    // With two entries the valid indexes are 0 and 1: -1 lies below them, 2 is the first one past
    // the end and 99 is far outside. The getters answer S_OK with null and Remove changes nothing,
    // so a caller learns from the null and not from the status that there is no such entry.
    for (LONG outside : {-1, 2, 99}) {
        EXPECT_EQ(PartAt(list.Get(), outside), nullptr);
        EXPECT_EQ(Binary(list.Get(), outside), "<none>");
        BSTR name = nullptr;
        EXPECT_EQ(list->get_Filename(outside, &name), S_OK);
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(list->Remove(outside), S_OK);
    }
    EXPECT_EQ(Names(list.Get()).size(), 2u);
    EXPECT_EQ(list->Remove(0), S_OK);
    EXPECT_EQ(Names(list.Get()).size(), 1u);
    EXPECT_EQ(list->RemoveAll(), S_OK);
    EXPECT_TRUE(Names(list.Get()).empty());
    // Entries cannot be replaced or renamed in place. The list changes through Parse, the attach
    // calls, Remove and RemoveAll.
    EXPECT_EQ(list->put_Binary(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(list->put_Part(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(list->put_Filename(0, nullptr), E_NOTIMPL);
}

// Each level a multipart whose first part is the next level and whose second part names a file.
TEST(Attachments, DeepNestingIsWalkedWithoutRecursionUpToTheLimit) {
    // Must stay above kKVBMaxPartNesting, since the test expects the walk to stop at the limit and
    // not at the end of the nesting. It is also deep enough to put a recursive walk under real
    // strain.
    constexpr int kLevels = 5000;
    std::string head, tail;
    std::vector<std::string> tails;
    for (int level = 0; level < kLevels; ++level) {
        const std::string boundary = "l" + std::to_string(level);
        // head opens the levels from the outside in, and each tail piece adds the named image and
        // closes its own level. With two levels the message reads: open l0, open l1, text, f1.bin,
        // close l1, f0.bin, close l0.
        head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
        tails.push_back("\r\n--" + boundary + "\r\nContent-Type: image/png; name=f" + std::to_string(level) +
                        ".bin\r\n\r\nx\r\n--" + boundary + "--");
    }
    // Taken in reverse, because the innermost level was opened last and has to be closed first.
    for (auto piece = tails.rbegin(); piece != tails.rend(); ++piece)
        tail += *piece;
    ComPtr<CKVBMessageAttachments> list = New<CKVBMessageAttachments>();
    ASSERT_EQ(list->Parse(ParsedPart(head + kText + tail).Get()), S_OK);
    const std::vector<std::string> names = Names(list.Get());
    // Each walked level contributes one image, so the number of names equals the number of levels
    // opened. ASSERT is needed here, as front and back must not be called on an empty vector.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kKVBMaxPartNesting));
    // A level's first part, the next level, is walked before its second part, the image. The
    // deepest image within the limit therefore comes first and f0.bin last; with a limit of 100
    // the names would run from f99.bin to f0.bin.
    EXPECT_EQ(names.front(), "f" + std::to_string(kKVBMaxPartNesting - 1) + ".bin");
    EXPECT_EQ(names.back(), "f0.bin");
}

// A temporary home whose registry knows the content type of ".txt".
class AttachCalls : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the temporary home is already in place when the
    // registry value is written.
    void SetUp() override { vlm::testing::SetText(HKEY_CLASSES_ROOT, ".txt", "Content Type", "text/plain"); }

    LONG Attach(std::string_view text, std::string_view name, LONG allow8BitHeaders, LONG encoding) {
        // -2 is a value the calls do not give: a success answers 0 or more and a failure -1. If it
        // is still there afterwards, the call did not write its result.
        LONG index = -2;
        EXPECT_EQ(
            list->Attach(AnsiBstr(text).Get(), AnsiBstr(name).Get(), allow8BitHeaders, encoding, &index),
            S_OK);
        return index;
    }

    // Declared before the list, so it is set up first and removed last, and the list does not
    // outlive the home it works in.
    vlm::testing::TempHome home;
    ComPtr<CKVBMessageAttachments> list = New<CKVBMessageAttachments>();
};

TEST_F(AttachCalls, AttachWritesDispositionTypeAndEncodingInThatOrder) {
    ASSERT_EQ(Attach("hello", "a.txt", 0, 2), 0);
    ComPtr<IKVBMessagePart> part = PartAt(list.Get(), 0);
    // The file name is written twice, in each header on a folded line that begins with a TAB.
    // Other tests in this file rely on the order and read the headers by position: 0 is the
    // disposition, 1 the type and the last one the encoding.
    EXPECT_EQ(HeaderPairs(part.Get()), (Pairs{{"Content-Disposition", "attachment;\r\n\tfilename=\"a.txt\""},
                                              {"Content-Type", "text/plain;\r\n\tname=\"a.txt\""},
                                              {"Content-Transfer-Encoding", "base64"}}));
    EXPECT_EQ(BodyOf(part.Get()), "aGVsbG8=\r\n");
    EXPECT_EQ(Binary(list.Get(), 0), "hello");
    EXPECT_EQ(Names(list.Get()), std::vector<std::string>{"a.txt"});

    // Without a name there is no disposition header at all, and without an extension the type
    // falls back to application/octet-stream. The semicolon after the type is written even though
    // no parameter follows.
    ASSERT_EQ(Attach("x", "", 0, 2), 1);
    EXPECT_EQ(HeaderPairs(PartAt(list.Get(), 1).Get()), (Pairs{{"Content-Type", "application/octet-stream;"},
                                                               {"Content-Transfer-Encoding", "base64"}}));
}

TEST_F(AttachCalls, EncodingNumbersChooseTheBody) {
    struct Case {
        LONG encoding;
        std::string field;
        std::string body;
    };
    const std::string text = "caf\xC3\xA9 = ok\r\n";
    // 0 keeps the bytes, 1 writes quoted-printable, and the other numbers tried, 3 and -1, act
    // like 2. The text has what sets the forms apart: the two bytes of the accented letter become
    // =C3=A9 and the equals sign =3D, while its CRLF stays a line break in quoted-printable but is
    // data in base64. There the 12 bytes make 16 characters, plus a closing CRLF.
    for (const Case& c : std::vector<Case>{{0, "8bit", text},
                                           {1, "quoted-printable", "caf=C3=A9 =3D ok\r\n"},
                                           {2, "base64", "Y2Fmw6kgPSBvaw0K\r\n"},
                                           {3, "base64", "Y2Fmw6kgPSBvaw0K\r\n"},
                                           {-1, "base64", "Y2Fmw6kgPSBvaw0K\r\n"}}) {
        const LONG index = Attach(text, "t.txt", 0, c.encoding);
        ComPtr<IKVBMessagePart> part = PartAt(list.Get(), index);
        EXPECT_EQ(HeaderPairs(part.Get()).back(),
                  (std::pair<std::string, std::string>{"Content-Transfer-Encoding", c.field}))
            << c.encoding;
        EXPECT_EQ(Escaped(BodyOf(part.Get())), Escaped(c.body)) << c.encoding;
        EXPECT_EQ(Escaped(Binary(list.Get(), index)), Escaped(text)) << c.encoding;
    }
}

TEST_F(AttachCalls, NamesAreEncodedWordsUnlessEightBitHeadersAreAllowedAndAlwaysOneQuotedLine) {
    struct Case {
        std::string name;
        LONG allow8BitHeaders;
        std::string written;
    };
    // A line break in the name is written as one blank. If it were kept, the text after it would
    // start a header line of its own, here a Bcc field. Quotes get a backslash so that they do not
    // end the quoted string early.
    for (const Case& c : std::vector<Case>{
             {"caf\xC3\xA9.txt", 0, "=?utf-8?B?Y2Fmw6kudHh0?="},
             {"caf\xC3\xA9.txt", 1, "caf\xC3\xA9.txt"},
             {"say \"hi\".txt", 0, "say \\\"hi\\\".txt"},
             {"a\r\nBcc: x@example.org.txt", 0, "a Bcc: x@example.org.txt"},
         }) {
        const LONG index = Attach("x", c.name, c.allow8BitHeaders, 0);
        const Pairs headers = HeaderPairs(PartAt(list.Get(), index).Get());
        ASSERT_EQ(headers.size(), 3u);
        EXPECT_EQ(headers[0].second, "attachment;\r\n\tfilename=\"" + c.written + "\"") << Escaped(c.name);
        EXPECT_EQ(headers[1].second, "text/plain;\r\n\tname=\"" + c.written + "\"") << Escaped(c.name);
        BSTR name = nullptr;
        ASSERT_EQ(list->get_Filename(index, &name), S_OK);
        // Cleaning happens on the way into the headers. The entry itself still holds the CRLF,
        // unlike the names that Parse lists, so do not use it as a file name unchanged.
        EXPECT_EQ(Taken(name), c.name) << "the list keeps the name as given";
    }
}

TEST_F(AttachCalls, ContentTypesComeFromTheRegistryOrFallBack) {
    // Three values that exist but are not usable: a type of 302 characters, an empty string and a
    // number in place of text. Each has to lead to the same fallback as an extension without a
    // value.
    vlm::testing::SetText(HKEY_CLASSES_ROOT, ".long", "Content Type", "x/" + std::string(300, 'y'));
    vlm::testing::SetText(HKEY_CLASSES_ROOT, ".empty", "Content Type", "");
    vlm::testing::SetRawValue(HKEY_CLASSES_ROOT, ".dword", "Content Type", REG_DWORD,
                              vlm::testing::DwordBytes(7));
    // The extension starts at the last dot, so archive.tar.txt is looked up as ".txt", and A.TXT
    // finds the same value, as case does not matter.
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"A.TXT", "text/plain"},
             {"archive.tar.txt", "text/plain"},
             {"x.long", "application/octet-stream"},
             {"x.empty", "application/octet-stream"},
             {"x.dword", "application/octet-stream"},
             {"x.unknown", "application/octet-stream"},
             {"noextension", "application/octet-stream"},
         }) {
        const LONG index = Attach("x", name, 0, 2);
        EXPECT_EQ(HeaderPairs(PartAt(list.Get(), index).Get())[1].second,
                  type + ";\r\n\tname=\"" + name + "\"");
    }
}

TEST_F(AttachCalls, AttachObjectTakesTheWindowAndNullArgumentsFail) {
    ComPtr<IKVBDataObject> data = ObjectOver("0123456789window");
    // The window covers the 6 bytes from offset 10 on, "window". Encoding 0 leaves the body as it
    // is, so digits slipping in from outside the window would be seen directly.
    data->put_Position(10);
    data->put_Length(6);
    LONG index = -2;
    ASSERT_EQ(list->AttachObject(data.Get(), AnsiBstr("w.bin").Get(), 0, 0, &index), S_OK);
    EXPECT_EQ(BodyOf(PartAt(list.Get(), index).Get()), "window");

    EXPECT_EQ(list->AttachObject(nullptr, AnsiBstr("w.bin").Get(), 0, 0, &index), E_FAIL);
    // index held 0 from the call that succeeded, so -1 shows that a failing call overwrites it.
    // The final count confirms that neither failure left an entry behind.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(list->Attach(nullptr, AnsiBstr("t.txt").Get(), 0, 0, &index), E_FAIL);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Names(list.Get()).size(), 1u);
}

TEST_F(AttachCalls, ScriptsAttachAndReadNamesThroughIDispatch) {
    vlm::Variant index, name;
    // The arguments stand in the order of the C++ method: text, name, 8-bit flag, encoding. The
    // index, an out parameter in C++, arrives as the call's result and is then passed back as the
    // argument of the Filename property.
    ASSERT_EQ(vlm::test::ScriptCall(list.Get(), u"Attach", DISPATCH_METHOD,
                                    {vlm::Variant(u"text"), vlm::Variant(u"s.txt"), vlm::Variant(int32_t{0}),
                                     vlm::Variant(int32_t{2})},
                                    &index),
              S_OK);
    // The type is asserted before lVal is read, since a variant's value members share their
    // storage and the wrong one would give meaningless data.
    ASSERT_EQ(index.Type(), VT_I4);
    ASSERT_EQ(vlm::test::ScriptCall(list.Get(), u"Filename", DISPATCH_PROPERTYGET,
                                    {vlm::Variant(index->lVal)}, &name),
              S_OK);
    ASSERT_EQ(name.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string(name->bstrVal), u"s.txt");
}

class AttachFileCalls : public AttachCalls {
protected:
    std::filesystem::path Folder() const { return std::filesystem::path(home.Path()); }

    // Hands the status back instead of checking it, unlike Attach above, because most calls
    // through it are expected to fail.
    HRESULT AttachFile(const std::string& path, LONG& index) {
        return list->AttachFile(AnsiBstr(path).Get(), &index);
    }
};

TEST_F(AttachFileCalls, AttachesAFileInBase64UnderItsLastComponent) {
    std::string bytes;
    // Runs through the 256 byte values three times, 768 bytes in all, so NUL, CR, LF and bytes
    // above 127 are among them. Text handling anywhere on the way would change the content
    // compared at the end.
    for (int i = 0; i < 3 * 256; ++i)
        bytes += static_cast<char>(i);
    const std::filesystem::path file = Folder() / "r\xC3\xA9sum\xC3\xA9.txt";
    // The temporary stream closes the file at the end of the statement, so its bytes are on disk
    // before AttachFile reads them.
    std::ofstream(file, std::ios::binary) << bytes;
    LONG index = -2;
    ASSERT_EQ(AttachFile(file.string(), index), S_OK);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(Names(list.Get()), std::vector<std::string>{"r\xC3\xA9sum\xC3\xA9.txt"});
    const Pairs headers = HeaderPairs(PartAt(list.Get(), 0).Get());
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].second, "attachment;\r\n\tfilename=\"=?utf-8?B?csOpc3Vtw6kudHh0?=\"");
    EXPECT_EQ(headers[2].second, "base64");
    EXPECT_EQ(Binary(list.Get(), 0), bytes);
}

TEST_F(AttachFileCalls, FilesThatCannotBeReadWholeAreRefused) {
    LONG index = -2;
    EXPECT_EQ(AttachFile((Folder() / "missing.txt").string(), index), E_FAIL);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(AttachFile(Folder().string(), index), E_FAIL) << "a folder";
    EXPECT_EQ(AttachFile("", index), E_FAIL);
    // Opening a FIFO for reading normally waits until a writer appears, and none does here. The
    // call has to answer without waiting, or the test would hang instead of fail.
    const std::filesystem::path fifo = Folder() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AttachFile(fifo.string(), index), E_FAIL) << "a FIFO without a writer";

    // Sparse files: nothing of them is read. At 4 GiB a 32-bit size would wrap to 0; at 2 GiB the
    // base64 form no longer fits a data object.
    for (const uint64_t size : {uint64_t{4} << 30, (uint64_t{4} << 30) + 5, uint64_t{2} << 30}) {
        const std::filesystem::path file = Folder() / "sparse.bin";
        const int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the size without writing data, so the file takes next to no disk space where sparse
        // files are supported.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
        EXPECT_EQ(AttachFile(file.string(), index), E_FAIL) << size;
        EXPECT_EQ(index, -1);
        std::filesystem::remove(file);
    }
    // None of the refused files may leave a half-made entry in the list.
    EXPECT_TRUE(Names(list.Get()).empty());
}

} // namespace

} // namespace attachments_test
