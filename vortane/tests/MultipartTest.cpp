/*
 * Tests how multipart bodies are cut at their delimiter lines, how child parts are listed, and how
 * a message is expanded into a tree of nested parts and written back as bytes. The first tests
 * call the splitter directly, the next ones work one level deep through the COM interfaces, and
 * the last ones walk the tree. The tree round trips keep one order: parse the root part, expand it
 * into nodes, assemble the nodes, then assemble the root and check its bytes. Two of them use
 * Python's email package as an independent reader and compare a text signature per message.
 */
#include "vortane/ContentType.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"
#include "vortane/MultipartSplit.h"
#include "vortane/PartTree.h"
#include "vortane/TransferEncoding.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/LibraryTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace multipart_test {

namespace {

using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Escaped;
using vlm::test::HeaderPairs;
using vlm::test::Hex;
using vlm::test::New;
using vlm::test::ObjectOver;
using vlm::test::Pairs;
using vlm::test::PythonCall;
using vlm::test::Taken;
using vlm::test::WindowOf;

// Collects the parts by calling the splitter until it returns no range. The whole body is passed
// each time with an offset, so the splitter can still see what stands before that offset and tell
// whether a delimiter begins a line.
std::vector<std::string> Split(std::string_view body, std::string boundary) {
    // The search text includes the two leading dashes, so boundary b is looked up as --b. The
    // search object is built once and serves each call of the loop.
    const vlm::DelimiterSearch delimiter("--" + boundary);
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (const auto range = vlm::SplitMultipartBody(body, from, delimiter)) {
        parts.emplace_back(body.substr(range->start, range->end - range->start));
        // A range ends in front of the line break that belongs to the next delimiter, so the
        // delimiter closing one part is found again as the opening of the next. In --b LF one LF
        // --b LF two, the first range is offsets 4 to 7 and the second search starts at the LF at
        // 7. Skipping past that delimiter would lose the second part.
        from = range->end;
    }
    return parts;
}

// Table test of the line rules: a delimiter must start a line and be followed by a line end,
// padding, the closing dashes or the end of the body, and the line break in front of it is not
// part content.
TEST(MultipartSplit, CutsAtDelimiterLines) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> parts;
    };
    // Where the close delimiter is missing, one final line break is still taken off: two CR LF CR
    // LF yields two CR LF. A lone CR is no line break, so --b CR at the end is neither a delimiter
    // nor trimmed and remains in the part. Adjacent delimiter lines give an empty part instead of
    // none.
    const std::vector<Case> cases = {
        {"preamble and epilogue are dropped",
         "pre\r\n--b\r\nA: 1\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\nepilogue\r\n--b\r\nnot a part\r\n",
         {"A: 1\r\n\r\none", "\r\ntwo"}},
        {"close delimiter ending the window", "--b\r\none\r\n--b--", {"one"}},
        {"longer boundary is no delimiter",
         "--b\r\none\r\n--bx\r\nstill one\r\n--b--\r\n",
         {"one\r\n--bx\r\nstill one"}},
        {"bare LF after every delimiter", "--b\none\n--b\ntwo\n--b--\n", {"one", "two"}},
        {"transport padding after a delimiter",
         "--b  \r\none\r\n--b \t\r\ntwo\r\n--b-- \r\n",
         {"one", "two"}},
        {"missing close delimiter runs to the end", "--b\r\none\r\n--b\r\ntwo\r\n\r\n", {"one", "two\r\n"}},
        {"a lone CR at the end stays in the part", "--b\r\none\r\n--b\r", {"one\r\n--b\r"}},
        {"a bare LF at the end goes with the missing delimiter", "--b\none\n", {"one"}},
        {"no delimiter at all", "just text\r\n", {}},
        {"close delimiter only", "--b--\r\n", {}},
        {"empty part", "--b\r\n--b\r\nx\r\n--b--", {"", "x"}},
        {"delimiter inside a line is text", "pre --b\r\n--b\r\na --b\r\n--b--", {"a --b"}},
        {"blank line before the first delimiter", "\r\n--b\r\nx\r\n--b--", {"x"}},
    };
    // The boundary is b for the whole table; the case's description is printed on a mismatch,
    // since the loop gives no other hint of which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.body, "b"), c.parts) << c.what;
}

// The delimiter here is --b LF c. It counts only where its first dash begins a line, so the copies
// behind x and behind z are text, and the part keeps the second of them.
TEST(MultipartSplit, BoundaryHoldingLineFeedCutsAtLineStartsOnly) {
    // Such a delimiter spans lines, so it is searched through the whole text, not line by line.
    EXPECT_EQ(Split("x--b\nc\r\n--b\nc\r\none\r\nz --b\nc\r\n--b\nc--\r\n", "b\nc"),
              (std::vector<std::string>{"one\r\nz --b\nc"}));
    // The first line, --b, matches four characters of the delimiter and then meets a dash instead
    // of c. The search has to resume so that the real delimiter at offset 4 is still found,
    // leaving x as the only part.
    EXPECT_EQ(Split("--b\n--b\nc\nx\n--b\nc--", "b\nc"), (std::vector<std::string>{"x"}));
}

TEST(MultipartSplit, SelfOverlappingDelimiterIsFound) {
    // A failure table that falls back wrongly misses a match that overlaps a partial one.
    const vlm::DelimiterSearch search("--a--aab");
    // Six characters, --a--a, match from offset 0 before a dash arrives where a is expected. The
    // search must fall back to the three characters --a that are both suffix and prefix of what
    // matched, and carry on from there to the match at offset 3. Restarting from nothing would
    // miss it.
    EXPECT_EQ(search.Find("--a--a--aab", 0), 3u);
    // Offset 4 lies one past the start of the only match, so a search from there must not report a
    // match that began earlier.
    EXPECT_EQ(search.Find("--a--a--aab", 4), std::string_view::npos);
    // The text ends after seven of the eight delimiter characters; a partial match at the end is
    // no match.
    EXPECT_EQ(search.Find("x--a--aa", 0), std::string_view::npos);
}

// Builds a part list from message text in the order the list needs: the message is parsed into
// headers and body, the headers are given to the list, and only then is the body parsed, because
// the boundary is read from those headers. The optional top receives the enclosing part for tests
// that compare it with its children.
ComPtr<CKVBMessageParts> PartsOf(std::string_view message, ComPtr<CKVBMessagePart>* top = nullptr) {
    ComPtr<CKVBMessagePart> part = New<CKVBMessagePart>();
    // The temporary data object is released by this caller at the end of the statement, so the
    // part has to hold on to whatever get_Body needs later.
    EXPECT_EQ(part->ParseObject(ObjectOver(message).Get()), S_OK);
    ComPtr<CKVBMessageParts> parts = New<CKVBMessageParts>();
    ComPtr<IKVBMessageParameters> headers;
    part->get_Headers(headers.ReleaseAndGetAddressOf());
    parts->put_Parameters(headers.Get());
    ComPtr<IKVBDataObject> body;
    part->get_Body(body.ReleaseAndGetAddressOf());
    EXPECT_EQ(parts->ParseObject(body.Get()), S_OK);
    if (top)
        *top = part;
    return parts;
}

// An index past the last part succeeds with a null part, so callers can compare the result with
// nullptr; a negative index fails the expectation here and has to be tested by calling get_Part
// directly.
ComPtr<IKVBMessagePart> PartAt(IKVBMessageParts* parts, LONG index) {
    ComPtr<IKVBMessagePart> part;
    EXPECT_EQ(parts->get_Part(index, part.ReleaseAndGetAddressOf()), S_OK);
    return part;
}

LONG CountOf(IKVBMessageParts* parts) {
    // Starts at -1 so that a call that writes no count is not mistaken for an empty list.
    LONG count = -1;
    parts->get_PartsCount(&count);
    return count;
}

std::string BodyText(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> body;
    part->get_Body(body.ReleaseAndGetAddressOf());
    return body ? WindowOf(body.Get()) : "<none>";
}

std::string Assembled(IKVBMessageParts* parts) {
    ComPtr<IKVBDataObject> out;
    EXPECT_EQ(parts->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK);
    return out ? WindowOf(out.Get()) : "<none>";
}

// Reads a header field of the entity that owns the list, not of one of its children.
std::string FieldOf(IKVBMessageParts* parts, const char* name = "Content-Type") {
    ComPtr<IKVBMessageParameters> headers;
    parts->get_Parameters(headers.ReleaseAndGetAddressOf());
    const vlm::HeaderValue* value =
        CKVBMessageParameters::Implementation(headers.Get())->KVBFindParamValue(name);
    // The pointer refers into the header list, so the value is copied while headers still keeps
    // that list alive.
    return value ? std::string(*value) : "<none>";
}

// Has no preamble, no epilogue and CR LF throughout, so a parse followed by an assembly must give
// back exactly these bytes. The first part has a header; the second starts with the empty line and
// has none.
const std::string kTwoParts = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                              "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\n";

TEST(MessageParts, ParseObjectMakesChildPartsOverTheSameArray) {
    ComPtr<CKVBMessagePart> top;
    ComPtr<CKVBMessageParts> parts = PartsOf(kTwoParts, &top);
    ASSERT_EQ(CountOf(parts.Get()), 2);
    ComPtr<IKVBMessagePart> first = PartAt(parts.Get(), 0);
    EXPECT_EQ(HeaderPairs(first.Get()), (Pairs{{"Content-Type", "text/plain"}}));
    EXPECT_EQ(BodyText(first.Get()), "one");
    EXPECT_EQ(BodyText(PartAt(parts.Get(), 1).Get()), "two");

    ComPtr<IKVBDataObject> topBody, childBody;
    top->get_Body(topBody.ReleaseAndGetAddressOf());
    first->get_Body(childBody.ReleaseAndGetAddressOf());
    KVBDataObjectBytes topView, childView;
    ASSERT_EQ(KVBLockDataObjectBytes(topBody.Get(), topView), S_OK);
    ASSERT_EQ(KVBLockDataObjectBytes(childBody.Get(), childView), S_OK);
    // The same array behind both views shows that a child body is a window onto the parent's bytes
    // rather than a copy.
    EXPECT_EQ(topView.array, childView.array);

    // The list is not emptied by a second parse.
    ASSERT_EQ(parts->ParseObject(topBody.Get()), S_OK);
    // The second parse appends its two parts to the two already there, so a caller wanting a fresh
    // list must not reuse a filled one.
    EXPECT_EQ(CountOf(parts.Get()), 4);
    // Index 4 is one past the last part: that is success with a null part, while the negative
    // index below is an invalid argument.
    EXPECT_EQ(PartAt(parts.Get(), 4), nullptr);
    ComPtr<IKVBMessagePart> none;
    EXPECT_EQ(parts->get_Part(-1, none.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(parts->RemovePart(-1), E_INVALIDARG);
    // Removing beyond the end is accepted like reading beyond it; only negative indexes are
    // refused.
    EXPECT_EQ(parts->RemovePart(9), S_OK);
    EXPECT_EQ(parts->put_Part(0, nullptr), E_POINTER);
    EXPECT_EQ(parts->ParseObject(nullptr), S_OK);
}

// Calls the list by member name as a script would, which checks the names, the integer index
// argument and the result types of the dispatch interface.
TEST(MessageParts, ScriptsReachPartsByIndexThroughIDispatch) {
    ComPtr<CKVBMessageParts> parts = PartsOf(kTwoParts);
    vlm::Variant count, part;
    ASSERT_EQ(vlm::test::ScriptCall(parts.Get(), u"PartsCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    EXPECT_EQ(count->lVal, 2);
    ASSERT_EQ(
        vlm::test::ScriptCall(parts.Get(), u"Part", DISPATCH_PROPERTYGET, {vlm::Variant(int32_t{1})}, &part),
        S_OK);
    // The type is asserted first because pdispVal may be read only when the variant holds a
    // dispatch pointer.
    ASSERT_EQ(part.Type(), VT_DISPATCH);
    // Compares identity, not content: the script must receive the very part that get_Part returns.
    EXPECT_TRUE(vlm::test::SameObject(part->pdispVal, PartAt(parts.Get(), 1).Get()));
}

// With no boundary the body becomes a single part whose text is not searched for headers. The body
// deliberately opens with something shaped like a header block, which must stay in the body and
// leave the part's header list empty.
TEST(MessageParts, BodyWithoutBoundaryIsOneUnparsedPart) {
    ComPtr<CKVBMessageParts> parts = PartsOf("Content-Type: text/plain\r\n\r\nA: not a header\r\n\r\ntext");
    ASSERT_EQ(CountOf(parts.Get()), 1);
    ComPtr<IKVBMessagePart> only = PartAt(parts.Get(), 0);
    EXPECT_TRUE(HeaderPairs(only.Get()).empty());
    EXPECT_EQ(BodyText(only.Get()), "A: not a header\r\n\r\ntext");
}

// Both parameter forms of RFC 2231 must yield the boundary a-b: in the first, %2D decodes to a
// dash; in the second, the pieces a and %2Db are decoded and joined. Were either left undecoded,
// the delimiter lines --a-b would not be found.
TEST(MessageParts, BoundaryInAnExtendedFormSplitsTheBody) {
    const std::string body = "--a-b\r\n\r\none\r\n--a-b\r\n\r\ntwo\r\n--a-b--\r\n";
    for (const std::string& type : {"multipart/mixed; boundary*=us-ascii'en'a%2Db"s,
                                    "multipart/mixed; boundary*0=a; boundary*1*=%2Db"s}) {
        SCOPED_TRACE(type);
        const std::string message = "Content-Type: " + type + "\r\n\r\n" + body;
        ComPtr<CKVBMessageParts> parts = PartsOf(message);
        ASSERT_EQ(CountOf(parts.Get()), 2);
        EXPECT_EQ(BodyText(PartAt(parts.Get(), 1).Get()), "two");
        // The field must also be written back in the extended form it arrived in, not in the
        // decoded one.
        EXPECT_EQ(Escaped(Assembled(parts.Get())), Escaped(message));
    }
}

TEST(MessageParts, AssembleObjectForms) {
    // Several parts with a boundary: the parsed bytes come back without preamble and epilogue.
    EXPECT_EQ(Escaped(Assembled(PartsOf(kTwoParts).Get())), Escaped(kTwoParts));

    // A boundary in the header keeps the delimiters even around a single remaining part, as the
    // body must still match its multipart type.
    ComPtr<CKVBMessageParts> one = PartsOf(kTwoParts);
    one->RemovePart(1);
    EXPECT_TRUE(
        Assembled(one.Get()).ends_with("\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b--\r\n"));

    // One part without a boundary: its content fields move up to the entity.
    ComPtr<CKVBMessageParts> single = PartsOf("Content-Type: text/plain\r\nSubject: s\r\n\r\nbody");
    ComPtr<IKVBMessagePart> part = PartAt(single.Get(), 0);
    part->put_ContentType(AnsiBstr("text/html").Get());
    part->put_ContentTransferEncoding(AnsiBstr("quoted-printable").Get());
    // Comes after the quoted-printable call and replaces its effect: the expected field says
    // base64. The replaced Content-Type keeps its place before Subject, the new field goes to the
    // end, and the body bytes are written as they are, without being encoded by the change of
    // field.
    part->put_DefaultTextEncoding(2);
    EXPECT_EQ(
        Escaped(Assembled(single.Get())),
        Escaped("Content-Type: text/html\r\nSubject: s\r\nContent-Transfer-Encoding: base64\r\n\r\nbody"));

    // A new list has no headers, and assembling or converting it fails until get_Parameters has
    // created a header list. After that the output is just the empty line that ends an empty
    // header block.
    ComPtr<CKVBMessageParts> empty = New<CKVBMessageParts>();
    ComPtr<IKVBDataObject> out;
    EXPECT_EQ(empty->AssembleObject(out.ReleaseAndGetAddressOf()), E_UNEXPECTED);
    EXPECT_EQ(empty->ChangeContentType(7, 13), E_UNEXPECTED);
    ComPtr<IKVBMessageParameters> created;
    ASSERT_EQ(empty->get_Parameters(created.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Assembled(empty.Get()), "\r\n");
}

// Reads the boundary with the program's own field parser, so quoting and folding are already
// undone; returns an empty string when the field has none.
std::string BoundaryOf(const std::string& contentType) {
    ComPtr<CKVBMessageContentType> parsed = New<CKVBMessageContentType>();
    parsed->ParseField(contentType);
    const vlm::HeaderValue* boundary = parsed->Parameters().KVBFindParamValue("boundary");
    return boundary ? std::string(*boundary) : "";
}

// Converts a single text part into multipart/mixed: the entity gets the new type, and the former
// content fields move down to the part.
TEST(MessageParts, ChangeContentTypeMakesATextMessageMultipart) {
    ComPtr<CKVBMessageParts> parts =
        PartsOf("Received: x\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nhello");
    // Fetched before the conversion and read again after it, so the part a caller already holds
    // must itself receive the moved fields.
    ComPtr<IKVBMessagePart> text = PartAt(parts.Get(), 0);
    // Code page 28591 is iso-8859-1, which is where the charset parameter expected below comes
    // from, as the message itself names none.
    text->put_DefaultEncoding(28591);
    ASSERT_EQ(parts->ChangeContentType(7, 13), S_OK) << "text/plain with a Content-Type is rebuilt as mixed";
    const std::string type = FieldOf(parts.Get());
    EXPECT_TRUE(type.starts_with("multipart/mixed")) << type;
    EXPECT_EQ(FieldOf(parts.Get(), "MIME-Version"), "1.0");
    EXPECT_EQ(HeaderPairs(text.Get()), (Pairs{{"Content-Type", "text/plain;\r\n\tcharset=\"iso-8859-1\""},
                                              {"Content-Transfer-Encoding", "7bit"}}));
    const std::string out = Assembled(parts.Get());
    // The boundary is chosen during the conversion, so the expected delimiter has to be built from
    // the field that was written.
    const std::string delimiter = "--" + BoundaryOf(type);
    EXPECT_NE(out.find("\r\n\r\n" + delimiter + "\r\nContent-Type: text/plain"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("hello\r\n" + delimiter + "--\r\n")) << out;
}

// A multipart/alternative is not relabelled but wrapped: its two parts give way to one part that
// carries the old Content-Type and the old body, delimiters included, under a new mixed entity.
TEST(MessageParts, ChangeContentTypeWrapsAlternativeIntoMixed) {
    const std::string alternative = "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
                                    "--alt\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                    "--alt\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--alt--\r\n";
    ComPtr<CKVBMessageParts> parts = PartsOf(alternative);
    ASSERT_EQ(parts->ChangeContentType(7, 13), S_OK);
    ASSERT_EQ(CountOf(parts.Get()), 1);
    EXPECT_TRUE(FieldOf(parts.Get()).starts_with("multipart/mixed"));
    ComPtr<IKVBMessagePart> wrapped = PartAt(parts.Get(), 0);
    EXPECT_EQ(HeaderPairs(wrapped.Get()),
              (Pairs{{"Content-Type", "multipart/alternative; boundary=\"alt\""}}));
    // The first --alt in the text is the opening delimiter, since the header has the boundary only
    // behind a quote; the wrapped body must equal everything from there to the end.
    EXPECT_EQ(BodyText(wrapped.Get()), alternative.substr(alternative.find("--alt")));

    // Already mixed, or a request for alternative on a multipart: nothing changes.
    const std::string before = Assembled(parts.Get());
    ASSERT_EQ(parts->ChangeContentType(7, 13), S_OK);
    ASSERT_EQ(parts->ChangeContentType(7, 1), S_OK);
    ASSERT_EQ(parts->ChangeContentType(1, 16), S_OK);
    EXPECT_EQ(Assembled(parts.Get()), before);
}

// Without an existing Content-Type the requested type is written, and x-odd/y-odd becomes
// unknown/unknown. The semicolon in the expected start and the check below show that a boundary is
// added even though neither type is multipart.
TEST(MessageParts, ChangeContentTypeOnAMessageWithoutContentType) {
    struct Case {
        std::string request;
        std::string typeStart;
    };
    for (const Case& c :
         std::vector<Case>{{"text/plain", "text/plain;"}, {"x-odd/y-odd", "unknown/unknown;"}}) {
        ComPtr<CKVBMessageParts> parts = PartsOf("Subject: s\r\n\r\nbody");
        ASSERT_EQ(parts->ChangeContentTypeStr(AnsiBstr(c.request).Get()), S_OK);
        const std::string type = FieldOf(parts.Get());
        EXPECT_TRUE(type.starts_with(c.typeStart)) << type;
        EXPECT_FALSE(BoundaryOf(type).empty()) << type;
        // The earlier text message had a Received field and gained MIME-Version; this one has no
        // such field and must not.
        EXPECT_EQ(FieldOf(parts.Get(), "MIME-Version"), "<none>") << "only a received message gets a version";
    }
}

// A message nested far deeper than any real one: every walk stays bounded and nothing overflows.
TEST(PartTree, DeepNestingIsCutOffAndStaysOpaque) {
    // Must stay above kKVBMaxPartNesting, or the nesting would end by itself and the cut-off would
    // not be exercised.
    constexpr int kLevels = 5000;
    std::string message;
    for (int level = 0; level < kLevels; ++level)
        message += "Content-Type: multipart/mixed; boundary=\"l" + std::to_string(level) + "\"\r\n\r\n--l" +
                   std::to_string(level) + "\r\n";
    message += "Content-Type: text/plain\r\n\r\ncore";
    ComPtr<CKVBMessagePart> root = New<CKVBMessagePart>();
    ASSERT_EQ(root->ParseObject(ObjectOver(message).Get()), S_OK);
    std::vector<KVBPartNode> nodes;
    ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK);
    // Each level has exactly one child, so the nodes run from the root at depth 0 to the limit,
    // which is the limit plus one nodes.
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(kKVBMaxPartNesting) + 1);
    EXPECT_EQ(nodes.back().depth, kKVBMaxPartNesting);
    // The node at the limit has no part list: its body, still holding the remaining levels, is
    // carried as plain bytes.
    EXPECT_EQ(nodes.back().parts, nullptr);
    EXPECT_EQ(KVBAssemblePartTree(nodes), S_OK);
}

// The line in front of the headers is an mbox envelope line, not a header field, although its time
// of day contains colons. It must neither disturb the split into two parts nor be lost or
// reformatted on output.
TEST(PartTree, EnvelopeLineOfAMultipartMessageSurvivesAssembly) {
    const std::string message = "From a@b Mon Jan  5 10:20:30 2004\r\n" + kTwoParts;
    ComPtr<CKVBMessagePart> root = New<CKVBMessagePart>();
    ASSERT_EQ(root->ParseObject(ObjectOver(message).Get()), S_OK);
    std::vector<KVBPartNode> nodes;
    ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK);
    ASSERT_EQ(nodes.size(), 3u);
    ASSERT_EQ(KVBAssemblePartTree(nodes), S_OK);
    ComPtr<IKVBDataObject> out;
    ASSERT_EQ(root->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Escaped(WindowOf(out.Get())), Escaped(message));
}

// A nested multipart whose boundary collides with an outer one's is left whole: split, it would be
// written back with delimiter lines that end the outer body early and push its later parts into
// the epilogue.
TEST(PartTree, NestedMultipartWithACollidingBoundaryStaysALeaf) {
    struct Case {
        std::string outer, inner, innerBody;
    };
    // With b around b--, the inner delimiter --b-- is the outer close delimiter; with b-- around
    // b, the inner close delimiter --b-- is the outer's ordinary delimiter. The inner bodies begin
    // with lines that the outer boundary does not match, so they stay inside the outer part when
    // it is split.
    for (const Case& c : std::vector<Case>{
             {"b", "b", "--b: x\r\ninner"}, {"b", "b--", "--b--x\r\ninner"}, {"b--", "b", "--b\r\ninner"}}) {
        SCOPED_TRACE(c.outer + " around " + c.inner);
        const std::string message = "Content-Type: multipart/mixed; boundary=\"" + c.outer + "\"\r\n\r\n--" +
                                    c.outer + "\r\nContent-Type: multipart/alternative; boundary=\"" +
                                    c.inner + "\"\r\n\r\n" + c.innerBody + "\r\n--" + c.outer +
                                    "\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--" + c.outer + "--\r\n";
        std::string text = message;
        // The second round parses what the first one wrote, so a change that only shows up when
        // the output is read again is caught too.
        for (int round = 0; round < 2; ++round) {
            ComPtr<CKVBMessagePart> root = New<CKVBMessagePart>();
            ASSERT_EQ(root->ParseObject(ObjectOver(text).Get()), S_OK);
            std::vector<KVBPartNode> nodes;
            ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK);
            // The root, the nested multipart kept whole, and the second text part; a null part
            // list on node 1 confirms that it was not split.
            ASSERT_EQ(nodes.size(), 3u) << round;
            EXPECT_EQ(nodes[1].parts, nullptr) << round;
            EXPECT_EQ(BodyText(nodes[1].part.Get()), c.innerBody) << round;
            EXPECT_EQ(BodyText(nodes[2].part.Get()), "second") << round;
            ASSERT_EQ(KVBAssemblePartTree(nodes), S_OK);
            ComPtr<IKVBDataObject> out;
            ASSERT_EQ(root->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK);
            text = WindowOf(out.Get());
        }
        EXPECT_EQ(Escaped(text), Escaped(message));
    }
}

// A body that begins right behind a lone CR (the empty line, or a dropped line without a colon) does not
// begin at a line start, so a delimiter line there is body text: written back, it must stay so.
TEST(PartTree, ABodyBehindALoneCRKeepsItsDelimiterLikeFirstLine) {
    struct Case {
        const char* name;
        std::string partHeader, body;
    };
    for (const Case& c : std::vector<Case>{
             {"lone CR empty line", "Content-Type: text/plain\r\r", "--b--\r\ntail"},
             {"header line and empty line as lone CRs", "X-A: 1\r\r", "--b\r\nmore"},
             {"enclosed message opening with a dropped line ended by a lone CR",
              "Content-Type: message/rfc822\r\n\r\n----\r", "--b\n\nX-B: 2"},
         }) {
        SCOPED_TRACE(c.name);
        // In the first case, a writer that turned the lone CR before --b-- into CR LF would place
        // that text at a line start, where it closes the multipart and cuts off tail and the
        // second part.
        const std::string message = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n" +
                                    c.partHeader + c.body + "\r\n--b\r\n\r\nsecond\r\n--b--\r\n";
        std::string text = message;
        for (int round = 0; round < 2; ++round) {
            ComPtr<CKVBMessagePart> root = New<CKVBMessagePart>();
            ASSERT_EQ(root->ParseObject(ObjectOver(text).Get()), S_OK);
            std::vector<KVBPartNode> nodes;
            ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK);
            std::vector<std::string> leaves;
            for (const KVBPartNode& node : nodes) {
                LONG children = 0;
                if (node.parts)
                    node.parts->get_PartsCount(&children);
                // A node may have a part list with no parts in it, so the count decides what is a
                // leaf, not the pointer. A part enclosing a message is passed over because the
                // enclosed message has a node of its own, whose body is the one compared.
                if (children == 0 && !node.enclosesMessage)
                    leaves.push_back(BodyText(node.part.Get()));
            }
            EXPECT_EQ(leaves, (std::vector<std::string>{c.body, "second"})) << round;
            ASSERT_EQ(KVBAssemblePartTree(nodes), S_OK);
            ComPtr<IKVBDataObject> out;
            ASSERT_EQ(root->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK);
            text = WindowOf(out.Get());
        }
    }
}

// The round trip must not invent delimiters or drop bytes when a multipart cannot be split. The
// second message has lines shaped like delimiters but no parameter naming them; the third names a
// boundary that its body never uses.
TEST(PartTree, MultipartWithoutUsableBoundaryStaysOneLeafAndAssemblesUnchanged) {
    for (const std::string& message :
         {"Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\nbody\r\n"s,
          "Content-Type: multipart/mixed\r\n\r\n--x\r\nbody\r\n--x--\r\n"s,
          "Content-Type: multipart/mixed; boundary=x\r\n\r\nno delimiter\r\n"s}) {
        ComPtr<CKVBMessagePart> root = New<CKVBMessagePart>();
        ASSERT_EQ(root->ParseObject(ObjectOver(message).Get()), S_OK);
        std::vector<KVBPartNode> nodes;
        ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK);
        ASSERT_EQ(KVBAssemblePartTree(nodes), S_OK);
        ComPtr<IKVBDataObject> out;
        ASSERT_EQ(root->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(Escaped(WindowOf(out.Get())), Escaped(message));
    }
}

// --- Trees compared with Python's email package --------------------------------------------------

std::string Lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // above 127 can have as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Drops a CR only when an LF follows it, so a CR LF b CR c becomes a LF b CR c. The length check
// keeps a CR that is the very last byte.
std::string Unix(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
            out += text[at];
    return out;
}

// Returns the raw Content-Type text of a part, or an empty string when it has none; Taken frees
// the returned BSTR.
std::string Field(IKVBMessagePart* part) {
    BSTR value = nullptr;
    part->get_ContentType(&value);
    return Taken(value).value_or("");
}

// One line per part in document order: depth, content type and, for a leaf, its decoded payload.
// A delivery status is a leaf here and a list of header blocks in Python: only its type is compared.
std::string Signature(const std::vector<KVBPartNode>& nodes) {
    // The layout has to match the Python function sig below byte for byte, because the two strings
    // are compared whole. Any change to spacing, case or hex digits must be made on both sides.
    std::string out;
    for (const KVBPartNode& node : nodes) {
        BSTR value = nullptr;
        node.part->get_ContentType(&value);
        // Parts of a multipart/digest default to message/rfc822 instead of text/plain. SIZE_MAX
        // marks the root, which has no parent, and must be ruled out before the parent index is
        // used; a digest that was not split has no part list and does not count.
        const bool inDigest = node.parent != SIZE_MAX && nodes[node.parent].parts &&
                              Lower(Field(nodes[node.parent].part.Get())).starts_with("multipart/digest");
        std::string type = inDigest ? "message/rfc822" : "text/plain";
        // A field without a subtype leaves the default type chosen above in place.
        if (std::optional<std::string> field = Taken(value)) {
            ComPtr<CKVBMessageContentType> parsed = New<CKVBMessageContentType>();
            parsed->ParseField(*field);
            if (!parsed->SubTypeText().empty())
                type = Lower(parsed->TypeText() + "/" + parsed->SubTypeText());
        }
        out += std::to_string(node.depth) + " " + type;
        LONG children = 0;
        if (node.parts)
            node.parts->get_PartsCount(&children);
        // A multipart body without delimiters reads as a leaf, as in Python.
        if (children == 0 && !node.enclosesMessage && type != "message/delivery-status") {
            // A part without a body object counts as an empty payload, as the Python side does
            // with its fallback to empty bytes.
            std::string payload = BodyText(node.part.Get());
            if (payload == "<none>")
                payload.clear();
            BSTR encoding = nullptr;
            node.part->get_ContentTransferEncoding(&encoding);
            // Nothing is decoded when the encoding needs no undoing, and a payload that fails to
            // decode is compared in its raw form.
            if (auto undo = vlm::TransferEncodingToUndo(Taken(encoding).value_or("")))
                if (auto decoded = vlm::DecodeTransferEncoding(*undo, payload)) {
                    payload = *decoded;
                    // Line breaks of quoted-printable text are written as CR LF whatever the input had.
                    if (*undo == vlm::TransferEncoding::QuotedPrintable)
                        payload = Unix(payload);
                }
            // An empty payload still leaves the separating space at the end of the line, just as
            // sig does.
            out += " " + Hex(payload);
        }
        out += "\n";
    }
    return out;
}

// Python source run for every case: d[1] names a fixture.
const char* const kPythonFixtures = R"PY(
import email, email.policy
from email.message import EmailMessage

def text_message(body='Hello.\n'):
    m = EmailMessage()
    m['Subject'] = 'fixture'
    m['From'] = 'a@example.org'
    m.set_content(body)
    return m

def fixture(name):
    lf = name == 'bare-lf'
    m = text_message()
    if name in ('mixed', 'bare-lf', 'missing-close', 'quoted-boundary'):
        m.add_attachment(bytes(range(256)) * 3, maintype='application', subtype='octet-stream', filename='a.bin')
        m.add_attachment('caf\u00e9 cr\u00e8me\n' * 20, subtype='plain', filename='b.txt', cte='quoted-printable')
        m.preamble = 'This is a preamble.\n'
        m.epilogue = 'An epilogue.\n'
        if name == 'quoted-boundary':
            m.set_boundary('== quoted: boundary (1) ==')
    elif name == 'alternative':
        m.add_alternative('<p>Hello.</p>\n', subtype='html')
    elif name == 'related':
        m = text_message()
        m.set_content('<img src="cid:img1">\n', subtype='html')
        m.add_related(b'\x89PNG\r\n\x1a\n' + bytes(100), maintype='image', subtype='png', cid='<img1>')
    elif name == 'nested':
        m.add_alternative('<p>Hello.</p>\n', subtype='html')
        m.add_attachment(b'zip' * 50, maintype='application', subtype='zip', filename='z.zip')
        m.add_attachment(b'pdf' * 50, maintype='application', subtype='pdf', filename='p.pdf')
    elif name == 'rfc822':
        inner = text_message('Inner body.\n')
        inner.add_alternative('<p>inner</p>\n', subtype='html')
        m.add_attachment(inner)
    data = m.as_bytes(policy=email.policy.default if lf else email.policy.SMTP)
    if name == 'missing-close':
        data = data[:data.rindex(b'--' + m.get_boundary().encode() + b'--')]
    return data

def sig(m, depth=0):
    line = f'{depth} {m.get_content_type()}'
    if m.get_content_type() == 'message/delivery-status':
        return line + '\n'
    if m.is_multipart():
        return line + '\n' + ''.join(sig(p, depth + 1) for p in m.get_payload())
    payload = m.get_payload(decode=True) or b''
    if m.get('content-transfer-encoding', '').lower() == 'quoted-printable':
        payload = payload.replace(b'\r\n', b'\n')
    return line + ' ' + payload.hex() + '\n'

def parsed(data):
    return email.message_from_bytes(data, policy=email.policy.compat32)
)PY";

// Checks both directions: the tree read here must equal Python's reading of the same message, and
// Python's reading of the bytes assembled here must equal that tree again.
TEST(PartTree, PythonBuiltMessagesParseAndAssembleToTheSameTree) {
    // These must be names that fixture() knows. An unknown one would yield the plain text message,
    // a single node, and fail the node count check below.
    const std::vector<std::string> names = {"mixed",  "alternative", "related",       "nested",
                                            "rfc822", "bare-lf",     "missing-close", "quoted-boundary"};
    std::vector<std::vector<std::string>> cases;
    for (const std::string& name : names)
        cases.push_back({kPythonFixtures, name});
    // Each case returns the message bytes first and their signature second. The message is built
    // separately for each of the two calls, and Python may choose a different boundary each time;
    // the signatures still agree because they contain no boundary.
    const auto generated =
        vlm::test::RunPython({PythonCall("'fixture(d[1].decode())'"),
                              PythonCall("'sig(parsed(fixture(d[1].decode()))).encode()'")},
                             cases);
    // Asserted, not just expected, because the loops below index the results by the position of
    // the name.
    ASSERT_EQ(generated.size(), names.size());

    std::vector<std::vector<std::string>> reassembled;
    for (std::size_t at = 0; at < names.size(); ++at) {
        SCOPED_TRACE(names[at]);
        ComPtr<CKVBMessagePart> root = New<CKVBMessagePart>();
        ASSERT_EQ(root->ParseObject(ObjectOver(generated[at][0]).Get()), S_OK);
        std::vector<KVBPartNode> nodes;
        ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK);
        EXPECT_EQ(Signature(nodes), generated[at][1]);
        EXPECT_GT(nodes.size(), 2u);
        ASSERT_EQ(KVBAssemblePartTree(nodes), S_OK);
        ComPtr<IKVBDataObject> out;
        ASSERT_EQ(root->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK);
        reassembled.push_back({kPythonFixtures, WindowOf(out.Get())});
    }
    const auto again = vlm::test::RunPython({PythonCall("'sig(parsed(d[1])).encode()'")}, reassembled);
    ASSERT_EQ(again.size(), names.size());
    for (std::size_t at = 0; at < names.size(); ++at)
        EXPECT_EQ(again[at][0], generated[at][1]) << names[at] << "\n" << Escaped(reassembled[at][1]);
}

} // namespace

namespace {

// The sample messages of Python's own email tests (package libpython3.11-testsuite).
const char* const kPythonSamples = "/usr/lib/python3.11/test/test_email/data";

// Applies the same two-way comparison to messages Python did not build for this test. The loop
// parses and assembles the samples here first, then hands them to Python in two batches, one
// before and one after assembly.
TEST(PartTree, PythonSampleMessagesParseAndAssembleToTheSameTree) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kPythonSamples))
        if (entry.path().filename().string().starts_with("msg_"))
            names.push_back(entry.path().string());
    // Directory order is unspecified; sorting keeps the order of messages and failures the same
    // between runs.
    std::sort(names.begin(), names.end());
    // Guards against passing with few or no samples, which would compare next to nothing.
    ASSERT_GT(names.size(), 40u) << kPythonSamples;

    std::vector<std::vector<std::string>> originals, reassembled;
    std::vector<std::string> signatures;
    for (const std::string& name : names) {
        // Binary mode keeps the line endings as stored, which matter to the splitter and to the
        // payloads compared.
        std::ifstream in(name, std::ios::binary);
        // The extra parentheses around the first argument keep the statement from being read as a
        // function declaration.
        std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ComPtr<CKVBMessagePart> root = New<CKVBMessagePart>();
        ASSERT_EQ(root->ParseObject(ObjectOver(message).Get()), S_OK) << name;
        std::vector<KVBPartNode> nodes;
        ASSERT_EQ(KVBExpandPartTree(root.Get(), nodes), S_OK) << name;
        // Taken before the nodes are assembled, so it describes the message as it was read.
        signatures.push_back(Signature(nodes));
        ASSERT_EQ(KVBAssemblePartTree(nodes), S_OK) << name;
        ComPtr<IKVBDataObject> out;
        ASSERT_EQ(root->AssembleObject(out.ReleaseAndGetAddressOf()), S_OK) << name;
        // The fixture source goes along with each message because it also defines sig and parsed,
        // the functions the two calls below use.
        originals.push_back({kPythonFixtures, message});
        reassembled.push_back({kPythonFixtures, WindowOf(out.Get())});
    }
    const auto before = vlm::test::RunPython({PythonCall("'sig(parsed(d[1])).encode()'")}, originals);
    const auto after = vlm::test::RunPython({PythonCall("'sig(parsed(d[1])).encode()'")}, reassembled);
    ASSERT_EQ(before.size(), names.size());
    ASSERT_EQ(after.size(), names.size());
    // Samples whose tree differs from Python's for a reason that is no fault here; they must still
    // parse and assemble without error.
    const std::map<std::string, const char*> differing = {
        // A nested multipart/alternative declares its parent's boundary, so it cannot be split and
        // stays a leaf in both readers; the tree around it agrees. Its part ends right behind its
        // header block: no body here, while Python's boundary bookkeeping keeps the blank line in
        // front of the reused delimiter as its payload ("\n" before assembly, CR LF after it).
        {"msg_15.txt", "a nested part reuses its parent's boundary"},
        {"msg_39.txt", "a nested part reuses its parent's boundary"},
        // Its body is the header block of a message stored elsewhere, not a message: a leaf here.
        {"msg_36.txt", "message/external-body is a leaf here, a container in Python"},
        // Delimiter lines in a row: each pair encloses an empty part here, Python skips them.
        {"msg_37.txt", "adjacent delimiter lines make empty parts here; Python drops them"},
        // A multipart body of nothing but its close delimiter has no parts: it keeps its bytes
        // (never lost on assembly), while Python reads it as an empty payload.
        {"msg_42.txt", "a body of only the close delimiter keeps its bytes here; Python empties it"},
    };
    for (std::size_t at = 0; at < names.size(); ++at) {
        // The table is keyed by bare file name while names holds full paths. Only the comparison
        // is skipped: the listed samples have already passed the parse, expand and assemble checks
        // in the loop above.
        if (differing.contains(std::filesystem::path(names[at]).filename().string()))
            continue;
        // The first check compares this reader with Python's; the second compares Python with
        // itself across the assembly, so a failure of only the second points at the writing side.
        EXPECT_EQ(signatures[at], before[at][0]) << names[at];
        EXPECT_EQ(after[at][0], before[at][0]) << names[at];
    }
}

} // namespace

} // namespace multipart_test
