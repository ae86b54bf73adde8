// The header text of a message: the block as its source wrote it, with only changed fields written
// again, so signatures over the header and the octets a mail client was promised survive a rule.
#include "engine/tests/MessageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace message_header_text_test {

using vlm::test::ObjectText;
using vlm::test::Put;
using vlm::test::PutHeader;

namespace {

// The fields are chosen so that any normalizing shows: names repeated in different spellings,
// folds that start with a tab and with a blank, empty fields with and without a trailing blank,
// and a line in the body that looks like a Subject field.
const std::string kTraced = "Received: from relay.example.net\r\n"
                            "\tby mx.example.org; Mon, 1 Jan 2024 10:00:01 +0000\r\n"
                            "DKIM-Signature: v=1; a=rsa-sha256; h=from:subject;\r\n"
                            " b=abc\r\n"
                            "Received: from origin.example.com\r\n"
                            "From: Alice <alice@example.com>\r\n"
                            "SUBJECT: first spelling\r\n"
                            "X-Empty:\r\n"
                            "received: from laptop\r\n"
                            "Subject: second spelling\r\n"
                            "X-Empty: \r\n"
                            "\r\n"
                            "Body line\r\n"
                            "\r\n"
                            "Subject: not a header\r\n";
// The + 2 keeps the line break of the last field and leaves the empty line to kTracedBody, so head
// and body joined give kTraced again. Both are computed from kTraced when the program starts, in
// the order of definition, and so have to stay below it.
const std::string kTracedHead = kTraced.substr(0, kTraced.find("\r\n\r\n") + 2);
const std::string kTracedBody = kTraced.substr(kTraced.find("\r\n\r\n") + 2);

// Changes the first occurrence alone. The text has to contain what is replaced: with npos as the
// position, std::string::replace throws.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

class MessageHeaderText : public vlm::test::MessageFixture {};

// A row parses its message, makes one change and compares the header text byte for byte. Setting
// the Subject property leaves the header as it is, while setting the sender's name rewrites the
// From field. The value "\r\n\n" for X-Empty stands for two empty occurrences, which is what the
// message has, so even the trailing blank of the second one survives.
TEST_F(MessageHeaderText, IsTheBlockAsReadUntilAFieldChanges) {
    using Change = std::function<void(IKVBMessage*)>;
    // This line has no colon after its first word, so it is no From field: it stays on top while
    // the fields below it change.
    const std::string envelope = "From alice@example.com Mon Jan  1 10:00:00 2024\r\n";
    const struct {
        const char* what;
        std::string message;
        Change change;
        std::string head; // the header text, the empty line and the body follow it
    } cases[] = {
        {"nothing changed", kTraced, [](IKVBMessage*) {}, kTracedHead},
        {"a leading From line", envelope + kTraced, [](IKVBMessage*) {}, envelope + kTracedHead},
        {"the Subject property alone changes no header", kTraced,
         [](IKVBMessage* m) { Put(m, &IKVBMessage::put_Subject, "other"); }, kTracedHead},
        {"a header written with the value it has", kTraced,
         [](IKVBMessage* m) { PutHeader(m, u"X-Empty", "\r\n\n"); }, kTracedHead},
        {"a mark before the Subject changes its first line only", envelope + kTraced,
         [](IKVBMessage* m) { PutHeader(m, u"Subject", "[list] first spelling\r\n\nsecond spelling"); },
         envelope + Replaced(kTracedHead, "SUBJECT: first", "SUBJECT: [list] first")},
        {"one field changed in place", kTraced,
         [](IKVBMessage* m) { PutHeader(m, u"from", "Bob <bob@example.com>"); },
         Replaced(kTracedHead, "Alice <alice@example.com>", "Bob <bob@example.com>")},
        {"a sender put rewrites the From field where it stands", kTraced,
         [](IKVBMessage* m) { Put(m, &IKVBMessage::put_SenderName, "Alicia"); },
         Replaced(kTracedHead, "From: Alice", "From: \"Alicia\"")},
        {"a new field ends the block", kTraced, [](IKVBMessage* m) { PutHeader(m, u"X-Rule", "matched"); },
         kTracedHead + "X-Rule: matched\r\n"},
        {"a header-only text without its last line break", "A: 1\r\nSUBJECT: s",
         [](IKVBMessage* m) { PutHeader(m, u"a", "2"); }, "A: 2\r\nSUBJECT: s\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBMessage> message = Parsed(c.message);
        // The change functions use the pointer unchecked, so a message that failed to parse ends
        // the test here.
        ASSERT_TRUE(message);
        c.change(message.Get());
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject), c.head);
        // A message without an empty line has no body, and its full text then ends with just the
        // empty line: "A: 2\r\nSUBJECT: s\r\n" is followed by "\r\n". The other rows are all built
        // on kTraced and share its body.
        const std::string body = c.message.find("\r\n\r\n") == std::string::npos ? "\r\n" : kTracedBody;
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_FullMessageObject), c.head + body);
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject), c.head)
            << "the same once the full message was made again";
    }
}

// Each change comes after the header text was read once, so a text kept from before would show.
TEST_F(MessageHeaderText, ShowsEveryChangeMadeAfterItWasRead) {
    using Change = std::function<void(IKVBMessage*)>;
    const std::string nestedHead = "From: a@example.com\r\nSubject: outer\r\n"
                                   "Content-Type: message/rfc822\r\n";
    // It starts with the empty line that ends the outer header; the Subject behind that belongs to
    // the inner message and must not appear in the outer header text.
    const std::string nestedBody = "\r\nSubject: inner\r\n\r\nInner body\r\n";
    // The block is captured by value because the returned function runs long after this call has
    // ended. ASSERT_EQ is possible inside since that function returns nothing, but a failure
    // leaves just the function, not the test.
    const auto putBlock = [](std::string block) {
        return [block](IKVBMessage* m) {
            ASSERT_EQ(m->put_AllHeadersObject(vlm::test::DataOver(block).Get()), S_OK);
        };
    };
    // Head and full text are given separately since the rows have different bodies. In the row
    // that sets both X-Empty fields, the inner Replaced turns the first into "X-Empty: set", so
    // the outer one, looking for "X-Empty: \r\n", finds the second.
    const struct {
        const char* what;
        std::string message;
        Change change;
        std::string head;
        std::string full;
    } cases[] = {
        {"a field added", kTraced, [](IKVBMessage* m) { PutHeader(m, u"X-Rule", "on"); },
         kTracedHead + "X-Rule: on\r\n", kTracedHead + "X-Rule: on\r\n" + kTracedBody},
        {"a field changed", kTraced, [](IKVBMessage* m) { PutHeader(m, u"X-Empty", "set\r\n\nset"); },
         Replaced(Replaced(kTracedHead, "X-Empty:", "X-Empty: set"), "X-Empty: \r\n", "X-Empty: set\r\n"),
         Replaced(Replaced(kTraced, "X-Empty:", "X-Empty: set"), "X-Empty: \r\n", "X-Empty: set\r\n")},
        {"a field removed", "A: 1\r\nB: 2\r\n\r\nbody\r\n", putBlock("A: 1\r\n"), "A: 1\r\n",
         "A: 1\r\n\r\nbody\r\n"},
        {"a field renamed", "A: 1\r\nB: 2\r\n\r\nbody\r\n", putBlock("A: 1\r\nC: 2\r\n"), "A: 1\r\nC: 2\r\n",
         "A: 1\r\nC: 2\r\n\r\nbody\r\n"},
        {"fields re-ordered", "A: 1\r\nB: 2\r\n\r\nbody\r\n", putBlock("B: 2\r\nA: 1\r\n"),
         "B: 2\r\nA: 1\r\n", "B: 2\r\nA: 1\r\n\r\nbody\r\n"},
        {"a nested message's header", nestedHead + nestedBody,
         [](IKVBMessage* m) {
             ASSERT_EQ(m->put_BodyObject(vlm::test::DataOver("Subject: changed\r\n\r\nInner body\r\n").Get()),
                       S_OK);
         },
         nestedHead, nestedHead + "\r\nSubject: changed\r\n\r\nInner body\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBMessage> message = Parsed(c.message);
        ASSERT_TRUE(message);
        // This is the early read the test depends on, and it also shows that the text starts out
        // as the source wrote it. For "A: 1\r\nB: 2\r\n\r\nbody" the search finds position 10, and
        // 12 bytes are compared.
        ASSERT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject),
                  c.message.substr(0, c.message.find("\r\n\r\n") + 2));
        c.change(message.Get());
        // The header is read before the full message, so it has to be right without the full
        // message having been made again first.
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject), c.head);
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_FullMessageObject), c.full);
    }
}

// The list holds what was read before, and the text follows the list, not the bytes now there.
TEST_F(MessageHeaderText, FollowsTheListWhenTheFullMessageIsWrittenOverInPlace) {
    // The test keeps its own reference to the data object, so it can write into the bytes the
    // message was given.
    ComPtr<IKVBDataObject> full = vlm::test::DataOver("A: 1\r\n\r\nbody\r\n");
    ComPtr<IKVBMessage> message = NewMessage();
    ASSERT_TRUE(message && full);
    ASSERT_EQ(message->put_FullMessageObject(full.Get()), S_OK);
    // The new text is as long as the old one and differs in a single digit, so nothing but the
    // content could give the change away.
    ASSERT_EQ(vlm::test::PutBytes(full.Get(), "A: 2\r\n\r\nbody\r\n"), S_OK);
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject), "A: 1\r\n");
}

// The new body has no empty line of its own; the message puts one between the header and the body.
TEST_F(MessageHeaderText, AReplacedBodyKeepsTheHeaderAsRead) {
    ComPtr<IKVBMessage> message = Parsed(kTraced);
    ASSERT_EQ(message->put_BodyObject(vlm::test::DataOver("New body\r\n").Get()), S_OK);
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_FullMessageObject),
              kTracedHead + "\r\nNew body\r\n");
}

// A put block replaces the whole header: none of the parsed fields, such as Received, come back
// when Subject is changed afterwards. The body stays that of the parsed message, and the
// lower-case spelling of x-list is kept.
TEST_F(MessageHeaderText, APutBlockIsTheBlockAFieldChangeEdits) {
    ComPtr<IKVBMessage> message = Parsed(kTraced);
    const std::string block = "x-list: one\r\nFrom: Zed <zed@example.org>\r\nSubject: New block\r\n";
    ASSERT_EQ(message->put_AllHeadersObject(vlm::test::DataOver(block).Get()), S_OK);
    PutHeader(message.Get(), u"Subject", "Changed");
    const std::string head = "x-list: one\r\nFrom: Zed <zed@example.org>\r\nSubject: Changed\r\n";
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject), head);
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_FullMessageObject), head + kTracedBody);
}

} // namespace

} // namespace message_header_text_test
