#include "vortane/MessagePart.h"

#include "vortane/DataObjectBytes.h"
#include "vortane/HeaderBlock.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace message_part_test {

namespace {

using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Contents;
using vlm::test::Escaped;
using vlm::test::ObjectOver;
using vlm::test::Pairs;
using vlm::test::Taken;
using vlm::test::WindowOf;

ComPtr<CKVBMessagePart> NewPart() {
    ComPtr<CKVBMessagePart> part;
    EXPECT_EQ(vlm::CreateObject(part), S_OK);
    return part;
}

std::optional<std::string> BodyOf(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> body;
    EXPECT_EQ(part->get_Body(body.ReleaseAndGetAddressOf()), S_OK);
    if (!body)
        return std::nullopt;
    return WindowOf(body.Get());
}

std::string AssembledObject(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> out;
    EXPECT_EQ(part->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK);
    return out ? WindowOf(out.Get()) : "<none>";
}

std::string AssembledText(IKVBMessagePart* part) {
    BSTR text = nullptr;
    EXPECT_EQ(part->Assemble(&text), S_OK);
    return Taken(text).value_or("<none>");
}

TEST(MessagePart, ParseSplitsHeaderBlockFromBodyAndAssemblesBack) {
    struct Case {
        std::string text;
        Pairs headers;
        std::optional<std::string> body;
        std::string assembled; // empty: the text itself
    };
    const std::vector<Case> cases = {
        {"Subject: hi\r\nTo: a@b\r\n\r\nline 1\r\nline 2\r\n",
         {{"Subject", "hi"}, {"To", "a@b"}},
         "line 1\r\nline 2\r\n",
         ""},
        // No empty line: headers only, and assembly adds the empty line.
        {"Subject: hi\r\nTo: a@b",
         {{"Subject", "hi"}, {"To", "a@b"}},
         std::nullopt,
         "Subject: hi\r\nTo: a@b\r\n\r\n"},
        {"", {}, std::nullopt, "\r\n"},
        // A body of zero bytes and bytes above 0x7F survives both assembly forms.
        {"X-A: 1\r\n\r\n\0\x01\xff\0end"s, {{"X-A", "1"}}, "\0\x01\xff\0end"s, ""},
        // Bare LF line ends: the body starts behind the LF LF.
        {"Subject: lf\nX: y\n\nbody\n",
         {{"Subject", "lf"}, {"X", "y"}},
         "body\n",
         "Subject: lf\r\nX: y\r\n\r\nbody\n"},
        {"Subject: folded\r\n continued\r\n\r\nb", {{"Subject", "folded\r\n continued"}}, "b", ""},
        // Lone CR line ends: the body starts behind the CR CR.
        {"Subject: cr\rX: y\r\rbody\r",
         {{"Subject", "cr"}, {"X", "y"}},
         "body\r",
         "Subject: cr\r\nX: y\r\n\r\nbody\r"},
        // CRs in front of a CR LF are the value's own bytes and come back.
        {"Subject: crcrlf\r\r\nX: y\r\r\n\r\nbody\r\r\n",
         {{"Subject", "crcrlf\r"}, {"X", "y\r"}},
         "body\r\r\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        ComPtr<CKVBMessagePart> part = NewPart();
        ASSERT_EQ(part->ParseObject(ObjectOver(c.text).Get()), S_OK);
        EXPECT_EQ(Contents(part->HeaderList()), c.headers);
        EXPECT_EQ(BodyOf(part.Get()), c.body);
        const std::string expected = c.assembled.empty() ? c.text : c.assembled;
        EXPECT_EQ(Escaped(AssembledObject(part.Get())), Escaped(expected));
        EXPECT_EQ(Escaped(AssembledText(part.Get())), Escaped(expected));
    }
}

// A message saved from a Unix mailbox opens with its "From " separator line: the headers behind it
// are read as headers, and the line is kept apart and written back in front of them.
TEST(MessagePart, EnvelopeLineOpeningTheEntityIsKeptApart) {
    struct Case {
        std::string text;
        std::string envelope;
        Pairs headers;
        std::optional<std::string> body;
    };
    const std::vector<Case> cases = {
        {"From MAILER-DAEMON Fri Apr 06 16:46:09 2001\r\nSubject: s\r\nTo: a@b\r\n\r\nbody\r\n",
         "From MAILER-DAEMON Fri Apr 06 16:46:09 2001\r\n",
         {{"Subject", "s"}, {"To", "a@b"}},
         "body\r\n"},
        {"From x@y  Fri Nov 26 21:40:36 2004\nSubject: lf\n\nbody",
         "From x@y  Fri Nov 26 21:40:36 2004\n",
         {{"Subject", "lf"}},
         "body"},
        {"From x\r\n\r\nbody", "From x\r\n", {}, "body"},
        {"From x", "From x", {}, std::nullopt},
        {"From x\rSubject: cr\r\rbody", "From x\r", {{"Subject", "cr"}}, "body"},
        // A block of no field behind a lone CR: written back, the CR gets its LF, so that the empty
        // line behind it stays one.
        {"From x\rjunk\nFrom: y", "From x\r", {}, "From: y"},
        // Only the first line is an envelope line: one further down still ends the block.
        {"From x\r\nA: 1\r\nFrom y\r\nB: 2\r\n", "From x\r\n", {{"A", "1"}}, "From y\r\nB: 2\r\n"},
        // A From field, and a line that is not exactly "From ", are no envelope line.
        {"From: a@b\r\n\r\nbody", "", {{"From", "a@b"}}, "body"},
        {"from x\r\nA: 1\r\n\r\nbody", "", {}, "from x\r\nA: 1\r\n\r\nbody"},
        {">From x\r\nA: 1\r\n\r\nbody", "", {}, ">From x\r\nA: 1\r\n\r\nbody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        ComPtr<CKVBMessagePart> part = NewPart();
        ASSERT_EQ(part->ParseObject(ObjectOver(c.text).Get()), S_OK);
        EXPECT_EQ(part->EnvelopeLine(), c.envelope);
        EXPECT_EQ(Contents(part->HeaderList()), c.headers);
        EXPECT_EQ(BodyOf(part.Get()), c.body);
        const std::string assembled = AssembledObject(part.Get());
        EXPECT_TRUE(assembled.starts_with(c.envelope));
        ComPtr<CKVBMessagePart> again = NewPart();
        ASSERT_EQ(again->ParseObject(ObjectOver(assembled).Get()), S_OK);
        EXPECT_EQ(Contents(again->HeaderList()), c.headers);
        EXPECT_EQ(BodyOf(again.Get()), c.body);
    }

    // Parsed bytes in the round-trip form come back unchanged, and a new parse forgets the line.
    const std::string saved = "From a Mon Jan  5 10:20:30 2004\r\nSubject: s\r\n\r\nbody";
    ComPtr<CKVBMessagePart> part = NewPart();
    ASSERT_EQ(part->ParseObject(ObjectOver(saved).Get()), S_OK);
    EXPECT_EQ(Escaped(AssembledObject(part.Get())), Escaped(saved));
    EXPECT_EQ(Escaped(AssembledText(part.Get())), Escaped(saved));
    ASSERT_EQ(part->ParseObject(ObjectOver("Subject: t\r\n\r\nb").Get()), S_OK);
    EXPECT_EQ(part->EnvelopeLine(), "");
    EXPECT_EQ(AssembledObject(part.Get()), "Subject: t\r\n\r\nb");
}

TEST(MessagePart, BodyIsAWindowOnTheParsedArrayNotACopy) {
    const std::string text = "Preamble we skip\r\nA: 1\r\n\r\nthe body";
    ComPtr<IKVBDataObject> source = ObjectOver(text);
    const LONG start = static_cast<LONG>(text.find("A:"));
    source->put_Position(start);
    source->put_Length(static_cast<LONG>(text.size()) - start);

    ComPtr<CKVBMessagePart> part = NewPart();
    ASSERT_EQ(part->ParseObject(source.Get()), S_OK);
    ComPtr<IKVBDataObject> body;
    ASSERT_EQ(part->get_Body(body.ReleaseAndGetAddressOf()), S_OK);
    LONG position = 0, length = 0;
    body->get_Position(&position);
    body->get_Length(&length);
    EXPECT_EQ(position, static_cast<LONG>(text.find("the body")));
    EXPECT_EQ(length, 8);

    KVBDataObjectBytes sourceView, bodyView;
    ASSERT_EQ(KVBLockDataObjectBytes(source.Get(), sourceView), S_OK);
    ASSERT_EQ(KVBLockDataObjectBytes(body.Get(), bodyView), S_OK);
    EXPECT_EQ(sourceView.array, bodyView.array);
    // The source's window is left as it was.
    EXPECT_EQ(sourceView.bytes - sourceView.array, start);

    // The body outlives the part and the source object.
    part = nullptr;
    source = nullptr;
    EXPECT_EQ(WindowOf(body.Get()), "the body");
}

TEST(MessagePart, HeaderValuesAreWindowsOnTheParsedArrayAndOutliveIt) {
    const std::string text = "Subject: a long\r\n subject\r\nReceived: one\r\nReceived: two\r\n\r\nbody";
    ComPtr<IKVBDataObject> source = ObjectOver(text);
    ComPtr<CKVBMessagePart> part = NewPart();
    ASSERT_EQ(part->ParseObject(source.Get()), S_OK);
    ComPtr<IKVBMessageParameters> headers;
    ASSERT_EQ(part->get_Headers(headers.ReleaseAndGetAddressOf()), S_OK);
    CKVBMessageParameters& list = *CKVBMessageParameters::Implementation(headers.Get());

    KVBDataObjectBytes view;
    ASSERT_EQ(KVBLockDataObjectBytes(source.Get(), view), S_OK);
    const char* array = reinterpret_cast<const char*>(view.array);
    const std::string_view subject = *list.KVBFindParamValue("subject");
    EXPECT_EQ(subject.data(), array + text.find("a long"));
    KVBUnlockDataObjectBytes(view);

    // The values outlive the object parsed and the array it held then.
    ComPtr<IKVBDataObject> other = ObjectOver("X: 1\r\n\r\n");
    VARIANT replacement;
    VariantInit(&replacement);
    ASSERT_EQ(other->GetData(VT_UI1, nullptr, &replacement), S_OK);
    ASSERT_EQ(source->SetData(VT_UI1, nullptr, replacement, TRUE), S_OK);
    source = nullptr;
    other = nullptr;
    EXPECT_EQ(*list.KVBFindParamValue("subject"), "a long\r\n subject");
    EXPECT_EQ(*list.KVBFindParamValue("received"), "one\r\n\ntwo");

    // A changed value has bytes of its own; the others stay windows.
    list.KVBSetParamByName("Subject", list.KVBFindParamValue("subject")->substr(2));
    list.KVBAddParamByName("Subject", *list.KVBFindParamValue("subject"));
    EXPECT_EQ(*list.KVBFindParamValue("subject"), "long\r\n subject\r\n\nlong\r\n subject");
    const std::vector<CKVBMessageParameters::Pair> copied = list.Pairs();
    part = nullptr;
    headers = nullptr;
    EXPECT_EQ(vlm::AssembleHeaderBlock(copied),
              "Subject: long\r\n subject\r\nSubject: long\r\n subject\r\nReceived: one\r\nReceived: two\r\n");
}

TEST(MessagePart, ParseOfTextAndFailures) {
    ComPtr<CKVBMessagePart> part = NewPart();
    ASSERT_EQ(part->Parse(AnsiBstr("A: 1\r\n\r\nbody").Get()), S_OK);
    EXPECT_EQ(BodyOf(part.Get()), "body");
    EXPECT_EQ(part->ParseObject(nullptr), E_POINTER);
    EXPECT_EQ(BodyOf(part.Get()), "body") << "a failed parse changes nothing";
    ASSERT_EQ(part->Parse(nullptr), S_OK);
    EXPECT_EQ(BodyOf(part.Get()), std::nullopt);
    EXPECT_TRUE(Contents(part->HeaderList()).empty());
}

TEST(MessagePart, FieldPropertiesKeepStoredSpellingAndAddLowerCase) {
    ComPtr<CKVBMessagePart> part = NewPart();
    ASSERT_EQ(part->Parse(AnsiBstr("Content-Type: text/plain\r\n\r\nx").Get()), S_OK);
    BSTR value = nullptr;
    ASSERT_EQ(part->get_ContentType(&value), S_OK);
    EXPECT_EQ(Taken(value), "text/plain");
    ASSERT_EQ(part->get_ContentDisposition(&value), S_OK);
    EXPECT_EQ(Taken(value), std::nullopt);

    ASSERT_EQ(part->put_ContentType(AnsiBstr("text/html").Get()), S_OK);
    ASSERT_EQ(part->put_ContentDisposition(AnsiBstr("inline").Get()), S_OK);
    ASSERT_EQ(part->put_ContentTransferEncoding(AnsiBstr("base64").Get()), S_OK);
    EXPECT_EQ(Contents(part->HeaderList()), (Pairs{{"Content-Type", "text/html"},
                                                   {"content-disposition", "inline"},
                                                   {"content-transfer-encoding", "base64"}}));
}

TEST(MessagePart, BinaryBodyDecodesOnceAndIsKeptUntilTheNextParse) {
    ComPtr<CKVBMessagePart> part = NewPart();
    ComPtr<IKVBDataObject> decoded;
    ASSERT_EQ(part->get_BinaryBody(decoded.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(decoded, nullptr) << "no body, no decoded body";

    ASSERT_EQ(part->Parse(AnsiBstr("Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n").Get()), S_OK);
    ASSERT_EQ(part->get_BinaryBody(decoded.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(WindowOf(decoded.Get()), "hello");

    // A new raw body leaves the decoded one in place; a new parse drops it.
    ASSERT_EQ(part->put_Body(ObjectOver("d29ybGQ=").Get()), S_OK);
    ASSERT_EQ(part->get_BinaryBody(decoded.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(WindowOf(decoded.Get()), "hello");
    ASSERT_EQ(part->Parse(AnsiBstr("Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db").Get()), S_OK);
    ASSERT_EQ(part->get_BinaryBody(decoded.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(WindowOf(decoded.Get()), "a=b");
}

} // namespace

} // namespace message_part_test
