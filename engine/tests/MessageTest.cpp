// The message object as the components library serves it, reading and writing mail through the MIME
// library's objects.
#include "engine/Message.h"

#include "engine/tests/MessageTestSupport.h"
#include "engine/tests/ScriptTestObjects.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/RegistryValues.h"
#include "framework/text/BstrText.h"
#include "platform/com/VariantHolder.h"
#include "vortane/MailboxesInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace message_test {

using vlm::test::ArrayOf;
using vlm::test::DataOver;
using vlm::test::Header;
using vlm::test::ObjectGetter;
using vlm::test::ObjectText;
using vlm::test::Put;
using vlm::test::PutHeader;
using vlm::test::Read;
using vlm::test::Window;

// Records PutItemInfo; the rest of the engine is not called.
class MessageTestEngine final : public vlm::ComClass<MessageTestEngine, vlm::DispatchImpl<IKVBScriptEngine>> {
public:
    // Keeps the four arguments for the test to compare. The item is kept as a plain pointer with
    // no reference taken, the type information as a counted one, so the pointer may only be
    // compared while the message lives.
    HRESULT PutItemInfo(BSTR name, ULONG itemFlags, IUnknown* item, ITypeInfo* info) override {
        this->name = vlm::test::Ansi(name);
        flags = itemFlags;
        object = item;
        typeInfo = info;
        // Differs from S_OK so that a caller passing the engine's answer on can be told from one
        // making up its own success.
        return S_FALSE;
    }
    HRESULT Execute() override { return E_NOTIMPL; }
    HRESULT get_Code(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Code(BSTR) override {
        // Counted so that a test can show that registering an item writes no script code.
        ++codePuts;
        return E_NOTIMPL;
    }
    HRESULT get_Variable(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Variable(BSTR) override { return E_NOTIMPL; }
    HRESULT StartRule(BSTR) override { return E_NOTIMPL; }
    HRESULT EndRule() override { return E_NOTIMPL; }
    HRESULT get_Rule(BSTR*) override { return E_NOTIMPL; }
    HRESULT Prepare(const CLSID*, LONG) override { return E_NOTIMPL; }
    HRESULT ParseText() override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT put_Variable2(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }

    std::string name;
    ULONG flags = 0;
    IUnknown* object = nullptr;
    ComPtr<ITypeInfo> typeInfo;
    int codePuts = 0;
};

namespace {

// Three recipients cover the three shapes the address tests rely on: a plain name, a quoted name
// holding a comma, and a bare address. It has no MIME-Version field, and both header and body end
// in CR LF, so the pieces cut from it can be joined again byte for byte.
const std::string kPlain =
    "Return-Path: <alice@example.org>\r\n"
    "From: Alice Example <alice@example.org>\r\n"
    "To: Bob <bob@example.net>, \"Carol, C.\" <carol@example.com>, dave@example.com\r\n"
    "Subject: Quarterly report\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "\r\n"
    "Numbers are up.\r\n";

// The header fields of text up to the empty line, and what follows it.
std::string HeadOf(const std::string& text) {
    // The search finds the CR LF ending the last field, and adding 2 keeps it while dropping the
    // empty line. For "Subject: s\r\n\r\nx" the match is at 10, so the first 12 characters remain:
    // "Subject: s\r\n". The text must contain an empty line, since the sum would otherwise wrap
    // round to 1.
    return text.substr(0, text.find("\r\n\r\n") + 2);
}
std::string BodyOf(const std::string& text) {
    // Steps over both CR LF pairs: in "Subject: s\r\n\r\nx" the match is at 10 and the body "x"
    // starts at 14. As in HeadOf, the text must hold an empty line.
    return text.substr(text.find("\r\n\r\n") + 4);
}

// The mailboxes of an address field as "name <address>" joined by "|".
std::string Mailboxes(const std::string& value) {
    // The value is read by a mailbox list object instead of being compared as header text, so a
    // test states names and addresses and not how they were quoted or encoded.
    auto list = vlm::test::CreateByClassId<IKVBMessageMailboxes>(CLSID_KVBMessageMailboxes);
    list->Parse(KVBBstrText(value).Get());
    // Starts at zero so that a list that gives no count is shown as an empty string.
    LONG count = 0;
    list->get_Count(&count);
    std::string shown;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name, address;
        list->get_FullName(i, name.ReleaseAndGetAddressOf());
        list->get_Address(i, address.ReleaseAndGetAddressOf());
        shown += (i ? "|" : "") + vlm::test::Ansi(name.Get()) + " <" + vlm::test::Ansi(address.Get()) + ">";
    }
    return shown;
}

// The message's full text, reassembled when changed.
std::string FullText(IKVBMessage* message) {
    // This read has side effects. After a header or body was put, the message is rebuilt and
    // parsed, so properties read afterwards come from the new text. Tests that check a property as
    // it was put read it before calling this.
    return ObjectText(message, &IKVBMessage::get_FullMessageObject);
}

// Connects the sink through the connection point for I, the way an outside client would. The
// callers here drop the cookie and never disconnect. The checks are EXPECT and not ASSERT because
// a failing ASSERT returns without a value, which this function's return type forbids.
template <class I> DWORD Advise(IKVBMessage* message, I* sink) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(QueryInterfaceTo(message, container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(uuidof<I>(), point.ReleaseAndGetAddressOf()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as two bytes, so the result can be compared with message text
    // exactly. A file that does not exist reads as an empty string, which fails any comparison
    // with a real message.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Message : public vlm::test::MessageFixture {};

// Goes through the views of one parsed message: decoded properties, raw headers, bodies and the
// full text. The last part checks object identity, because equal text alone would not show whether
// the views share storage.
TEST_F(Message, ParsesFieldsAndBodiesOverTheMessagesOwnArray) {
    ComPtr<IKVBMessage> message = Parsed(kPlain);
    ASSERT_TRUE(message);
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "Quarterly report");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), "Alice Example");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderEmail), "alice@example.org");
    // To names three mailboxes, and the recipient properties give the first of them.
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_RecipientName), "Bob");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_RecipientEmail), "bob@example.net");
    // The name is asked for in capitals while the message spells it "Subject", so the lookup must
    // ignore case. The next line shows how an absent field reads, which differs from the empty
    // string of a field without content.
    EXPECT_EQ(Header(message.Get(), u"SUBJECT"), "Quarterly report");
    EXPECT_EQ(Header(message.Get(), u"x-missing"), "(null)");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Body), "Numbers are up.\r\n");
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_TextBodyObject), "Numbers are up.\r\n");
    // A message without an HTML part still reads as empty text here.
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_HTMLBodyObject), "");
    // The header text ends with the CR LF of its last field; the empty line after it is not part
    // of it.
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject), HeadOf(kPlain));
    EXPECT_EQ(FullText(message.Get()), kPlain);

    ComPtr<IKVBDataObject> full, body;
    ASSERT_EQ(message->get_FullMessageObject(full.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(message->get_BodyObject(body.ReleaseAndGetAddressOf()), S_OK);
    // Compares the arrays themselves and not their contents, so a body holding its own copy of the
    // same bytes would fail.
    EXPECT_EQ(ArrayOf(body.Get()), ArrayOf(full.Get())) << "the body is a window on the message";
    ComPtr<IDispatch> raw;
    ASSERT_EQ(message->get_Message(raw.ReleaseAndGetAddressOf()), S_OK);
    // Both properties must hand out one and the same object, so a window moved through one is
    // moved for the other as well.
    EXPECT_TRUE(vlm::test::SameObject(raw.Get(), full.Get()));
}

TEST_F(Message, ReadsFieldsAsTheMimeLibraryDecodesThem) {
    struct Case {
        const char* what;
        std::string headers;
        const char* subject;
        const char* senderName;
        const char* senderEmail;
        const char* recipientName;
        const char* recipientEmail;
    };
    const Case cases[] = {
        {"no address or subject fields", "X-Other: 1\r\n", "(null)", "(null)", "(null)", "(null)", "(null)"},
        {"encoded words",
         "Subject: =?iso-8859-1?q?Gr=FC=DFe?= aus =?utf-8?b?S8O2bG4=?=\r\n"
         "From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <joerg@example.de>\r\n"
         "To: =?iso-8859-1?q?Zo=EB?= <zoe@example.org>, asa@example.se\r\n",
         "Grüße aus Köln", "Jörg Müller", "joerg@example.de", "Zoë", "zoe@example.org"},
        {"bare addresses with comments", "From: alice@example.org (Alice)\r\nTo: bob@example.net\r\n",
         "(null)", "Alice", "alice@example.org", "", "bob@example.net"},
        {"an empty group as the only recipients", "To: undisclosed-recipients:;\r\n", "(null)", "(null)",
         "(null)", "(null)", "(null)"},
        // From holds a mailbox list: its first mailbox is the sender.
        {"several bare senders", "From: a@example.org, b@example.org\r\n", "(null)", "", "a@example.org",
         "(null)", "(null)"},
        {"a bare sender before a named one", "From: a@example.org, Bo <b@example.org>\r\n", "(null)", "",
         "a@example.org", "(null)", "(null)"},
        {"a named sender before others", "From: \"Smith, Ann\" <ann@example.org>, b@example.org\r\n",
         "(null)", "Smith, Ann", "ann@example.org", "(null)", "(null)"},
        // Raw UTF-8 is UTF-8 whatever charset the body declares.
        {"raw UTF-8 beside a declared charset",
         "Subject: Gr\xC3\xBC\xC3\x9F\x65 aus K\xC3\xB6ln\r\n"
         "From: J\xC3\xB6rg <joerg@example.de>\r\n"
         "Content-Type: text/plain; charset=iso-8859-1\r\n",
         "Grüße aus Köln", "Jörg", "joerg@example.de", "(null)", "(null)"},
        {"raw Latin-1 in the declared charset",
         "Subject: Gr\xFC\xDF\x65\r\nContent-Type: text/plain; charset=iso-8859-1\r\n", "Grüße", "(null)",
         "(null)", "(null)", "(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each header text ends with its own CR LF, so one more CR LF makes the empty line that
        // closes the header.
        ComPtr<IKVBMessage> message = Parsed(c.headers + "\r\nBody\r\n");
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), c.subject);
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), c.senderName);
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderEmail), c.senderEmail);
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_RecipientName), c.recipientName);
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_RecipientEmail), c.recipientEmail);
    }
}

// The Subject holds two raw bytes and no charset is declared, so its reading depends on the
// configured code page alone.
TEST_F(Message, TakesTheDefaultCodePageAtEveryParse) {
    constexpr const char* kOptions = "Software\\Orvane\\Velmora\\Options";
    ComPtr<IKVBMessage> message = Parsed("Subject: \xC4\xE0\r\n\r\nBody\r\n");
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "\xC4\xE0") << "the ANSI code page keeps bytes";
    // The same two bytes, C4 and E0, are Cyrillic letters in code page 1251 and accented Latin
    // ones in 1252, so the result shows which page the parse used.
    const struct {
        LONG codePage;
        const char* subject;
    } steps[] = {{1251, "Да"}, {1252, "Äà"}};
    for (const auto& step : steps) {
        ASSERT_TRUE(KVBSetRegistryLong(kOptions, "DefaultCodePage", step.codePage));
        // The property is read only after another parse, since that is the point at which the
        // stored code page is taken up.
        EXPECT_EQ(message->Parse(), S_OK);
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), step.subject) << step.codePage;
    }
    // With the value gone, the next parse does not return to the reading the test began with. It
    // goes on with 1252, the page of the last step, so reordering the steps would change the last
    // expectation.
    ForgetSetting(kOptions, "DefaultCodePage");
    EXPECT_EQ(message->Parse(), S_OK);
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "Äà") << "a missing value keeps the code page";
}

// Messages parsed in turn whose address and Subject bytes are the same but whose Content-Type
// charset reads them differently: each parse decodes what its own header says, and a field put
// since the last parse is no part of the next one.
TEST_F(Message, EveryParseDecodesTheFieldsItsOwnHeaderGives) {
    // The name in From, the name in To and the Subject carry the same two raw bytes, so one
    // expected text per charset serves all three. These lines are the same in both messages; just
    // the Content-Type added below differs.
    const std::string fields = "From: \xC4\xE0 <a@x>\r\nTo: \xC4\xE0 <b@x>\r\nSubject: \xC4\xE0\r\n";
    const struct {
        const char* charset;
        const char* text;
    } readings[] = {{"windows-1251", "Да"}, {"iso-8859-1", "Äà"}};
    // Both messages are parsed before either is checked, so a decoding remembered from the second
    // would show up in the first.
    std::vector<ComPtr<IKVBMessage>> messages;
    for (const auto& reading : readings)
        messages.push_back(
            Parsed(fields + "Content-Type: text/plain; charset=" + reading.charset + "\r\n\r\nx\r\n"));
    // The second round starts with "put" in Subject and SenderName, left by the first. Its parse
    // has to replace both with what the header says.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            IKVBMessage* message = messages[i].Get();
            ASSERT_EQ(message->Parse(), S_OK);
            EXPECT_EQ(Read(message, &IKVBMessage::get_Subject), readings[i].text) << readings[i].charset;
            EXPECT_EQ(Read(message, &IKVBMessage::get_SenderName), readings[i].text) << readings[i].charset;
            EXPECT_EQ(Read(message, &IKVBMessage::get_RecipientName), readings[i].text)
                << readings[i].charset;
            EXPECT_EQ(Read(message, &IKVBMessage::get_SenderEmail), "a@x");
            // Done after the checks on purpose: these values are there for the next round's parse
            // to discard.
            Put(message, &IKVBMessage::put_Subject, "put");
            Put(message, &IKVBMessage::put_SenderName, "put");
        }
    }
}

// Whatever happens between a parse and the first read of a field, the field is what that parse
// decoded: a header or header block put since, a new message put, a field put, another code page set.
// Each case's header is its own, so no other parse's decoding of the same bytes stands in for it.
TEST_F(Message, FieldsReadLateAreThoseTheirParseDecoded) {
    constexpr const char* kOptions = "Software\\Orvane\\Velmora\\Options";
    using Step = std::function<void(IKVBMessage*)>;
    // Ends with the empty line, so it serves as a header block as it stands and as a whole message
    // once a body is added.
    const std::string other =
        "From: Zed <zed@example.org>\r\nTo: Yan <yan@example.org>\r\nSubject: other\r\n\r\n";
    const struct {
        const char* what;
        std::string text;
        // Runs after the parse and before the final reading of the fields. A step may itself read
        // a field, as the second case does.
        Step step;
        std::vector<const char*> fields; // Subject, SenderName, SenderEmail, RecipientName, RecipientEmail
    } cases[] = {
        {"headers put",
         kPlain,
         [](IKVBMessage* m) {
             // Writing a raw header leaves the decoded properties alone until the next parse. The
             // new charset put last must not bring the old bytes to be decoded again either.
             PutHeader(m, u"From", "Zed <zed@example.org>");
             PutHeader(m, u"To", "yan@example.org");
             PutHeader(m, u"Subject", "other");
             PutHeader(m, u"Content-Type", "text/plain; charset=windows-1251");
         },
         {"Quarterly report", "Alice Example", "alice@example.org", "Bob", "bob@example.net"}},
        {"Subject read, then headers put",
         kPlain,
         [](IKVBMessage* m) {
             // One field is read early so that the others, still unread when the headers change,
             // are shown to come from the same parse as the one already read.
             EXPECT_EQ(Read(m, &IKVBMessage::get_Subject), "Quarterly report");
             PutHeader(m, u"From", "Zed <zed@example.org>");
             PutHeader(m, u"To", "yan@example.org");
         },
         {"Quarterly report", "Alice Example", "alice@example.org", "Bob", "bob@example.net"}},
        {"header block put",
         kPlain,
         [&](IKVBMessage* m) { ASSERT_EQ(m->put_AllHeadersObject(DataOver(other).Get()), S_OK); },
         {"Quarterly report", "Alice Example", "alice@example.org", "Bob", "bob@example.net"}},
        {"new message put, then its header block",
         kPlain,
         [&](IKVBMessage* m) {
             // A new message empties the sender and recipient properties but leaves the Subject.
             // The header block put after it must not fill them, because no parse has run since;
             // hence the four empty strings expected.
             ASSERT_EQ(m->put_Message(DataOver(other + "x").Get()), S_OK);
             ASSERT_EQ(m->put_AllHeadersObject(DataOver(other).Get()), S_OK);
         },
         {"Quarterly report", "", "", "", ""}},
        {"sender name put, then the header text read",
         kPlain,
         [](IKVBMessage* m) {
             Put(m, &IKVBMessage::put_SenderName, "A. Example");
             // The text is thrown away, as the call is made for its effect on the message. The
             // name put before must still read back afterwards, and the other four fields must
             // stay those of the parse.
             ObjectText(m, &IKVBMessage::get_AllHeadersObject);
         },
         {"Quarterly report", "A. Example", "alice@example.org", "Bob", "bob@example.net"}},
        {"another code page set",
         "From: \xC4\xE0 <a@x>\r\nSubject: \xC4\xE0\r\n\r\nx",
         [](IKVBMessage*) { ASSERT_TRUE(KVBSetRegistryLong(kOptions, "DefaultCodePage", 1252)); },
         {"Да", "Да", "a@x", "(null)", "(null)"}},
        {"no From",
         "To: Bob <bob@example.net>\r\nSubject: s\r\n\r\nx",
         [](IKVBMessage* m) { PutHeader(m, u"From", "Zed <zed@example.org>"); },
         {"s", "(null)", "(null)", "Bob", "bob@example.net"}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for every case, because one of them leaves 1252 behind for the next. It has to
        // come before the message is made, as the parse is what takes the code page.
        ASSERT_TRUE(KVBSetRegistryLong(kOptions, "DefaultCodePage", 1251));
        ComPtr<IKVBMessage> message = Parsed("X-Case: " + std::to_string(++number) + "\r\n" + c.text);
        c.step(message.Get());
        // Read only now, in the order of the expected list, and compared as a whole so that a
        // failure shows all five values together.
        std::vector<std::string> fields;
        for (auto get :
             {&IKVBMessage::get_Subject, &IKVBMessage::get_SenderName, &IKVBMessage::get_SenderEmail,
              &IKVBMessage::get_RecipientName, &IKVBMessage::get_RecipientEmail})
            fields.push_back(Read(message.Get(), get));
        EXPECT_EQ(fields, std::vector<std::string>(c.fields.begin(), c.fields.end()));
    }
}

// A parse again reads the message anew whenever anything it read or made may have changed since:
// the full message's bytes or window, a body object handed out, a header put.
TEST_F(Message, ParsingAgainUndoesWhatChangedSinceTheLastParse) {
    using Step = std::function<void(IKVBMessage*)>;
    using Look = std::function<std::string(IKVBMessage*)>;
    // Makes a step that moves the window of the object a getter returns. A negative position
    // leaves the start where it is, so a position of -1 with length 3 cuts the body "Numbers are
    // up." down to "Num".
    const auto window = [](ObjectGetter get, LONG position, LONG length) -> Step {
        // Captures by value, since the step is run long after the call that made it has returned.
        return [=](IKVBMessage* message) {
            ComPtr<IKVBDataObject> object;
            ASSERT_EQ((message->*get)(object.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_TRUE(object);
            if (position >= 0)
                object->put_Position(position);
            object->put_Length(length);
        };
    };
    const auto text = [](ObjectGetter get) -> Look {
        return [=](IKVBMessage* message) { return ObjectText(message, get); };
    };
    // The object given a new array, as SetData takes one: its window is then the whole array.
    const auto given = [](ObjectGetter get, std::string bytes) -> Step {
        return [=](IKVBMessage* message) {
            ComPtr<IKVBDataObject> object;
            ASSERT_EQ((message->*get)(object.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_TRUE(object);
            ComPtr<IKVBDataObject> other = DataOver(bytes);
            VARIANT value;
            VariantInit(&value);
            ASSERT_EQ(other->GetData(VT_UI1, nullptr, &value), S_OK);
            SAFEARRAY* copy = nullptr;
            // The array in the variant came from the helper object, which goes away when the step
            // ends. A copy gives the message's object an array that the helper does not share.
            ASSERT_EQ(SafeArrayCopy(value.parray, &copy), S_OK);
            value.parray = copy;
            ASSERT_EQ(object->SetData(VT_UI1, nullptr, value, FALSE), S_OK);
        };
    };
    // Its length is exactly what is left from the Subject field on, so the moved window ends where
    // the message does. From lies before the window, which is why the sender is expected to be
    // "(null)" after the parse.
    const std::string subjectOnward = kPlain.substr(kPlain.find("Subject:"));
    std::string reviewed = kPlain;
    // Both words have six letters, so the message keeps its length and a check of the length alone
    // would not notice the change.
    reviewed.replace(reviewed.find("report"), 6, "review");
    // Two kinds of outcome are expected. A change to the full message is a change to the source,
    // so the parse shows it: the sender vanishes, or the Subject ends in "review". A change to
    // something derived from it, such as a body window or a header put, is thrown away and the
    // original text is back.
    const struct {
        const char* name;
        Step change;
        Look look;
        std::string expected;
    } cases[] = {
        {"full message window moved",
         window(&IKVBMessage::get_FullMessageObject, static_cast<LONG>(kPlain.find("Subject:")),
                static_cast<LONG>(subjectOnward.size())),
         [](IKVBMessage* message) { return Read(message, &IKVBMessage::get_SenderEmail); }, "(null)"},
        {"body window moved", window(&IKVBMessage::get_BodyObject, -1, 3), text(&IKVBMessage::get_BodyObject),
         "Numbers are up.\r\n"},
        {"text body window moved", window(&IKVBMessage::get_TextBodyObject, -1, 2),
         text(&IKVBMessage::get_TextBodyObject), "Numbers are up.\r\n"},
        {"header put", [](IKVBMessage* message) { PutHeader(message, u"Subject", "t"); },
         [](IKVBMessage* message) { return Header(message, u"subject"); }, "Quarterly report"},
        {"full message given other bytes of its length", given(&IKVBMessage::get_FullMessageObject, reviewed),
         [](IKVBMessage* message) { return Read(message, &IKVBMessage::get_Subject); }, "Quarterly review"},
        {"body given other bytes", given(&IKVBMessage::get_BodyObject, "Figures are down.\r\n"),
         text(&IKVBMessage::get_BodyObject), "Numbers are up.\r\n"},
    };
    for (const auto& c : cases) {
        ComPtr<IKVBMessage> message = Parsed(kPlain);
        // The change is made after a repeated parse and not after the first, so a parse that saves
        // work on unchanged text still has to notice it.
        ASSERT_EQ(message->Parse(), S_OK) << "parsed again with nothing changed";
        c.change(message.Get());
        ASSERT_EQ(message->Parse(), S_OK);
        EXPECT_EQ(c.look(message.Get()), c.expected) << c.name;
    }
}

// An object handed out before a parse is its holder's after it: moving its window then leaves the
// message's own alone, and the message reads on as before.
TEST_F(Message, ObjectsHandedOutBeforeAParseAreTheHoldersAfterIt) {
    // Each row gives a getter and the text it must go on returning, however the holder moves the
    // object obtained before the parse.
    const struct {
        const char* name;
        ObjectGetter get;
        std::string text;
    } objects[] = {
        {"body", &IKVBMessage::get_BodyObject, "Numbers are up.\r\n"},
        {"text body", &IKVBMessage::get_TextBodyObject, "Numbers are up.\r\n"},
        {"header text", &IKVBMessage::get_AllHeadersObject, HeadOf(kPlain)},
    };
    for (const auto& o : objects) {
        ComPtr<IKVBMessage> message = Parsed(kPlain);
        ComPtr<IKVBDataObject> held;
        ASSERT_EQ((message.Get()->*o.get)(held.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(held);
        // This parse is what separates the two. Until it runs, the object handed out is the
        // message's own, and moving its window would be seen through the message.
        ASSERT_EQ(message->Parse(), S_OK);
        // Leaves the held object a window of two bytes, which could not be mistaken for the
        // expected text if the message were still using it.
        held->put_Position(1);
        held->put_Length(2);
        EXPECT_EQ(ObjectText(message.Get(), o.get), o.text) << o.name;
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "Quarterly report") << o.name;
        // Parses with the held object's window still moved, to show that it is not taken for a
        // change to the message.
        ASSERT_EQ(message->Parse(), S_OK);
        EXPECT_EQ(ObjectText(message.Get(), o.get), o.text) << o.name << ", parsed once more";
    }
}

TEST_F(Message, WritesEveryParsedMessageWholeIntoTheMessageFile) {
    const std::filesystem::path dump = std::filesystem::path(home->Path()) / "message.eml";
    // The setting must be in place before the message is made, because the file is written as part
    // of the parse.
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "MessageFile", dump.string());
    ComPtr<IKVBMessage> message = Parsed(kPlain);
    EXPECT_EQ(ReadFile(dump), kPlain);
    // With the old file removed, only a fresh write can produce the content expected below; a file
    // left over from the first parse would hide a skipped one.
    std::filesystem::remove(dump);
    EXPECT_EQ(message->Parse(), S_OK);
    EXPECT_EQ(ReadFile(dump), kPlain) << "also when nothing changed since the last parse";

    // Shorter than the message already in the file, so writing without truncation would leave the
    // tail of the old text behind it.
    const std::string shorter = "Subject: s\r\n\r\nx";
    ASSERT_EQ(message->put_FullMessageObject(DataOver(shorter).Get()), S_OK);
    // No Parse is called in between: putting the full message object parses at once and so writes
    // the file.
    EXPECT_EQ(ReadFile(dump), shorter) << "the file is truncated";

    // Property and raw header are both put, since the property alone would not reach the header
    // text.
    Put(message.Get(), &IKVBMessage::put_Subject, "t");
    PutHeader(message.Get(), u"Subject", "t");
    // Reading the full text is what triggers the rebuild, so the file may only be checked after
    // this line.
    const std::string changed = FullText(message.Get());
    EXPECT_EQ(changed, "Subject: t\r\n\r\nx");
    EXPECT_EQ(ReadFile(dump), changed) << "reassembly parses, and so writes, again";

    // The directory "missing" is never created, so the file cannot be opened. The parse has to
    // succeed and deliver its fields all the same.
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "MessageFile",
                          (std::filesystem::path(home->Path()) / "missing" / "m.eml").string());
    ASSERT_EQ(message->put_FullMessageObject(DataOver(kPlain).Get()), S_OK);
    EXPECT_EQ(message->Parse(), S_OK) << "a file that cannot be written is ignored";
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "Quarterly report");
}

TEST_F(Message, ReencodesTheSubjectHeaderOnlyWhenTheHeaderWasWrittenToo) {
    // First the property is put alone. It reads back as put, but neither the header text nor the
    // full text takes it over.
    ComPtr<IKVBMessage> alone = Parsed(kPlain);
    Put(alone.Get(), &IKVBMessage::put_Subject, "Changed");
    EXPECT_EQ(Read(alone.Get(), &IKVBMessage::get_Subject), "Changed");
    EXPECT_EQ(ObjectText(alone.Get(), &IKVBMessage::get_AllHeadersObject), HeadOf(kPlain));
    EXPECT_EQ(FullText(alone.Get()), kPlain);
    // Reading the full text has parsed the message once more, so the value put is gone and the
    // header's own Subject is back.
    EXPECT_EQ(Read(alone.Get(), &IKVBMessage::get_Subject), "Quarterly report") << "parsed again";

    struct Case {
        const char* what;
        std::string subject; // the property written
        std::string written; // the header written
        std::string header;  // the Subject header after the rebuild
    };
    // The cases differ in what the rebuild finds in the header. Raw 8-bit text has to be encoded
    // and plain ASCII can stay. A value that already is an encoded word must not be replaced, even
    // though the property holds the decoded "Grüße".
    const Case cases[] = {
        {"8-bit text becomes a B word", "Préavis – 5 €", "Préavis – 5 €",
         "=?utf-8?B?UHLDqWF2aXMg4oCTIDUg4oKs?="},
        {"ASCII text is written as it is", "Plain words", "Plain words", "Plain words"},
        {"an encoded header is kept as written", "Grüße",
         "=?iso-8859-1?q?Gr=FC=DFe?=", "=?iso-8859-1?q?Gr=FC=DFe?="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBMessage> message = Parsed("Subject: Quarterly report\r\n\r\nBody\r\n");
        Put(message.Get(), &IKVBMessage::put_Subject, c.subject);
        PutHeader(message.Get(), u"Subject", c.written);
        EXPECT_EQ(Header(message.Get(), u"Subject"), c.written) << "as put, until the rebuild";
        // Reading the header text performs the rebuild. Until then the header reads back exactly
        // as put, so the check above must come first.
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject),
                  "Subject: " + c.header + "\r\n");
        EXPECT_EQ(FullText(message.Get()), "Subject: " + c.header + "\r\n\r\nBody\r\n");
        // By now the message was parsed from the rebuilt text, so this shows that the encoded form
        // decodes back to the property's value.
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), c.subject);
    }
}

// Names and addresses put as properties must end up in the header when the full text is read. The
// first mailbox is altered and the ones after it are kept, which the expected lists show in the
// form Mailboxes gives.
TEST_F(Message, RewritesTheFirstMailboxOfTheAddressFieldsAndKeepsTheRest) {
    using Setter = HRESULT (IKVBMessage::*)(BSTR);
    struct Case {
        const char* what;
        // A whole message and not just a header, because the body is compared as well.
        std::string headers;
        std::vector<std::pair<Setter, std::string>> puts;
        const char16_t* field;
        std::string mailboxes;
    };
    // The two recipients behind the first, with the bar that joins them to it. The last one has no
    // name, so just the blank stands before its bracket.
    const std::string kCarolDave = "|Carol, C. <carol@example.com>| <dave@example.com>";
    const Case cases[] = {
        {"recipient name",
         kPlain,
         {{&IKVBMessage::put_RecipientName, "Robert"}},
         u"To",
         "Robert <bob@example.net>" + kCarolDave},
        {"recipient address",
         kPlain,
         {{&IKVBMessage::put_RecipientEmail, "rob@example.net"}},
         u"To",
         "Bob <rob@example.net>" + kCarolDave},
        {"both, the name 8-bit",
         kPlain,
         {{&IKVBMessage::put_RecipientName, "Zoë"}, {&IKVBMessage::put_RecipientEmail, "zoe@example.org"}},
         u"To",
         "Zoë <zoe@example.org>" + kCarolDave},
        {"sender name",
         kPlain,
         {{&IKVBMessage::put_SenderName, "A. Example"}},
         u"From",
         "A. Example <alice@example.org>"},
        {"sender address of two senders",
         "From: a <a@example.org>, =?utf-8?q?B=C3=A9?= <b@example.org>\r\n\r\nx",
         {{&IKVBMessage::put_SenderEmail, "c@example.org"}},
         u"From",
         "a <c@example.org>|Bé <b@example.org>"},
        {"a recipient for a message without one",
         "Subject: s\r\n\r\nx",
         {{&IKVBMessage::put_RecipientName, "Robert"}, {&IKVBMessage::put_RecipientEmail, "rob@example.net"}},
         u"To",
         "Robert <rob@example.net>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBMessage> message = Parsed(c.headers);
        // Taken before anything is put. For a message that declares no type this is "(null)", so
        // the comparison below also shows that the rebuild adds none.
        const std::string contentType = Header(message.Get(), u"Content-Type");
        for (const auto& [setter, value] : c.puts)
            Put(message.Get(), setter, value);
        // Rebuilds the message from the values put; the headers are read after it so that they
        // show the result.
        const std::string text = FullText(message.Get());
        EXPECT_EQ(BodyOf(text), BodyOf(c.headers));
        EXPECT_EQ(Mailboxes(Header(message.Get(), c.field)), c.mailboxes);
        EXPECT_EQ(Header(message.Get(), u"Content-Type"), contentType) << "the body's charset stays";
        // None of the messages has this field, and rewriting an address, even with an 8-bit name,
        // must not bring one in.
        EXPECT_EQ(Header(message.Get(), u"MIME-Version"), "(null)");
    }
}

TEST_F(Message, FindsTheTextAndHtmlBodies) {
    // With empty headers the entity begins directly with its empty line, which makes a part
    // without any type.
    auto leaf = [](const std::string& headers, const std::string& body) { return headers + "\r\n" + body; };
    // The CR LF added after the entity belongs to the next boundary line and not to the content.
    // That is why a part made from "first" is expected back without a line end.
    auto part = [](const std::string& boundary, const std::string& entity) {
        return "--" + boundary + "\r\n" + entity + "\r\n";
    };
    // The result is itself a complete entity with header and closing boundary, so it can be a
    // whole message or be wrapped by part and nested in another multipart.
    auto multipart = [](const std::string& subtype, const std::string& boundary, const std::string& parts) {
        return "Content-Type: multipart/" + subtype + "; boundary=" + boundary + "\r\n\r\n" + parts + "--" +
               boundary + "--\r\n";
    };
    const std::string plain = "Content-Type: text/plain\r\n";
    const std::string html = "Content-Type: text/html\r\n";
    // Both parts are plain text, so the word returned tells whether the first was taken or passed
    // over for its disposition.
    auto firstAs = [&](const std::string& disposition) {
        return multipart("mixed", "b",
                         part("b", leaf(plain + "Content-Disposition: " + disposition + "\r\n", "first")) +
                             part("b", leaf(plain, "second")));
    };
    std::string deep = leaf(plain, "bottom");
    // Built from the inside out: the text "bottom" is wrapped first in boundary b0 and last in
    // b79. Every level has its own boundary, so no inner line can close an outer multipart.
    for (int level = 0; level < 80; ++level) {
        const std::string boundary = "b" + std::to_string(level);
        deep = multipart("mixed", boundary, part(boundary, deep));
    }
    // The HTML part comes first, so finding both bodies correctly shows that they are chosen by
    // type and not by position.
    const std::string alternative =
        multipart("alternative", "i", part("i", leaf(html, "<b>h</b>")) + part("i", leaf(plain, "t")));
    struct Case {
        const char* what;
        std::string message;
        const char* text;
        const char* html;
    };
    // Parts without a Content-Type count as plain text by MIME's default, except directly inside a
    // digest, where the default is a message; so "Subject: inner" is never taken as text. The
    // exception ends with the digest. A declared charset is converted, giving "café", while the
    // untyped part hands on its decoded byte E9 unchanged.
    const Case cases[] = {
        {"a single text/html part is neither", html + "\r\n<p>hi</p>", "", ""},
        {"no Content-Type: the whole body is text", "Subject: s\r\n\r\nall of it\r\n", "all of it\r\n", ""},
        {"decoded and converted",
         "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "caf=E9\r\n",
         "café\r\n", ""},
        {"alternative", alternative, "t", "<b>h</b>"},
        {"nested",
         multipart("mixed", "o",
                   part("o", alternative) + part("o", leaf("Content-Type: image/gif\r\n", "GIF"))),
         "t", "<b>h</b>"},
        {"a bare attachment is skipped", firstAs("attachment"), "second", ""},
        {"an attachment with parameters is skipped", firstAs("attachment; filename=x.txt"), "second", ""},
        {"the disposition type in any case", firstAs("ATTACHMENT ;filename=\"x.txt\""), "second", ""},
        {"an inline part is taken", firstAs("inline; filename=a.txt"), "first", ""},
        {"only attachments: the multipart itself is no text",
         multipart("mixed", "b", part("b", leaf(plain + "Content-Disposition: attachment\r\n", "a"))), "",
         ""},
        {"nesting deeper than searched", deep, "", ""},
        {"an untyped part in an alternative is its text",
         multipart("alternative", "a", part("a", leaf("", "untyped")) + part("a", leaf(html, "<i>h</i>"))),
         "untyped", "<i>h</i>"},
        {"an untyped part with other fields comes first in a mixed",
         multipart("mixed", "m",
                   part("m", leaf("Content-Transfer-Encoding: quoted-printable\r\n", "caf=E9")) +
                       part("m", leaf(plain, "typed"))),
         "caf\xE9", ""},
        {"an untyped attachment is skipped",
         multipart("mixed", "m",
                   part("m", leaf("Content-Disposition: attachment\r\n", "a")) +
                       part("m", leaf("Content-Disposition: inline\r\n", "b"))),
         "b", ""},
        {"a part without any header line", multipart("mixed", "m", "--m\r\n\r\nbare\r\n"), "bare", ""},
        {"an untyped part of a digest is a message",
         multipart("digest", "d",
                   part("d", leaf("", "Subject: inner\r\n\r\nquoted")) + part("d", leaf(plain, "typed"))),
         "typed", ""},
        {"a digest of untyped parts holds no text",
         multipart("digest", "d", part("d", leaf("", "Subject: inner\r\n\r\nquoted"))), "", ""},
        {"past a digest, untyped parts are text again",
         multipart("mixed", "o",
                   part("o", multipart("digest", "d", part("d", leaf("", "Subject: s\r\n\r\nq")))) +
                       part("o", leaf("", "after"))),
         "after", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBMessage> message = Parsed(c.message);
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_TextBodyObject), c.text);
        EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_HTMLBodyObject), c.html);
    }
}

// The empty line after the header is consumed whatever ends it and whatever the body opens with, so
// the body (and the text body read from it) is the same for LF and CR LF text.
TEST_F(Message, TheBodyStartsBehindTheHeadersEmptyLine) {
    for (const std::string eol : {"\r\n", "\n"}) {
        // A line opening with a blank or a tab continues a header field when it stands in the
        // header. The first two bodies therefore check that the empty line ends the header even
        // before such a line.
        for (const std::string first : {" first starts with a blank", "\tfirst", "first"}) {
            const std::string body = first + eol + "second" + eol;
            const std::string single = "From: a@example.org" + eol + "Subject: t" + eol + eol + body;
            // The body ends with a line break directly before the closing boundary. That break
            // counts as part of the boundary, so the text expected from this message is one line
            // break shorter than the body of the single one.
            const std::string multi = "Content-Type: multipart/mixed; boundary=b" + eol + eol + "--b" + eol +
                                      "Content-Type: text/plain" + eol + eol + body + "--b--" + eol;
            SCOPED_TRACE(single);
            ComPtr<IKVBMessage> message = Parsed(single);
            // The body keeps the line ends it came with; LF is not turned into CR LF.
            EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Body), body);
            EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_TextBodyObject), body);
            EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "t");
            message = Parsed(multi);
            EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_TextBodyObject), first + eol + "second");
        }
    }
}

TEST_F(Message, ReplacedBodiesAndHeaderBlocksReachTheFullMessage) {
    ComPtr<IKVBMessage> message = Parsed(kPlain);
    // Read before the body is replaced, so that the text body has already been found once and a
    // remembered result would show below.
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_TextBodyObject), "Numbers are up.\r\n");
    ASSERT_EQ(message->put_BodyObject(DataOver("Replaced.\r\n").Get()), S_OK);
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Body), "Replaced.\r\n");
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_TextBodyObject), "Replaced.\r\n")
        << "the text body follows the new body";
    // The header is unchanged, and the empty line between it and the new body is supplied by the
    // rebuild.
    EXPECT_EQ(FullText(message.Get()), HeadOf(kPlain) + "\r\nReplaced.\r\n");

    // Ends with its last field and has no empty line; the full text expected below shows that the
    // rebuild adds it.
    const std::string block = "From: Zed <zed@example.org>\r\nSubject: New block\r\n";
    ASSERT_EQ(message->put_AllHeadersObject(DataOver(block).Get()), S_OK);
    EXPECT_EQ(Header(message.Get(), u"Subject"), "New block") << "read at once";
    // The block replaces the old header as a whole, so fields it does not name are gone and not
    // merged in.
    EXPECT_EQ(Header(message.Get(), u"To"), "(null)");
    EXPECT_EQ(ObjectText(message.Get(), &IKVBMessage::get_AllHeadersObject), block);
    EXPECT_EQ(FullText(message.Get()), block + "\r\nReplaced.\r\n");
    // SenderName follows the new block because reading the full text parsed the message again.
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), "Zed");

    // Bodies put directly are kept but never written.
    ComPtr<IKVBDataObject> text = DataOver("mine"), html = DataOver("<i>mine</i>");
    // The answer is E_NOTIMPL although the object is kept, so a caller cannot conclude from it
    // that nothing happened. The getters below return the very same objects.
    EXPECT_EQ(message->put_TextBodyObject(text.Get()), E_NOTIMPL);
    EXPECT_EQ(message->put_HTMLBodyObject(html.Get()), E_NOTIMPL);
    ComPtr<IKVBDataObject> back;
    ASSERT_EQ(message->get_TextBodyObject(back.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(back, text);
    ASSERT_EQ(message->get_HTMLBodyObject(back.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(back, html);
    // The full text is the same as before the two bodies were put, as neither of them counts for
    // the rebuild.
    EXPECT_EQ(FullText(message.Get()), block + "\r\nReplaced.\r\n");
}

// Covers a message in two early states: one that was never given any text, and one that was given
// text but not parsed.
TEST_F(Message, HeadersReadAndWrittenBeforeAnyParse) {
    ComPtr<IKVBMessage> empty = NewMessage();
    EXPECT_EQ(Header(empty.Get(), u"Subject"), "(null)");
    // A header can be kept without a message behind it, but it does not create one: the header
    // text and the full message still fail with E_FAIL below.
    PutHeader(empty.Get(), u"X-Tag", "1");
    EXPECT_EQ(Header(empty.Get(), u"x-tag"), "1");
    ComPtr<IKVBDataObject> none;
    EXPECT_EQ(empty->get_AllHeadersObject(none.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(empty->get_FullMessageObject(none.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(empty->Parse(), E_FAIL);
    vlm::Bstr body;
    EXPECT_EQ(empty->get_Body(body.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(empty->put_Body(vlm::Bstr(u"x").Get()), E_NOTIMPL);

    ComPtr<IKVBMessage> loaded = NewMessage();
    // Stores the text without parsing it, so the next line is the first to need the header.
    ASSERT_EQ(loaded->put_Message(DataOver(kPlain).Get()), S_OK);
    EXPECT_EQ(Header(loaded.Get(), u"Subject"), "Quarterly report") << "parsed on demand";
    PutHeader(loaded.Get(), u"X-Tag", "2");
    // A new field goes behind the last existing one. HeadOf leaves out the empty line, so the
    // expected text adds it again after the new field.
    EXPECT_EQ(FullText(loaded.Get()), HeadOf(kPlain) + "X-Tag: 2\r\n\r\n" + BodyOf(kPlain));
}

TEST_F(Message, ResetsAsInitNewDoesButLoadingKeepsTheMessagesIdentity) {
    ComPtr<IKVBSession> session = vlm::test::CreateByClassId<IKVBSession>(CLSID_KVBSession);
    // Gives each property a value it could not have after a reset, so that anything cleared or
    // kept can be seen. The session and the flags are among those meant to survive.
    auto fill = [&](IKVBMessage* message) {
        Put(message, &IKVBMessage::put_Account, "pop");
        Put(message, &IKVBMessage::put_UID, "uid-1");
        message->put_id(5);
        message->put_Size(1234);
        message->put_RunStage(3);
        message->put_InternalFlags(9);
        message->put_Session(session.Get());
        message->put_Result(*vlm::Variant(u"kept?").Get());
    };
    // Holds just what differs between the ways of resetting; the remaining properties are checked
    // alike for every case below.
    struct Expected {
        const char* uid;
        LONG id;
        LONG runStage;
    };
    struct Case {
        const char* what;
        std::function<void(IKVBMessage*)> reset;
        Expected expected;
        // Whether a full message is there after the reset, which holds only for the case that
        // brings new text.
        bool loaded;
    };
    // InitNew and a null full message object also drop the identity: the UID becomes empty and the
    // id and run stage become -1. Putting Message, null or not, keeps UID and id and sets the run
    // stage to 0.
    const Case cases[] = {
        {"InitNew", [](IKVBMessage* m) { EXPECT_EQ(m->InitNew(), S_OK); }, {"", -1, -1}, false},
        {"FullMessageObject put null",
         [](IKVBMessage* m) { EXPECT_EQ(m->put_FullMessageObject(nullptr), S_OK); },
         {"", -1, -1},
         false},
        {"Message put null",
         [](IKVBMessage* m) { EXPECT_EQ(m->put_Message(nullptr), S_OK); },
         {"uid-1", 5, 0},
         false},
        {"Message put with new text",
         [](IKVBMessage* m) { EXPECT_EQ(m->put_Message(DataOver("Subject: new\r\n\r\nnew").Get()), S_OK); },
         {"uid-1", 5, 0},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBMessage> message = Parsed(kPlain);
        fill(message.Get());
        c.reset(message.Get());
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_UID), c.expected.uid);
        LONG number = 0;
        message->get_id(&number);
        EXPECT_EQ(number, c.expected.id);
        message->get_RunStage(&number);
        EXPECT_EQ(number, c.expected.runStage);
        message->get_Size(&number);
        // Zero even where new text was put, so the size is not worked out from the text at this
        // point.
        EXPECT_EQ(number, 0);
        message->get_InternalFlags(&number);
        EXPECT_EQ(number, 9);
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Account), "pop");
        EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "Quarterly report") << "kept, unparsed";
        // Empty strings and not "(null)", because nothing was parsed since the reset; "(null)"
        // would be a parse's finding that there is no mailbox.
        for (auto get : {&IKVBMessage::get_SenderName, &IKVBMessage::get_SenderEmail,
                         &IKVBMessage::get_RecipientName, &IKVBMessage::get_RecipientEmail})
            EXPECT_EQ(Read(message.Get(), get), "");
        ComPtr<IKVBSession> kept;
        message->get_Session(kept.ReleaseAndGetAddressOf());
        EXPECT_EQ(kept, session);
        vlm::Variant result;
        ASSERT_EQ(message->get_Result(result.ReleaseAndGetAddressOf()), S_OK);
        // The string put by fill is replaced by the number 0 and not left as an empty variant.
        EXPECT_EQ(result.Type(), VT_I4);
        EXPECT_EQ(result->lVal, 0);
        ComPtr<IKVBDataObject> full;
        EXPECT_EQ(message->get_FullMessageObject(full.ReleaseAndGetAddressOf()), c.loaded ? S_OK : E_FAIL);
        if (c.loaded) {
            EXPECT_EQ(message->Parse(), S_OK);
            // Only the parse brings in the new Subject; until then the old one was still to be
            // read.
            EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), "new");
        }
    }
}

TEST_F(Message, AsksItsLoaderSinksOnceUntilANullMessageRearmsThem) {
    // Two sinks are used because the order they are asked in and whether the second is reached
    // both matter here.
    ComPtr<IKVBMessage> message = NewMessage();
    ComPtr<MessageTestLoaderSink> first, second;
    ASSERT_EQ(vlm::CreateObject(first), S_OK);
    ASSERT_EQ(vlm::CreateObject(second), S_OK);
    Advise<IKVBMessageLoaderEvents>(message.Get(), first.Get());
    Advise<IKVBMessageLoaderEvents>(message.Get(), second.Get());
    // Runs inside the load call, so the first sink delivers the text while the round is still
    // going on. The second sink is asked nevertheless, as its list of calls shows.
    first->action = [](IKVBMessage* m) {
        m->put_id(7);
        m->put_Message(DataOver(kPlain).Get());
    };

    // Three requests make one round: the second finds the message loaded, and the header comes
    // with the whole message.
    EXPECT_EQ(message->LoadMessage(), S_OK);
    EXPECT_EQ(message->LoadMessage(), S_OK);
    EXPECT_EQ(message->LoadHeader(), S_OK) << "the whole message holds the header";
    EXPECT_EQ(first->calls, (std::vector<std::string>{"Message"}));
    EXPECT_EQ(second->calls, (std::vector<std::string>{"Message"}));
    EXPECT_EQ(first->messages.front(), message.Get());
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), "") << "delivered, not parsed";
    LONG id = 0;
    message->get_id(&id);
    EXPECT_EQ(id, 7) << "the loaded text keeps the id its loader gave";
    EXPECT_EQ(message->Parse(), S_OK);
    EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), "Alice Example");

    first->action = nullptr;
    // Putting null makes the message count as not loaded, so the sinks are asked again. The first
    // sink now delivers nothing, yet a round that ends in success is still not repeated.
    ASSERT_EQ(message->put_Message(nullptr), S_OK);
    EXPECT_EQ(message->LoadHeader(), S_OK);
    EXPECT_EQ(message->LoadHeader(), S_OK);
    // A header round does not stand for the whole message, so this one asks again. The list below
    // therefore gains one "Header" and one "Message".
    EXPECT_EQ(message->LoadMessage(), S_OK);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"Message", "Header", "Message"}));

    // A failing sink stops the round, which is asked again next time.
    ASSERT_EQ(message->put_Message(nullptr), S_OK);
    first->result = E_ACCESSDENIED;
    EXPECT_EQ(message->LoadHeader(), E_ACCESSDENIED);
    // The three calls are those of the earlier rounds: "Message", "Header" and "Message". The
    // error of the first sink ended this round before the second.
    EXPECT_EQ(second->calls.size(), 3u) << "not reached";
    first->result = S_OK;
    EXPECT_EQ(message->LoadHeader(), S_OK);
    EXPECT_EQ(second->calls.back(), "Header");

    ComPtr<IKVBMessage> alone = NewMessage();
    EXPECT_EQ(alone->LoadMessage(), S_OK) << "no sinks: loaded";
}

TEST_F(Message, HeaderBlocksDeliveredByASinkAreReadAtOnce) {
    ComPtr<IKVBMessage> message = NewMessage();
    ComPtr<MessageTestLoaderSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    Advise<IKVBMessageLoaderEvents>(message.Get(), sink.Get());
    // Delivers the header block alone, without any message, as a loader that fetches headers first
    // would.
    sink->action = [](IKVBMessage* m) { m->put_AllHeadersObject(DataOver(HeadOf(kPlain)).Get()); };
    EXPECT_EQ(message->LoadHeader(), S_OK);
    // The header can be read without a parse and without a full message behind it.
    EXPECT_EQ(Header(message.Get(), u"From"), "Alice Example <alice@example.org>");
    EXPECT_EQ(message->LoadHeader(), S_OK);
    // A delivered header block counts as loaded, so the second request never reached the sink.
    EXPECT_EQ(sink->calls.size(), 1u);
}

TEST_F(Message, PassesVerbsToEverySinkWithTheResultStartingAtZero) {
    ComPtr<IKVBMessage> message = NewMessage();
    // Starts at a value no sink uses, so the 0 expected below must have been written by the call.
    LONG retval = 42;
    EXPECT_EQ(message->DoVerb(3, *vlm::Variant(1).Get(), *vlm::Variant(u"x").Get(), &retval), S_OK);
    EXPECT_EQ(retval, 0) << "no sink did it";

    ComPtr<MessageTestLoaderSink> first, second;
    ASSERT_EQ(vlm::CreateObject(first), S_OK);
    ASSERT_EQ(vlm::CreateObject(second), S_OK);
    Advise<IKVBMessageLoaderEvents>(message.Get(), first.Get());
    Advise<IKVBMessageLoaderEvents>(message.Get(), second.Get());
    first->verbResult = 1;
    // Unlike in the loading rounds, a failing sink neither stops the others nor becomes the answer
    // of the call: the second sink is still reached and S_OK is returned.
    first->result = E_FAIL;
    retval = 42;
    EXPECT_EQ(message->DoVerb(3, *vlm::Variant(1).Get(), *vlm::Variant(u"Inbox").Get(), &retval), S_OK);
    EXPECT_EQ(first->seenRetval, 0);
    EXPECT_EQ(second->seenRetval, 1) << "each sink sees what the one before left";
    EXPECT_EQ(retval, 1);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"Verb 3 1 Inbox"}));
    EXPECT_EQ(second->calls, (std::vector<std::string>{"Verb 3 1 Inbox"}));
    EXPECT_EQ(second->messages.front(), message.Get());
    // The caller may pass no place for the result, even with sinks connected that set one.
    EXPECT_EQ(message->DoVerb(4, *vlm::Variant().Get(), *vlm::Variant().Get(), nullptr), S_OK);
}

TEST_F(Message, RaisesDataToEveryListenerWithTheProcessedRule) {
    ComPtr<IKVBMessage> message = NewMessage();
    // Starts at zero because 1 is the answer expected, with listeners or without.
    LONG retval = 0;
    EXPECT_EQ(message->OnData(0, *vlm::Variant().Get(), *vlm::Variant().Get(), &retval), S_OK);
    EXPECT_EQ(retval, 1) << "without listeners too";

    ComPtr<HolderTestRule> rule;
    ASSERT_EQ(vlm::CreateObject(rule), S_OK);
    ASSERT_EQ(message->put_ProcessedRule(rule.Get()), S_OK);
    ComPtr<IKVBRule> back;
    ASSERT_EQ(message->get_ProcessedRule(back.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IKVBRule*>(rule.Get()));
    ComPtr<MessageTestDataSink> first, second;
    ASSERT_EQ(vlm::CreateObject(first), S_OK);
    ASSERT_EQ(vlm::CreateObject(second), S_OK);
    Advise<IVLMEvents>(message.Get(), first.Get());
    Advise<IVLMEvents>(message.Get(), second.Get());
    retval = 0;
    EXPECT_EQ(message->OnData(2, *vlm::Variant(u"names").Get(), *vlm::Variant(u"values").Get(), &retval),
              S_OK);
    EXPECT_EQ(retval, 1) << "whatever the listeners answered";
    for (const ComPtr<MessageTestDataSink>& sink : {first, second}) {
        // Comparing with a list of one element shows that each listener was called exactly once
        // and was given the count 2.
        ASSERT_EQ(sink->counts, std::vector<LONG>{2});
        // The listener receives the rule as an IDispatch pointer. Going through IKVBRule picks the
        // base that belongs to that interface, which keeps the pointers comparable if the rule's
        // class has more than one.
        EXPECT_EQ(sink->rules.front(), static_cast<IDispatch*>(static_cast<IKVBRule*>(rule.Get())));
        EXPECT_TRUE(vlm::test::SameObject(sink->messages.front(), message.Get()));
        // The names arrive with the type they were passed in; the message does not repack them.
        EXPECT_EQ(sink->nameTypes.front(), VT_BSTR);
    }
    EXPECT_EQ(message->OnData(0, *vlm::Variant().Get(), *vlm::Variant().Get(), nullptr), S_OK);
}

TEST_F(Message, RegistersItselfAsTheScriptItemMessage) {
    ComPtr<IKVBMessage> message = NewMessage();
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(message.Get(), ui), S_OK);
    ComPtr<MessageTestEngine> engine;
    // Stands in for a real engine and records what the message registers. The engine and the
    // message both stay alive until the comparisons are done.
    ASSERT_EQ(vlm::CreateObject(engine), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0x1000000), S_FALSE) << "the engine's answer";
    EXPECT_EQ(engine->name, "message");
    EXPECT_EQ(engine->flags, 6u);
    // Compares plain pointers, so the message must register this very interface and not another
    // one of the same object.
    EXPECT_EQ(engine->object, static_cast<IUnknown*>(message.Get()));
    ASSERT_TRUE(engine->typeInfo);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(engine->typeInfo->GetTypeAttr(&attributes), S_OK);
    // The type information describes the message's own interface, which is what lets an engine
    // know its members by name.
    EXPECT_EQ(attributes->guid, IKVBMessage::iid);
    // Memory obtained from GetTypeAttr must be handed back to the same type information, so this
    // has to come after the comparison.
    engine->typeInfo->ReleaseTypeAttr(attributes);
    EXPECT_EQ(engine->codePuts, 0);

    LONG flags = 1;
    EXPECT_EQ(ui->Configure(nullptr, &flags), E_NOTIMPL);
    EXPECT_EQ(ui->Close(), E_NOTIMPL);
    EXPECT_EQ(ui->GetCommandId(&flags), E_NOTIMPL);
    vlm::Bstr path;
    EXPECT_EQ(ui->GetHelpPath(path.ReleaseAndGetAddressOf()), E_NOTIMPL);
    HICON icon = nullptr;
    ASSERT_EQ(ui->GetIcon(&icon), S_OK);
    vlm::IconResource resource{};
    ASSERT_TRUE(vlm::IconResourceOf(icon, &resource));
    EXPECT_EQ(resource.id, 32515);
    EXPECT_EQ(resource.width, 16);
    // The icon is destroyed here because the caller owns the handle it was given.
    DestroyIcon(icon);
}

TEST_F(Message, HandsOutItsCacheAndEmptiesItWhenItEnds) {
    ComPtr<IKVBMessage> message = NewMessage();
    ComPtr<IKVBCacheSupport> cache;
    ASSERT_EQ(QueryInterfaceTo(message.Get(), cache), S_OK);
    // The cache answers through an object of its own, so its identity is not the message's.
    // Holding it does not keep the message from ending, which the second half of the test depends
    // on.
    EXPECT_FALSE(vlm::test::SameObject(cache.Get(), message.Get())) << "the inner cache's own interface";
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(QueryInterfaceTo(message.Get(), dispatch), S_OK);
    EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(message.Get()));

    ComPtr<MessageTestLoaderSink> cached;
    ASSERT_EQ(vlm::CreateObject(cached), S_OK);
    ASSERT_EQ(cache->put_Item(vlm::Bstr(u"Connection").Get(), cached.Get()), S_OK);
    // Release returns the count that is left, so this pair reads the count without changing it.
    // Two are expected: the one held here and the one the cache took.
    cached->AddRef();
    EXPECT_EQ(cached->Release(), 2u);
    message = nullptr;
    // The dispatch pointer is a second reference to the message, so both must be dropped before it
    // ends.
    dispatch = nullptr;
    cached->AddRef();
    // Only the reference held here is left. The message has emptied the cache itself, since the
    // cache object is still held by this test and could not have let go of its items by ending.
    EXPECT_EQ(cached->Release(), 1u) << "released with the message, though its cache is still held";
}

TEST_F(Message, AnswersScriptsThroughItsDispatchTable) {
    ComPtr<IKVBMessage> message = Parsed(kPlain);
    vlm::Variant value;
    // Header takes an argument, so a script reads it as a property with a parameter; the helper is
    // given the field name as that argument.
    ASSERT_EQ(
        vlm::test::ScriptCall(message.Get(), u"Header", DISPATCH_PROPERTYGET, {vlm::Variant(u"To")}, &value),
        S_OK);
    EXPECT_EQ(vlm::test::Ansi(value->bstrVal), Header(message.Get(), u"To"));
    // For writing, the field name comes first and the new value last.
    ASSERT_EQ(vlm::test::ScriptCall(message.Get(), u"Header", DISPATCH_PROPERTYPUT,
                                    {vlm::Variant(u"X-Rule"), vlm::Variant(u"matched")}),
              S_OK);
    EXPECT_EQ(Header(message.Get(), u"X-Rule"), "matched");
    ASSERT_EQ(vlm::test::ScriptCall(message.Get(), u"Result", DISPATCH_PROPERTYPUT, {vlm::Variant(1)}), S_OK);
    ASSERT_EQ(vlm::test::ScriptCall(message.Get(), u"Result", DISPATCH_PROPERTYGET, {}, &value), S_OK);
    EXPECT_EQ(value->lVal, 1);

    ComPtr<MessageTestLoaderSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    Advise<IKVBMessageLoaderEvents>(message.Get(), sink.Get());
    sink->verbResult = 1;
    // A script may leave out the last two arguments. The sink then sees them as missing and not as
    // empty values, and the result it sets becomes the value of the script's call.
    ASSERT_EQ(vlm::test::ScriptCall(message.Get(), u"DoVerb", DISPATCH_METHOD, {vlm::Variant(2)}, &value),
              S_OK);
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"Verb 2 missing missing"}));
    EXPECT_EQ(value->lVal, 1);
}

// The kinds that keep the running message take it from scripts as a message and nothing else.
TEST_F(Message, ProcessorsAndIteratorsKeepTheMessageAScriptHandsThem) {
    ScopedModuleRegistrator module;
    ComPtr<CScriptTestProcessor> processor;
    ComPtr<CScriptTestIterator> iterator;
    ASSERT_EQ(vlm::CreateObject(processor), S_OK);
    ASSERT_EQ(vlm::CreateObject(iterator), S_OK);
    ComPtr<IKVBMessage> message = NewMessage();
    // A session is a valid object for scripts but no message, which makes it the right thing to be
    // refused.
    ComPtr<IKVBSession> other = vlm::test::CreateByClassId<IKVBSession>(CLSID_KVBSession);
    // Each component is cast through its own interface, which picks one IDispatch base even if its
    // class has several and gives both entries of the list the same type.
    for (IDispatch* component : {static_cast<IDispatch*>(static_cast<IKVBProcessor*>(processor.Get())),
                                 static_cast<IDispatch*>(static_cast<IKVBIterator*>(iterator.Get()))}) {
        vlm::Variant value;
        ASSERT_EQ(vlm::test::ScriptCall(component, u"Message", DISPATCH_PROPERTYPUT,
                                        {vlm::Variant(static_cast<IDispatch*>(message.Get()))}),
                  S_OK);
        // The wrong object is offered after the right one, so reading the property below also
        // shows that a refused value leaves the message already kept in place.
        EXPECT_EQ(vlm::test::ScriptCall(component, u"Message", DISPATCH_PROPERTYPUT,
                                        {vlm::Variant(static_cast<IDispatch*>(other.Get()))}),
                  DISP_E_TYPEMISMATCH);
        ASSERT_EQ(vlm::test::ScriptCall(component, u"Message", DISPATCH_PROPERTYGET, {}, &value), S_OK);
        ASSERT_EQ(value.Type(), VT_DISPATCH);
        // Identity is compared and not the pointer, since the property may hand out another
        // interface of the same message.
        EXPECT_TRUE(vlm::test::SameObject(value->pdispVal, message.Get()));
    }
}

} // namespace

} // namespace message_test
