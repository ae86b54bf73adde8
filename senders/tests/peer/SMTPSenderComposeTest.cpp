// The SMTP Sender's message as Python's email package reads it back from aiosmtpd: fields, encoded
// words, charsets, transfer encodings, attached files and the envelope, in a table of cases.
#include "senders/tests/peer/SenderTestSupport.h"

#include "framework/tests/RegistryValues.h"

#include <ctime>
#include <fstream>

namespace smtp_sender_compose_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fixture's constructor has already made a sender, so a test with a single send can start with
// Address. A test that loops over cases calls NewSender, so that no setting of one case reaches
// the next.
class SMTPSenderComposeTest : public SenderFixture {};

// Each byte value once, 0 to 255. The counter is an int because an unsigned char wraps from 255 to
// 0 and the loop would not end.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

// Each case is checked twice: the envelope as the server took it, then the saved message as Python
// parsed it. Neither check can stand for the other, since a Bcc recipient shows up only in the
// envelope.
TEST_F(SMTPSenderComposeTest, MessagesAsPythonReadsThem) {
    const std::string folder = home.Path() + "/files";
    // Makes the parent folder too, which the files below need. sub.bin is a folder whose name fits
    // *.bin, so the wildcard case fails if folders are picked up along with a.bin and b.bin.
    std::filesystem::create_directories(folder + "/sub.bin");
    // 517 bytes: all values, a line holding a lone dot, all values again. CR LF dot CR LF ends the
    // DATA phase in SMTP, so sent raw and undoubled it would cut the file there.
    const std::string binary = AllBytes() + "\r\n.\r\n" + AllBytes();
    WriteFile(folder + "/a.bin", binary);
    WriteFile(folder + "/b.bin", "second");
    WriteFile(folder + "/notes.txt", "plain notes\n");

    // texts and numbers go on top of what Address sets, so a case names only what differs from
    // that. fields lists only the header fields to check, while parts must match the leaf parts in
    // full and in order.
    const struct {
        const char* name;
        std::map<std::string, std::string> texts;
        std::map<std::string, LONG> numbers;
        Fields fields;
        std::vector<ReadPart> parts;
        // Recipient lines only; the loop puts the from line in front. They come in the order To,
        // CC, BCC, and the empty entry after the last ";" of the first case adds none.
        std::string envelope;
    } cases[] = {
        {"plain text, CC and BCC only in the envelope",
         {{"To", "Ann <ann@example.org>; bob@example.org; "},
          {"CC", "carl@example.org"},
          {"BCC", "dora@example.org"},
          {"Body", "Hello Ann,\r\nyour order shipped.\r\n.\r\n"}},
         {},
         {{"From", "Shop <shop@example.com>"},
          {"To", "Ann <ann@example.org>, bob@example.org"},
          {"Subject", "Order 42"},
          {"Cc", "(none)"},
          {"Bcc", "(none)"}},
         {{"text/plain", "utf-8", "8bit", "-", HexOf("Hello Ann,\nyour order shipped.\n.")}},
         "rcpt ann@example.org\nrcpt bob@example.org\nrcpt carl@example.org\nrcpt dora@example.org\n"},
        {"8-bit subject and body, quoted-printable, headers encoded",
         {{"Subject", "Bestellung für Jürgen"},
          {"Body", "Grüße\r\n"},
          {"From", "Jürgen Groß <jg@example.com>"}},
         {{"DefaultTextEncoding", 1}, {"Allow8BitHeaders", 1}},
         {{"Subject", "Bestellung für Jürgen"}, {"From", "Jürgen Groß <jg@example.com>"}},
         {{"text/plain", "utf-8", "quoted-printable", "-", HexOf("Grüße")}},
         "rcpt ann@example.org\n"},
        {"base64 body in ISO-8859-1",
         {{"Body", "Grüße\r\n"}},
         {{"DefaultTextEncoding", 2}, {"DefaultEncoding", 28591}},
         {{"Subject", "Order 42"}},
         {{"text/plain", "iso-8859-1", "base64", "-",
           HexOf("Gr\xfc\xdf"
                 "e")}},
         "rcpt ann@example.org\n"},
        {"an HTML body goes quoted-printable whatever the setting",
         {{"Headers", "Content-Type: text/html"}, {"Body", "<p>" + std::string(100, 'x') + "</p>\r\n"}},
         {},
         {},
         {{"text/html", "utf-8", "quoted-printable", "-", HexOf("<p>" + std::string(100, 'x') + "</p>")}},
         "rcpt ann@example.org\n"},
        {"custom Cc stays, custom Bcc only adds to the envelope, own Message-ID and Date kept",
         {{"Headers", "Cc: erik@example.org\r\nBcc: hidden@example.org\r\nX-Order: 42\r\nMessage-ID: "
                      "<own@example.com>\r\nDate: Tue, 5 Mar 2024 14:03:09 +0100"},
          {"Body", "x"}},
         {},
         {{"Cc", "erik@example.org"},
          {"Bcc", "(none)"},
          {"X-Order", "42"},
          {"Message-ID", "<own@example.com>"},
          {"Date", "Tue, 05 Mar 2024 14:03:09 +0100"}},
         {{"text/plain", "utf-8", "8bit", "-", HexOf("x")}},
         "rcpt ann@example.org\nrcpt erik@example.org\nrcpt hidden@example.org\n"},
        {"files by wildcard (folders left out) and by name",
         {{"Body", "See the files.\r\n"}, {"Attaches", folder + "/*.bin\n\n" + folder + "\\notes.txt"}},
         {},
         {},
         {{"text/plain", "utf-8", "8bit", "-", HexOf("See the files.")},
          {"application/octet-stream", "-", "base64", "a.bin", HexOf(binary)},
          {"application/octet-stream", "-", "base64", "b.bin", HexOf("second")},
          {"application/octet-stream", "-", "base64", "notes.txt", HexOf("plain notes\n")}},
         "rcpt ann@example.org\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that its message is number 1 in Envelope and MessagePath
        // below.
        SmtpTestServer server({});
        NewSender();
        Address(server);
        // After Address, since both write the same properties and the last write stays: a Subject
        // in texts replaces "Order 42".
        for (const auto& [name, text] : c.texts)
            Put(name.c_str(), text);
        for (const auto& [name, number] : c.numbers)
            PutNumber(name.c_str(), number);
        Bind();
        // 1 is a successful send. ASSERT leaves the whole test function, so the cases after a
        // failed one do not run.
        ASSERT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
        // Asks only whether the case sets From, not to what: a new case with another sender
        // address needs this line changed too.
        const std::string from = c.texts.count("From") ? "jg@example.com" : "shop@example.com";
        EXPECT_EQ(server.Envelope(1), "from " + from + "\n" + c.envelope);
        const ReadMessage message = ReadSentMessage(server.MessagePath(1));
        for (const auto& [field, value] : c.fields)
            EXPECT_EQ(message.Header(field), value) << field;
        // The first case's body must keep its lone dot as the last line, without the line end
        // after it. In the case with files, the empty line in Attaches and the backslash before
        // notes.txt must neither add nor cost a part.
        EXPECT_EQ(message.parts, c.parts);
        EXPECT_TRUE(message.defects.empty()) << ::testing::PrintToString(message.defects);
        EXPECT_NE(message.Header("Message-ID"), "(none)");
        EXPECT_NE(message.date, 0);
        // Headers may bring a Date of its own, as the one from 2024 does. Every case with Headers
        // skips the clock check, the HTML one too, although it sets no Date.
        if (!c.texts.count("Headers")) {
            EXPECT_LT(std::abs(message.date - static_cast<long long>(std::time(nullptr))), 120);
        }
    }
}

// A saved message (.eml, message/rfc822) must not go as a message in base64, which readers take for an
// empty one: in 7bit when its lines allow, else as the bytes it is, as a file that is no message goes.
TEST_F(SMTPSenderComposeTest, AnEnclosedMessageGoesSoThatReadersReadIt) {
    // As registering the MIME library enters it from the system's mime.types.
    vlm::testing::SetText(HKEY_CLASSES_ROOT, ".eml", "Content Type", "message/rfc822");
    // 7-bit, ended by CR LF and closed by the blank line, so what a case adds to it decides the
    // outcome.
    const std::string head = "From: Ann <ann@example.org>\r\nSubject: Where is it\r\n\r\n";
    // A mail line may have 998 bytes before its CR LF, so 998 pass and 999 do not. "Gr\xfc\xdf"
    // and "e" are separate literals because a hex escape would take the e as a further digit. The
    // NUL case gives its length, 5, because a string made from a plain char pointer ends at the
    // NUL.
    const struct {
        const char* name;
        std::string file;
        bool enclosed; // sent as message/rfc822, else as application/octet-stream
    } cases[] = {
        {"7-bit lines ended by CR LF", head + "Please ship it.\r\n.\r\n" + std::string(998, 'x') + "\r\nAnn",
         true},
        {"an 8-bit byte",
         head + "Gr\xfc\xdf"
                "e\r\n",
         false},
        {"bare LF line ends", "From: ann@example.org\nSubject: Where is it\n\nPlease ship it.\n", false},
        {"a line of 999 bytes", head + std::string(999, 'x') + "\r\n", false},
        {"a NUL", head + std::string("a\0b\r\n", 5), false},
        // No message: nothing at all, or a mailbox file whose "From " line is no header field.
        {"an empty file", "", false},
        {"a mailbox's From line first",
         "From ann@example.org Mon Jan  5 02:30:00 2004\r\n" + head + "Ship it.\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is the same for each case, so the registered type is too, and only the bytes
        // decide how the file goes.
        WriteFile(home.Path() + "/message.eml", c.file);
        SmtpTestServer server({});
        NewSender();
        Address(server);
        Put("Body", "See the message.\r\n");
        Put("Attaches", home.Path() + "/message.eml");
        Bind();
        ASSERT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
        const ReadMessage message = ReadSentMessage(server.MessagePath(1));
        EXPECT_TRUE(message.defects.empty()) << ::testing::PrintToString(message.defects);
        const ReadPart body{"text/plain", "utf-8", "8bit", "-", HexOf("See the message.")};
        if (c.enclosed) {
            EXPECT_EQ(message.enclosed,
                      std::vector<std::string>{"message/rfc822 7bit message.eml Where is it"});
            // The enclosed message's own text is listed as a leaf part after the body. Its head
            // has no Content-Type, so it reads as text/plain, the default for mail, with "-" for
            // charset and encoding.
            EXPECT_EQ(message.parts, (std::vector<ReadPart>{
                                         body,
                                         {"text/plain", "-", "-", "-",
                                          HexOf("Please ship it.\n.\n" + std::string(998, 'x') + "\nAnn")}}));
        } else {
            EXPECT_TRUE(message.enclosed.empty()) << ::testing::PrintToString(message.enclosed);
            // The file must come back byte for byte, CR LF and NUL included. For the empty file
            // HexOf gives "-", the same mark the reader has for nothing.
            EXPECT_EQ(message.parts,
                      (std::vector<ReadPart>{
                          body, {"application/octet-stream", "-", "base64", "message.eml", HexOf(c.file)}}));
        }
    }
}

// Values from variables cannot add header fields: their CR and LF become blanks.
TEST_F(SMTPSenderComposeTest, VariablesAddNoHeaderLines) {
    SmtpTestServer server({});
    Address(server);
    Put("Subject", "Order <%id%>");
    Put("Headers", "X-Order: <%id%>");
    // Sent as it is, the CR LF would end the field after 42 and let Bcc start a field of its own.
    const ComPtr<IDispatchEx> id = Variable(TextValue("42\r\nBcc: spy@example.net"));
    Bind({{"id", id.Get()}});
    ASSERT_EQ(Execute(), 1);
    const ReadMessage message = ReadSentMessage(server.MessagePath(1));
    // Two blanks after 42, one for the CR and one for the LF.
    EXPECT_EQ(message.Header("Subject"), "Order 42  Bcc: spy@example.net");
    EXPECT_EQ(message.Header("X-Order"), "42  Bcc: spy@example.net");
    EXPECT_EQ(message.Header("Bcc"), "(none)");
    // A Bcc recipient is in the envelope and not in the header, so the check above would pass even
    // if the address had been added.
    EXPECT_EQ(server.Envelope(1).find("spy"), std::string::npos) << server.Envelope(1);
}

// A name taken from the message and filled into a display name of To, CC or BCC stays one name: its
// "," and ";" add no recipient. A list kept in a variable and filled in whole still reaches each address.
TEST_F(SMTPSenderComposeTest, ANameFilledIntoARecipientAddsNoRecipient) {
    const struct Case {
        const char* field;
        const char* setting;
        const char* name;
        std::string envelope;
        const char* header; // the To field read back; nullptr where To is the default
    } cases[] = {
        {"To", "<%SName%> <<%Sender%>>", "victim@example.net; Mallory", "rcpt mallory@example.org\n",
         "\"victim@example.net; Mallory\" <mallory@example.org>"},
        {"To", "<%SName%> <<%Sender%>>", "Mallory, x", "rcpt mallory@example.org\n",
         "\"Mallory, x\" <mallory@example.org>"},
        {"CC", "<%SName%> <<%Sender%>>", "victim@example.net; Mallory",
         "rcpt ann@example.org\nrcpt mallory@example.org\n", nullptr},
        {"CC", "<%SName%> <<%Sender%>>", "Mallory, x", "rcpt ann@example.org\nrcpt mallory@example.org\n",
         nullptr},
        {"BCC", "<%SName%> <<%Sender%>>", "victim@example.net; Mallory",
         "rcpt ann@example.org\nrcpt mallory@example.org\n", nullptr},
        {"BCC", "<%SName%> <<%Sender%>>", "Mallory, x", "rcpt ann@example.org\nrcpt mallory@example.org\n",
         nullptr},
        {"To", "<%List%>", "unused", "rcpt a@example.org\nrcpt b@example.org\nrcpt c@example.org\n",
         "a@example.org, b@example.org, c@example.org"},
    };
    const ComPtr<IDispatchEx> sender = Variable(TextValue("mallory@example.org"));
    // Has both separators, so the filled-in list must be cut at "," and at ";" to reach three
    // recipients.
    const ComPtr<IDispatchEx> list = Variable(TextValue("a@example.org, b@example.org; c@example.org"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + ": " + c.name);
        SmtpTestServer server({});
        NewSender();
        Address(server);
        Put(c.field, c.setting);
        const ComPtr<IDispatchEx> name = Variable(TextValue(c.name));
        Bind({{"SName", name.Get()}, {"Sender", sender.Get()}, {"List", list.Get()}});
        ASSERT_EQ(Execute(), 1) << ::testing::PrintToString(LoggedErrors());
        EXPECT_EQ(server.Envelope(1), "from shop@example.com\n" + c.envelope);
        const ReadMessage message = ReadSentMessage(server.MessagePath(1));
        EXPECT_EQ(message.Header("To"), c.header ? c.header : "ann@example.org");
        EXPECT_TRUE(message.defects.empty()) << ::testing::PrintToString(message.defects);
    }
}

} // namespace smtp_sender_compose_test
