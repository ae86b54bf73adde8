// MAPI messages of the stand-in provider's files converted to MIME, read back by Python's email package
// as the independent judge of the tree: content types, charsets, file names, header values and the
// decoded bytes of every leaf.
#include "connectors/stores/MAPIConversion.h"
#include "connectors/tests/StoreTestSupport.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/layers/SimpleError.h"
#include "framework/registration/Settings.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/ScopedTimeZone.h"

#include <cstdlib>
#include <ctime>
#include <map>

namespace mapi_conversion_test {

namespace {

using store_test::Hex;
using store_test::IdOf;
using store_test::ReadFile;
using store_test::WriteFile;

// Each message file's MIME tree as Python's email package reads it, one line per entity indented by
// depth. A message first gives "K" and its header names in order, "H" lines with the raw Date, From,
// Sender and To, From and Sender as parsed into display name and address, the decoded Subject and the Date's
// instant in UTC; an entity gives its content type, charset and file name, and a leaf "= " and the hex of its
// decoded payload. An attachment that holds a message (named .eml, or starting with a header this conversion
// writes) is read as one, a level deeper.
constexpr const char* kMimeTreeScript = R"(
import sys, email
from email.header import decode_header, make_header
from email.utils import parseaddr, parsedate_to_datetime
from datetime import timezone

def show(msg, depth, out):
    pad = '  ' * depth
    out.append(pad + 'K ' + ','.join(msg.keys()))
    for name in ('Date', 'From', 'Sender', 'To'):
        if name in msg:
            out.append(pad + 'H %s: %s' % (name, msg[name]))
    for name in ('From', 'Sender'):
        if name in msg:
            out.append(pad + 'A %s: %s | %s' % ((name,) + parseaddr(msg[name])))
    if 'Subject' in msg:
        out.append(pad + 'H Subject: ' + str(make_header(decode_header(msg['Subject']))))
    if 'Date' in msg:
        out.append(pad + 'H instant: ' + parsedate_to_datetime(msg['Date']).astimezone(timezone.utc).isoformat())
    tree(msg, depth, out)

def tree(msg, depth, out):
    pad = '  ' * depth
    line = pad + msg.get_content_type()
    charset = msg.get_param('charset')
    if charset:
        line += ' charset=' + charset.lower()
    name = msg.get_filename()
    if name:
        line += ' name=' + name
    out.append(line)
    if msg.get_content_type() == 'message/rfc822':
        show(msg.get_payload(0), depth + 1, out)
        return
    if msg.is_multipart():
        for part in msg.get_payload():
            tree(part, depth + 1, out)
        return
    data = msg.get_payload(decode=True)
    if name and (name.endswith('.eml') or data.startswith((b'Date:', b'From:'))):
        show(email.message_from_bytes(data), depth + 1, out)
    else:
        out.append(pad + '= ' + data.hex())

for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        msg = email.message_from_bytes(f.read())
    out = []
    show(msg, 0, out)
    print('== ' + path)
    print('\n'.join(out))
)";

// Holds a profile tree on disk that the tests fill with message files, written as lines of
// property tag and value. Convert turns one such file into MIME text and Trees has a batch of
// those texts described by Python, so a test usually writes files, converts them, and compares
// descriptions. The open source is kept between conversions of one test; a test that changes a
// setting drops it first.
class MAPIConversionTest : public store_test::StoreTest {
protected:
    // The base class goes first because the paths below are built on its home folder. The old tree
    // is removed whole, so message files and a leaks.log from an earlier test cannot affect this
    // one.
    void SetUp() override {
        store_test::StoreTest::SetUp();
        mapi = home->Path() + "/mapi";
        std::filesystem::remove_all(mapi);
        inbox = mapi + "/Work/Personal/Inbox";
        std::filesystem::create_directories(inbox);
        WriteFile(mapi + "/provider.txt", "DefaultProfile: Work\n");
        WriteFile(mapi + "/Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        WriteFile(mapi + "/Work/boss.user", "0x39FE001E: boss@example.org\n");
        // The trace file is deleted before its path is put into the MAPIFile setting.
        // EachStepIsTraced compares the entire file, so lines left by an earlier test would break
        // it. ReloadSettings has to follow the registry write for the new value to be used.
        trace = home->Path() + "/mapi-trace.txt";
        std::filesystem::remove(trace);
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPIFile", trace);
        vlm::ReloadSettings();
    }
    // The source is released before leaks.log is looked for, so its destructor has already run.
    // The message and attachment pointers of the test body and of Convert are gone by then too,
    // since they are locals. If the log exists, its text becomes the failure message. MAPIFile is
    // emptied afterwards so that later tests do not write to this trace.
    void TearDown() override {
        source.reset();
        EXPECT_FALSE(std::filesystem::exists(mapi + "/leaks.log")) << ReadFile(mapi + "/leaks.log");
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPIFile", "");
        vlm::ReloadSettings();
        store_test::StoreTest::TearDown();
    }

    // Ids come from paths below the profile folder: "Personal/Inbox" stands for
    // mapi/Work/Personal/Inbox. The storage id and the folder id must therefore match the
    // directories that SetUp created.
    void OpenSource() {
        ComPtr<IKVBUser> made = Account(CLSID_KVBMAPIAccount, kMAPIUseProfileName,
                                        {{"ClientDLL", VLM_MAPI_PROVIDER_PATH},
                                         {"ProfileName", "Work"},
                                         {"MAPIStorageID", IdOf("Personal")},
                                         {"MAPIFolder", "Inbox"},
                                         {"MAPIFolderID", IdOf("Personal/Inbox")}});
        source = std::make_unique<CKVBMAPISource>();
        // An exception while opening is reported as a test failure with its formatted text instead
        // of leaving the fixture. ADD_FAILURE does not stop the test, and source stays set, so a
        // later Convert does not try to open it again.
        try {
            source->Open(made.Get());
        } catch (CKVBSimpleError& error) {
            ADD_FAILURE() << FormatError(error);
        }
    }

    // The message file's conversion, as the broker filter makes it.
    std::string Convert(const std::string& name, bool withAttachments = false) {
        // Opened on first use, so a test can write its files or change settings beforehand.
        // Resetting source makes the next call open a new one.
        if (!source)
            OpenSource();
        std::string header;
        ComPtr<IMessage> message;
        // This step comes first because it yields both things the later steps need: the message
        // object and its header text. The header is then passed to KVBMAPIReadBodies, which puts
        // the bodies and attachments behind it.
        KVBMAPIOpenMessage(source->helper, IdOf("Personal/Inbox/" + name).c_str(), source->folder.Get(),
                           source->folderName, header, message.ReleaseAndGetAddressOf());
        // Stays null unless attachments are asked for, and is handed to KVBMAPIReadBodies as null
        // in that case.
        ComPtr<IKVBMessageAttachments> attachments;
        if (withAttachments) {
            EXPECT_EQ(KVBMAPIBuildAttachments(source->helper, message.Get(), source->folderName,
                                              attachments.ReleaseAndGetAddressOf()),
                      S_OK);
        }
        ComPtr<IKVBDataObject> text;
        EXPECT_EQ(KVBMAPIReadBodies(source->helper, message.Get(), header, attachments.Get(),
                                    text.ReleaseAndGetAddressOf()),
                  S_OK);
        // The view is copied into a string before access and text are released at the end of the
        // function. A missing or unreadable result gives an empty string, which then shows up as a
        // mismatch in the caller's comparison.
        CKVBDataObjectAccess access;
        if (!text || FAILED(access.Open(text.Get())))
            return {};
        return std::string(access.View());
    }

    // Python's reading of each converted message, by message file name.
    std::map<std::string, std::string> Trees(const std::map<std::string, std::string>& converted) {
        // All texts go to one Python run, which is cheaper than starting the interpreter for each
        // message. The map key becomes the file name and is recovered from the path that the
        // script prints back.
        std::vector<std::string> paths;
        for (const auto& [name, text] : converted) {
            paths.push_back(folder + "/" + name + ".eml");
            WriteFile(paths.back(), text);
        }
        const std::string output = broker_test::RunPython(kMimeTreeScript, paths);
        std::map<std::string, std::string> trees;
        // Points into the map while lines are collected. Adding further entries to a std::map does
        // not move existing ones, so the pointer remains valid.
        std::string* current = nullptr;
        std::size_t start = 0;
        while (start < output.size()) {
            // If the output lacks a final line feed, its size serves as the end of the last line.
            const std::size_t end = std::min(output.find('\n', start), output.size());
            const std::string line = output.substr(start, end - start);
            // A line starting with "== " opens the block of one file, and the stem of its path is
            // the key: "x/both.eml" gives "both". Payload lines start with a single "= ", so they
            // cannot be taken for such a heading. Text before the first heading belongs to no
            // message and fails the test with the complete output.
            if (line.rfind("== ", 0) == 0)
                current = &trees[std::filesystem::path(line.substr(3)).stem().string()];
            else if (current)
                current->append(line).append("\n");
            else
                ADD_FAILURE() << output;
            start = end + 1;
        }
        return trees;
    }

    // Dates are written in the zone of the conversion: UTC unless a test sets another, whatever the
    // machine's.
    vlm::testing::ScopedTimeZone utc{"UTC"};
    // The provider's root folder; the profile is the Work directory inside it, and inbox below is
    // where the tests put their .msg and .emb files.
    std::string mapi;
    std::string inbox;
    std::string trace;
    std::unique_ptr<CKVBMAPISource> source;
};

// Ends each line with a line feed, the last one too, exactly as Trees does. Expected and actual
// text can therefore be compared as whole strings.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append("\n");
    return text;
}

// Recipients of every kind: SMTP, another type with an SMTP column, a name equal to the address, an
// address with the "SMTP:" prefix, and one with nothing at all.
constexpr const char* kRecipients =
    "[recipient]\n0x3001001E: Ann\n0x3003001E: ann@example.org\n0x3002001E: SMTP\n"
    "[recipient]\n0x3001001E: Bob Exchange\n0x3003001E: /o=ORG/cn=bob\n"
    "0x3002001E: EX\n0x39FE001E: bob@example.org\n"
    "[recipient]\n0x3001001E: CARL@example.org\n0x3003001E: carl@example.org\n"
    "0x3002001E: SMTP\n"
    "[recipient]\n0x3001001E: Dee\n0x3003001E: SMTP:dee@example.org\n0x3002001E: SMTP\n"
    "[recipient]\n0x3001001E: \n";

std::string Sender() {
    return "0x0042001E: Boss \"The\" Man\\\\Co\n0x0065001E: /o=ORG/cn=boss\n0x0064001E: EX\n"
           "0x00410102: " +
           IdOf("boss.user") +
           "\n0x0C1A001E: Secretary\n0x0C1F001E: SMTP:sec@example.org\n0x0C1E001E: SMTP\n";
}

// Converts the same message twice, with the lookup on and then off, and compares both trees. From
// is the one line that may differ.
TEST_F(MAPIConversionTest, TheHeaderIsBuiltFromPropertiesWithAddressesLookedUpUnlessSwitchedOff) {
    // The \\x and \\r\\n sequences reach the file as text and are decoded when it is read. The
    // body holds a line with a lone dot and a line starting with two dots; both must come out
    // unchanged, with no dot added or removed.
    WriteFile(inbox + "/fields.msg", Sender() +
                                         "0x0037001E: Gr\\xc3\\xbc\\xc3\\x9fe aus K\\xc3\\xb6ln\n"
                                         "0x0E060040: 2025-01-15 12:00:00\n"
                                         "0x1000001E: Hello\\r\\n.\\r\\n..dots\\r\\n\n" +
                                         kRecipients);
    // The address list expected in both runs. Bob's SMTP address is a column of his own recipient
    // row, so it needs no address book. Carl's name equals his address apart from case, so the
    // address stands alone; Dee loses the "SMTP:" prefix; the recipient with an empty name and no
    // address is dropped. A semicolon follows the last entry as well.
    const std::string to =
        "H To: \"Ann\" <ann@example.org>;\"Bob Exchange\" <bob@example.org>;carl@example.org;"
        "\"Dee\" <dee@example.org>;";
    const std::string body = "= " + Hex("Hello\r\n.\r\n..dots\r\n");
    std::map<std::string, std::string> converted{{"resolved", Convert("fields.msg")}};

    // The first source is dropped so that the second conversion opens its own under the new
    // setting. The registry value has to be written before ReloadSettings, and both before
    // Convert.
    source.reset();
    vlm::testing::SetRawValue(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPINotResolveSMTP",
                              REG_DWORD, vlm::testing::DwordBytes(1));
    vlm::ReloadSettings();
    // Removes what the first conversion traced. That run does log OpenAddressBook, so the check
    // below would otherwise find its line.
    std::filesystem::remove(trace);
    converted["unresolved"] = Convert("fields.msg");
    // Switched back at once, before any expectation, so the setting does not carry over into later
    // tests.
    vlm::testing::SetRawValue(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPINotResolveSMTP",
                              REG_DWORD, vlm::testing::DwordBytes(0));
    vlm::ReloadSettings();
    EXPECT_EQ(ReadFile(trace).find("OpenAddressBook"), std::string::npos) << "no address-book use at all";

    std::map<std::string, std::string> trees = Trees(converted);
    EXPECT_EQ(
        trees["resolved"],
        Lines({"K Date,From,Sender,To,Subject,MIME-Version,Content-Type,Content-Transfer-Encoding",
               "H Date: Wed, 15 Jan 2025 12:00:00 -0000",
               "H From: \"Boss \\\"The\\\" Man\\\\Co\" <boss@example.org>",
               "H Sender: \"Secretary\" <sec@example.org>", to,
               "A From: Boss \"The\" Man\\Co | boss@example.org", "A Sender: Secretary | sec@example.org",
               "H Subject: Gr\xc3\xbc\xc3\x9f"
               "e aus K\xc3\xb6ln",
               "H instant: 2025-01-15T12:00:00+00:00", "text/plain charset=utf-8", body}));
    // Without the lookup From keeps the stored /o=ORG/cn=boss. Sender is unchanged, because its
    // address was SMTP already and needed no lookup.
    EXPECT_EQ(trees["unresolved"],
              Lines({"K Date,From,Sender,To,Subject,MIME-Version,Content-Type,Content-Transfer-Encoding",
                     "H Date: Wed, 15 Jan 2025 12:00:00 -0000",
                     "H From: \"Boss \\\"The\\\" Man\\\\Co\" </o=ORG/cn=boss>",
                     "H Sender: \"Secretary\" <sec@example.org>", to,
                     "A From: Boss \"The\" Man\\Co | /o=ORG/cn=boss", "A Sender: Secretary | sec@example.org",
                     "H Subject: Gr\xc3\xbc\xc3\x9f"
                     "e aus K\xc3\xb6ln",
                     "H instant: 2025-01-15T12:00:00+00:00", "text/plain charset=utf-8", body}));
}

// A message that carries its own transport headers uses them in place of fields built from
// properties. The file has a different subject and a recipient table that fails with 0x80004005,
// and the conversion still succeeds with "From transport", so neither of the two was used.
TEST_F(MAPIConversionTest, TransportHeadersAreTakenFromTheirFirstFieldToTheirEmptyLine) {
    // One field folded over two lines: the second starts with a tab and must stay part of
    // Received.
    const std::string received =
        "Received: from mx.example.org by mail.example.org;\n\tWed, 15 Jan 2025 12:00:00 +0000\n";
    // Two lines stand before the first real field: one without a colon, and one with a blank in
    // its name, which is no valid field name. Both are skipped and the header starts at Received.
    // The empty line ends it, so the stray text behind is dropped.
    WriteFile(inbox + "/transport.msg",
              std::string("0x007D001E: <<END\n"
                          "Microsoft Mail Internet Headers Version 2.0\n"
                          "X Mailer: a blank before its colon\n") +
                  received +
                  "From: Ann <ann@example.org>\nSubject: From transport\nMIME-Version: 1.0\n"
                  "Content-Type: text/plain; charset=iso-8859-1\n\nstray text after it\nEND\n"
                  "0x0037001E: not this subject\n!GetRecipientTable: 0x80004005\n"
                  "0x1000001E: caf\\xc3\\xa9\\r\\n\n");
    // Longer than GetProps hands out: read through the property's stream.
    WriteFile(inbox + "/long.msg", "0x007D001E: <<END\nSubject: long\nX-Filler: " + std::string(9000, 'f') +
                                       "\nEND\n0x1000001E: body\n");
    std::map<std::string, std::string> converted{{"transport", Convert("transport.msg")},
                                                 {"long", Convert("long.msg")}};
    std::map<std::string, std::string> trees = Trees(converted);
    // The header declares iso-8859-1, so the UTF-8 bytes c3 a9 of the body become the single byte
    // e9. Content-Transfer-Encoding is absent from the transport headers and is added by the
    // conversion.
    EXPECT_EQ(
        trees["transport"],
        Lines({"K Received,From,Subject,MIME-Version,Content-Type,Content-Transfer-Encoding",
               "H From: Ann <ann@example.org>", "A From: Ann | ann@example.org", "H Subject: From transport",
               "text/plain charset=iso-8859-1", "= " + Hex("caf\xe9\r\n")}));
    // The raw text is searched as well, because Python's parser also accepts bare line feeds and
    // the tree would not show whether the header ends with CRLF pairs.
    EXPECT_NE(converted["transport"].find("\r\n\r\ncaf\xe9\r\n"), std::string::npos)
        << "one empty line ends the header: " << converted["transport"];
    // These transport headers declare no content type and none is added; text/plain is what Python
    // assumes when the field is missing. That X-Filler is listed shows that reading went on past
    // the Subject line.
    EXPECT_EQ(trees["long"],
              Lines({"K Subject,X-Filler", "H Subject: long", "text/plain", "= " + Hex("body")}));
}

// The same two instants are converted in three zones. The written local time and offset change
// with the zone and the season, while the instant that Python computes back must stay at 12:00
// UTC.
TEST_F(MAPIConversionTest, DatesTakeTheZoneOffsetInEffectAtThatInstant) {
    WriteFile(inbox + "/winter.msg", "0x0E060040: 2025-01-15 12:00:00\n0x1000001E: w\n");
    WriteFile(inbox + "/summer.msg", "0x0E060040: 2025-07-15 12:00:00\n0x1000001E: s\n");
    WriteFile(inbox + "/undated.msg", "0x1000001E: u\n");
    const char* saved = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer that getenv returned. A null
    // pointer means TZ was not set, and the variable is then removed again instead of being set to
    // an empty value.
    const std::string before = saved ? saved : "";
    // For 12:00 UTC New York gives 07:00 -0500 in January but 08:00 -0400 in July. An offset taken
    // from the current date instead of the message's date would get one of the two seasons wrong.
    const struct {
        const char* zone;
        const char* name;
        const char* winter;
        const char* summer;
    } zones[] = {
        {"UTC", "utc", "Wed, 15 Jan 2025 12:00:00 -0000", "Tue, 15 Jul 2025 12:00:00 -0000"},
        {"America/New_York", "newyork", "Wed, 15 Jan 2025 07:00:00 -0500", "Tue, 15 Jul 2025 08:00:00 -0400"},
        {"Europe/Berlin", "berlin", "Wed, 15 Jan 2025 13:00:00 +0100", "Tue, 15 Jul 2025 14:00:00 +0200"},
    };
    std::map<std::string, std::string> converted;
    for (const auto& z : zones) {
        // tzset makes the C library take over the changed TZ. The source stays open across the
        // zones, so the zone has to be applied at each conversion and not once at opening.
        setenv("TZ", z.zone, 1);
        tzset();
        for (const char* season : {"winter", "summer", "undated"})
            converted[std::string(z.name) + "-" + season] = Convert(std::string(season) + ".msg");
    }
    saved ? setenv("TZ", before.c_str(), 1) : unsetenv("TZ");
    tzset();
    std::map<std::string, std::string> trees = Trees(converted);
    // These messages have neither sender nor recipients. From, To and Subject are still written,
    // with empty values, while Sender is left out, which is why the "A From" line holds nothing
    // but its separator.
    for (const auto& z : zones) {
        for (const auto& [season, date, instant, body] :
             {std::tuple{"winter", z.winter, "2025-01-15T12:00:00+00:00", "w"},
              std::tuple{"summer", z.summer, "2025-07-15T12:00:00+00:00", "s"}})
            EXPECT_EQ(trees[std::string(z.name) + "-" + season],
                      Lines({"K Date,From,To,Subject,MIME-Version,Content-Type,Content-Transfer-Encoding",
                             std::string("H Date: ") + date, "H From: ", "H To: ", "A From:  | ",
                             "H Subject: ", std::string("H instant: ") + instant, "text/plain charset=utf-8",
                             "= " + Hex(body)}))
                << z.zone << " " << season;
        // With no Date field the script prints neither the raw date nor the instant, so both lines
        // are missing from the expected text too.
        EXPECT_EQ(trees[std::string(z.name) + "-undated"],
                  Lines({"K From,To,Subject,MIME-Version,Content-Type,Content-Transfer-Encoding",
                         "H From: ", "H To: ", "A From:  | ", "H Subject: ", "text/plain charset=utf-8",
                         "= " + Hex("u")}))
            << z.zone << ": no delivery time, no Date line";
    }
}

// Runs through the combinations of plain and HTML body, then repeats the pair with two kinds of
// declared content type in the transport headers.
TEST_F(MAPIConversionTest, BodiesBecomeOnePartOrAnAlternativeInsideMixed) {
    // The decoded bytes the tree must show. props and htmlProp below hold the same content in the
    // escaped form of a message file, so a change to one needs the same change to the other.
    const std::string plain = "plain caf\xc3\xa9\r\n.\r\n";
    const std::string html = "<p>caf\xc3\xa9</p>\r\n";
    const std::string props = "0x0037001E: Bodies\n0x1000001E: plain caf\\xc3\\xa9\\r\\n.\\r\\n\n";
    const std::string htmlProp = "0x1013001E: <p>caf\\xc3\\xa9</p>\\r\\n\n";
    WriteFile(inbox + "/plain.msg", props);
    WriteFile(inbox + "/html.msg", "0x0037001E: Bodies\n" + htmlProp);
    WriteFile(inbox + "/both.msg", props + htmlProp);
    WriteFile(inbox + "/none.msg", "0x0037001E: Bodies\n");
    // A declared charset converts both bodies; an alternative root takes them side by side.
    WriteFile(inbox + "/latin.msg",
              "0x007D001E: <<END\nSubject: Bodies\nContent-Type: text/plain; charset=iso-8859-1\n"
              "END\n" +
                  props.substr(props.find('\n') + 1) + htmlProp);
    // The substr call cuts the first line, the subject, off props. The subject of this message
    // comes from its transport headers instead.
    WriteFile(inbox + "/alternative.msg", "0x007D001E: <<END\nSubject: Bodies\nMIME-Version: 1.0\n"
                                          "Content-Type: multipart/alternative; boundary=\"b1\"\nEND\n" +
                                              props.substr(props.find('\n') + 1) + htmlProp);
    std::map<std::string, std::string> converted;
    for (const char* name : {"plain", "html", "both", "none", "latin", "alternative"})
        converted[name] = Convert(std::string(name) + ".msg");
    std::map<std::string, std::string> trees = Trees(converted);
    // Shared by the plain and the HTML message, whose single body sits directly under the message
    // header. The messages with two bodies, and the one with none, have no
    // Content-Transfer-Encoding there and spell out their own header lines.
    const std::string header =
        "K From,To,Subject,MIME-Version,Content-Type,Content-Transfer-Encoding\nH From: \nH To: \n"
        "A From:  | \nH Subject: Bodies\n";
    const std::string plainHex = "= " + Hex(plain);
    const std::string htmlHex = "= " + Hex(html);
    EXPECT_EQ(trees["plain"], header + Lines({"text/plain charset=utf-8", plainHex}));
    // A lone HTML body gets no charset parameter, whereas the same body inside an alternative is
    // marked utf-8, as the next case shows.
    EXPECT_EQ(trees["html"], header + Lines({"text/html", htmlHex}));
    EXPECT_EQ(trees["both"],
              "K From,To,Subject,MIME-Version,Content-Type\nH From: \nH To: \nA From:  | \n"
              "H Subject: Bodies\n" +
                  Lines({"multipart/mixed", "  multipart/alternative", "    text/plain charset=utf-8",
                         "    " + plainHex, "    text/html charset=utf-8", "    " + htmlHex}));
    // With no body at all the message is still valid MIME: a text/plain entity with an empty
    // payload, hence "= " with nothing behind it.
    EXPECT_EQ(trees["none"], Lines({"K From,To,Subject,MIME-Version,Content-Type", "H From: ", "H To: ",
                                    "A From:  | ", "H Subject: Bodies", "text/plain", "= "}));
    // The declared text/plain cannot hold two bodies, so the root becomes multipart/mixed around
    // an alternative. The plain part keeps iso-8859-1 and the HTML part is labelled windows-1252;
    // é is the byte e9 in both. MIME-Version was not in the transport headers and is not added.
    EXPECT_EQ(
        trees["latin"],
        Lines({"K Subject,Content-Type", "H Subject: Bodies", "multipart/mixed", "  multipart/alternative",
               "    text/plain charset=iso-8859-1", "    = " + Hex("plain caf\xe9\r\n.\r\n"),
               "    text/html charset=windows-1252", "    = " + Hex("<p>caf\xe9</p>\r\n")}));
    // The declared root is already an alternative, so the two bodies become its direct children
    // with no multipart/mixed around them. No charset was declared, so both stay utf-8.
    EXPECT_EQ(trees["alternative"], Lines({"K Subject,MIME-Version,Content-Type", "H Subject: Bodies",
                                           "multipart/alternative", "  text/plain charset=utf-8",
                                           "  " + plainHex, "  text/html charset=utf-8", "  " + htmlHex}));
}

// Ten attachments in one message: five files and five embedded messages. Row 1 and row 9 cannot be
// read and must vanish without disturbing their neighbours; the others are compared by type, name
// and bytes.
TEST_F(MAPIConversionTest, AttachmentsKeepTheirBytesAndNamesAndOneThatCannotBeReadIsLeftOut) {
    WriteFile(inbox + "/plan.emb",
              "0x0037001E: Re: plan\n0x0E060040: 2025-01-15 12:00:00\n0x1000001E: the plan\n"
              "[attachment]\n0x0E210003: 0\n0x37050003: 1\n0x3707001E: inner.txt\n"
              "0x37010102: 696e6e6572\n");
    WriteFile(inbox + "/notes.emb",
              "0x0037001E: v1.2 notes\n0x0E060040: 2025-01-15 12:00:00\n0x1000001E: notes\n");
    WriteFile(inbox + "/nosubject.emb", "0x1000001E: no subject\n");
    WriteFile(inbox + "/long.emb", "0x0037001E: Named by its subject\n0x1000001E: long\n");
    // Writes an attachment whose data sits in the message file. The number counts from 0 in file
    // order, which lets the trace checks at the end refer to row 1 and row 9.
    const auto file = [](int number, const std::string& lines) {
        return "[attachment]\n0x0E210003: " + std::to_string(number) + "\n0x37050003: 1\n" + lines;
    };
    // An attachment with method 5 has a message as its data; its 0x3701000D line names the .emb
    // file that the message is read from.
    const auto embedded = [](int number, const std::string& lines) {
        return "[attachment]\n0x0E210003: " + std::to_string(number) + "\n0x37050003: 5\n" + lines;
    };
    // File names: row 0 has a long and a short name and the long one wins; row 2 has just the
    // short one; row 4 has none and becomes "Unknown". Embedded messages are named by their
    // subject: "Re: plan" becomes "Re_ plan.eml", "v1.2 notes" contains a dot and gets no .eml,
    // and an empty subject gives "Unknown". A name of its own, as in row 8, goes before the
    // subject.
    WriteFile(
        inbox + "/attach.msg",
        "0x0037001E: Attached\n0x1000001E: text\n0x1013001E: <p>text</p>\n" +
            file(0, "0x3707001E: report.pdf\n0x3704001E: REPORT~1.PDF\n0x37010102: 00ff0d0a25504446\n") +
            file(1, "0x3707001E: broken.bin\n0x37010102: 00\n!OpenProperty: 0x80004005\n") +
            file(2, "0x3704001E: SHORT.TXT\n0x37010102: 68690d0a\n") +
            file(3, "0x3707001E: cut.bin\n0x37010102: 0102030405\nReadLimit: 2\n") +
            file(4, "0x37010102: 01\n") + embedded(5, "0x3701000D: plan.emb\n") +
            embedded(6, "0x3701000D: notes.emb\n") + embedded(7, "0x3701000D: nosubject.emb\n") +
            embedded(8, "0x3707001E: Forwarded message.eml\n0x3701000D: long.emb\n") +
            embedded(9, "0x3701000D: missing.emb\n"));
    const std::string converted = Convert("attach.msg", true);
    std::map<std::string, std::string> trees = Trees({{"attach", converted}});
    // An embedded message, one level down: its own header, its body and its attachments.
    const auto message = [](const char* subject, bool dated, const char* body,
                            std::vector<std::string> attachments = {}) {
        std::string lines = Lines({std::string("    K ") + (dated ? "Date," : "") +
                                   "From,To,Subject,MIME-Version,Content-Type,Content-Transfer-Encoding"});
        if (dated)
            lines += "    H Date: Wed, 15 Jan 2025 12:00:00 -0000\n";
        lines += Lines(
            {"    H From: ", "    H To: ", "    A From:  | ", std::string("    H Subject: ") + subject});
        if (dated)
            lines += "    H instant: 2025-01-15T12:00:00+00:00\n";
        // An embedded message comes out as multipart/mixed even when it has one text body and no
        // attachments, unlike the top-level message with a single body.
        lines += Lines({"    multipart/mixed", "      text/plain charset=utf-8", "      = " + Hex(body)});
        for (const std::string& line : attachments)
            lines += "      " + line + "\n";
        return lines;
    };
    // The explicit length 8 is needed because the PDF bytes start with a zero, at which a plain C
    // string would end. cut.bin has all five bytes although its stream is limited to 2 per read,
    // so reading must go on after a short read.
    EXPECT_EQ(trees["attach"],
              Lines({"K From,To,Subject,MIME-Version,Content-Type",
                     "H From: ",
                     "H To: ",
                     "A From:  | ",
                     "H Subject: Attached",
                     "multipart/mixed",
                     "  multipart/alternative",
                     "    text/plain charset=utf-8",
                     "    = " + Hex("text"),
                     "    text/html charset=utf-8",
                     "    = " + Hex("<p>text</p>"),
                     "  application/pdf name=report.pdf",
                     "  = " + Hex(std::string("\0\xff\r\n%PDF", 8)),
                     "  text/plain name=SHORT.TXT",
                     "  = " + Hex("hi\r\n"),
                     "  application/octet-stream name=cut.bin",
                     "  = 0102030405",
                     "  application/octet-stream name=Unknown",
                     "  = 01",
                     "  message/rfc822 name=Re_ plan.eml"}) +
                  message("Re: plan", true, "the plan", {"text/plain name=inner.txt", "= " + Hex("inner")}) +
                  "  application/octet-stream name=v1.2 notes\n" + message("v1.2 notes", true, "notes") +
                  "  application/octet-stream name=Unknown\n" + message("", false, "no subject") +
                  "  message/rfc822 name=Forwarded message.eml\n" +
                  message("Named by its subject", false, "long"))
        << converted;
    // The tree cannot say why rows 1 and 9 are absent, so the trace is checked for their codes. It
    // also confirms that the five bytes of cut.bin were counted in total and not per read.
    const std::string lines = ReadFile(trace);
    for (const char* skipped : {"MAPILoadAttachments skipped row 1: 0x80004005",
                                "AttachStream:Read readed 5 bytes with code 0x00000000",
                                "MAPILoadAttachments skipped row 9: 0x8004010f"})
        EXPECT_NE(lines.find(skipped), std::string::npos) << skipped << "\n" << lines;
}

// Problems while opening a message or reading its recipients raise an error that names the step,
// the folder and the code. A failing attachment table is different: it comes back as a result code
// and leaves the message usable.
TEST_F(MAPIConversionTest, FailuresRaiseTheStepsTextOrLeaveTheAttachmentsOut) {
    WriteFile(inbox + "/fine.msg", "0x1000001E: fine\n");
    // The first two cases fail through the id alone: one names no existing file, the other names
    // the folder instead of a message. The rest open fine.msg, where a line such as
    // "!RecipientTable.QueryRows: 0x8007000E" makes that one call fail with that code. The
    // expected texts show the code in lower-case hex.
    const struct {
        const char* what;
        std::string id;
        const char* failure;
        std::string expected;
    } cases[] = {
        {"no such message", IdOf("Personal/Inbox/gone.msg"), nullptr,
         "OpenEntry::Can't read message from folder: Inbox\nError code: 0x8004010f"},
        {"not a message", IdOf("Personal/Inbox"), nullptr,
         "OpenEntry::Can't read message from folder: Inbox\nError code: 0x80040108"},
        {"recipient table", IdOf("Personal/Inbox/fine.msg"), "!GetRecipientTable: 0x8004010E\n",
         "GetRecipientTable::Can't read recipients from message for folder: Inbox\nError code: 0x8004010e"},
        {"columns", IdOf("Personal/Inbox/fine.msg"), "!RecipientTable.SetColumns: 0x80040118\n",
         "SetColumns::Can't read recipients table from message for: Inbox\nError code: 0x80040118"},
        {"row count", IdOf("Personal/Inbox/fine.msg"), "!RecipientTable.GetRowCount: 0x80004005\n",
         "GetRowCount::Can't read recipients table from message for: Inbox\nError code: 0x80004005"},
        {"rows", IdOf("Personal/Inbox/fine.msg"), "!RecipientTable.QueryRows: 0x8007000E\n",
         "QueryRows::Can't read recipients for message from: Inbox\nError code: 0x8007000e"},
    };
    // Called directly because this test does not go through Convert, which would otherwise open
    // the source.
    OpenSource();
    for (const auto& c : cases) {
        // Rewritten for each case so that just one call fails at a time. The recipient gives the
        // table a row, so the steps up to QueryRows have something to read.
        WriteFile(inbox + "/fine.msg", std::string("0x1000001E: fine\n") + (c.failure ? c.failure : "") +
                                           "[recipient]\n0x3001001E: Ann\n");
        std::string header = "left";
        // Stays empty when nothing is thrown, and then differs from the expected text, so a
        // missing exception fails the case as well.
        std::string raised;
        try {
            KVBMAPIOpenMessage(source->helper, c.id.c_str(), source->folder.Get(), source->folderName,
                               header);
        } catch (CKVBSimpleError& error) {
            raised = FormatError(error);
        }
        EXPECT_EQ(raised, c.expected) << c.what;
    }

    // The message opens normally here, since the failing call is not needed until the attachments
    // are built. The pointer must stay null after the failure, so that a caller can pass it on as
    // "no attachments".
    WriteFile(inbox + "/fine.msg", "0x1000001E: fine\n!GetAttachmentTable: 0x80004005\n");
    std::string header;
    ComPtr<IMessage> message;
    KVBMAPIOpenMessage(source->helper, IdOf("Personal/Inbox/fine.msg").c_str(), source->folder.Get(),
                       source->folderName, header, message.ReleaseAndGetAddressOf());
    ComPtr<IKVBMessageAttachments> attachments;
    EXPECT_EQ(KVBMAPIBuildAttachments(source->helper, message.Get(), source->folderName,
                                      attachments.ReleaseAndGetAddressOf()),
              E_FAIL);
    EXPECT_FALSE(attachments);
}

TEST_F(MAPIConversionTest, EmbeddedMessagesAreFollowedToABoundedDepth) {
    // loop.emb attaches itself, so following it would never end without a depth limit. loop.msg is
    // the entry point and carries a different subject.
    WriteFile(inbox + "/loop.emb", "0x0037001E: again.\n0x1000001E: loop\n"
                                   "[attachment]\n0x0E210003: 0\n0x37050003: 5\n0x3701000D: loop.emb\n");
    WriteFile(inbox + "/loop.msg", "0x0037001E: top\n0x1000001E: top\n"
                                   "[attachment]\n0x0E210003: 0\n0x37050003: 5\n0x3701000D: loop.emb\n");
    const std::string converted = Convert("loop.msg", true);
    const std::string tree = Trees({{"loop", converted}})["loop"];
    // The script prints one "K " line per message header, so counting them counts the messages.
    // Moving at one place past a hit keeps the search from finding the same one again.
    std::size_t messages = 0;
    for (std::size_t at = 0; (at = tree.find("K ", at)) != std::string::npos; ++at)
        ++messages;
    // The 1 is the top message, which does not count towards the limit. This count follows the
    // constant, while the trace line below spells out 16, so a changed limit affects the two
    // checks differently.
    EXPECT_EQ(messages, 1u + kMAPIEmbeddedDepthLimit) << tree;
    const std::string lines = ReadFile(trace);
    EXPECT_NE(lines.find("MAPILoadAttachments: embedded messages deeper than 16 levels are left out"),
              std::string::npos);
}

TEST_F(MAPIConversionTest, EmbeddedMessagesAreBoundedInNumber) {
    // Two copies of the same message at each level double the count with depth: 2, 4, 8 and so on.
    // The depth limit of 16 alone would still allow 131070 embedded messages, so a separate limit
    // on their total number is needed.
    const std::string twice = "[attachment]\n0x0E210003: 0\n0x37050003: 5\n0x3701000D: twice.emb\n"
                              "[attachment]\n0x0E210003: 1\n0x37050003: 5\n0x3701000D: twice.emb\n";
    WriteFile(inbox + "/twice.emb", "0x0037001E: again.\n0x1000001E: twice\n" + twice);
    WriteFile(inbox + "/twice.msg", "0x0037001E: top\n0x1000001E: top\n" + twice);
    const std::string converted = Convert("twice.msg", true);
    const std::string tree = Trees({{"twice", converted}})["twice"];
    std::size_t messages = 0;
    for (std::size_t at = 0; (at = tree.find("K ", at)) != std::string::npos; ++at)
        ++messages;
    // The limit covers the message as a whole and not one branch or level: 64 embedded messages
    // plus the top one make 65 header lines in the tree.
    EXPECT_EQ(messages, 1u + kMAPIEmbeddedMessageBudget) << tree;
    EXPECT_NE(
        ReadFile(trace).find("MAPILoadAttachments: embedded messages past 64 in one message are left out"),
        std::string::npos);
}

// Compares the complete trace, so adding, dropping, rewording or reordering a trace line in the
// conversion needs a change here. The message has one recipient, one attachment and a plain body,
// which gives each stage something to do.
TEST_F(MAPIConversionTest, EachStepIsTraced) {
    WriteFile(inbox + "/traced.msg",
              "0x0037001E: Traced\n0x0E060040: 2025-01-15 12:00:00\n0x1000001E: text\n"
              "[recipient]\n0x3001001E: Ann\n0x3003001E: ann@example.org\n0x3002001E: SMTP\n"
              "[attachment]\n0x0E210003: 0\n0x37050003: 1\n0x3707001E: data.bin\n"
              "0x37010102: 00ff\n");
    Convert("traced.msg", true);
    // The order follows Convert: header, attachments, then bodies. The first MAPIGetProp finds no
    // transport headers and returns 0x00040380, which leads to the header being created from
    // fields. The plain body is then read at once, while the missing HTML body is tried a second
    // way through MAPIOpenProp and ends with 0x8004010f; that is not an error, and just a TEXT
    // part is made. Opening the source adds no lines in front.
    EXPECT_EQ(ReadFile(trace), "MAPICreateHeader::Folder::OpenEntry 0x00000000\r\n"
                               "MAPICreateHeader::MAPIGetProp 0x00040380\r\n"
                               "MAPICreateHeader::Creating Header from Fields...\r\n"
                               "MAPICreateHeader::SetColumns 0x00000000\r\n"
                               "MAPICreateHeader::GetRowCount returned 1 rows with code 0x00000000\r\n"
                               "MAPICreateHeader::QueryRows returned 1 rows with code 0x00000000\r\n"
                               "MAPICreateHeader::ProcessRecipient 0 of 1\r\n"
                               "MAPICreateHeader::QueryFields...\r\n"
                               "MAPICreateHeader::OpenAddressBook...\r\n"
                               "MAPICreateHeader::Resolving sent email...\r\n"
                               "MAPICreateHeader::Making sent email...\r\n"
                               "MAPICreateHeader::Resolving sender email...\r\n"
                               "MAPICreateHeader::Making sender email...\r\n"
                               "MAPICreateHeader::Converting date...\r\n"
                               "MAPICreateHeader::Decoding subject...\r\n"
                               "MAPICreateHeader::Header is created from fields\r\n"
                               "MAPILoadAttachments started...\r\n"
                               "MAPITable::GetAttachmentTable 0x00000000\r\n"
                               "MAPITable::SetColumns 0x00000000\r\n"
                               "MAPITable::GetRowCount: 0x00000000 returned 1 rows\r\n"
                               "MAPITable::QueryRows: 0x00000000\r\n"
                               "MAPITable::QueryRows returned 1 rows\r\n"
                               "Start processing row 0 of 1\r\n"
                               "Message::OpenAttach: 0x00000000\r\n"
                               "Attachments method: 1\r\n"
                               "Attach:OpenProperty(PR_ATTACH_DATA_BIN): 0x00000000\r\n"
                               "AttachStream:Size is 2\r\n"
                               "AttachStream:Read readed 2 bytes with code 0x00000000\r\n"
                               "AttachName is data.bin\r\n"
                               "MAPILoadAttachments succeeded...\r\n"
                               "MAPIReadProp getting prop..\r\n"
                               "MAPIReadProp::MAPIGetProp 0x00000000\r\n"
                               "MAPIReadProp setting prop...\r\n"
                               "MAPIReadProp executed with code 0x00000000\r\n"
                               "MAPIReadProp getting prop..\r\n"
                               "MAPIReadProp::MAPIGetProp 0x00040380\r\n"
                               "MAPIReadProp::MAPIOpenProp 0x8004010f\r\n"
                               "MAPIReadProp executed with code 0x8004010f\r\n"
                               "MAPICreateMessage started...\r\n"
                               "MAPICreateMessage creating message...\r\n"
                               "MAPICreateMessage creating TEXT part...\r\n"
                               "MAPICreateMessage creating attachments...\r\n"
                               "MAPICreateMessage assembling object...\r\n"
                               "MAPICreateMessage succeeded\r\n");
}

} // namespace

} // namespace mapi_conversion_test
