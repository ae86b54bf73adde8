// The modifiers in running rules: velmora run over messages that Python's email package writes. Each
// rule rewrites the message with modifiers, then a Block Parser copies the whole message into a
// variable and a Debug Alert writes it to the log; Python parses that message and checks that it
// differs from the one it wrote by exactly the changes the rule made.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "engine/DebugActor.h"
#include "iterators/AttachModifier.h"
#include "iterators/BlockModifier.h"
#include "iterators/LineModifier.h"
#include "iterators/RegexpModifier.h"
#include "iterators/SimpleModifier.h"
#include "iterators/SourceModifier.h"
#include "iterators/tests/PythonTrees.h"
#include "parsers/BlockParser.h"
#include "parsers/LineParser.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace modifier_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

BODY = 'Hello Ann,\nCard: 1234 5678\nOrder number: 42\n-- \nShop Team\n'

def base(subject):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = 'Shop <shop@example.com>'
    m['To'] = 'Ann <ann@example.org>'
    m['X-Ticket'] = 'ABC-123'
    return m

def write(name, m, pol=policy.SMTP):
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=pol))

m = base('Order 7 shipped'); m.set_content(BODY); write('single', m)
m = base('Order 7 shipped'); m.set_content(BODY); write('lf', m, policy.default)
m = base('Order 7 f\u00fcr Ann \u2713'); m.set_content(BODY); write('encoded', m)
m = base('Order 7 shipped'); m.set_content(BODY)
m.add_attachment(b'\x00\x01binary Card: 1234', maintype='application', subtype='octet-stream',
                 filename='card.bin')
write('mixed', m)
m = base('Order 7 shipped'); m.set_content(BODY)
m.add_alternative('<p>Card: 1234 5678</p>\n', subtype='html')
write('alternative', m)
m = base('Order 7 shipped'); m['X-Ext'] = '.bin'; m.set_content(BODY)
m.add_attachment(b'\x00\x01', maintype='application', subtype='octet-stream', filename='card.bin')
m.add_attachment('Thanks\n', filename='note.txt')
write('twofiles', m)
m = base('Order 7 shipped'); del m['Subject']; m.set_content(BODY); write('nosubject', m)
)PY";

// Compares the message a rule gave back (argv[2], as the log wrote it) with the one Python wrote
// (argv[1]) after applying the expected changes (argv[3], a Python expression naming a function of the
// original's subject, header X-Ticket and text part). Prints what differs, nothing when all agrees.
const char* const kCompare = R"PY(
import sys
from email import policy
from email.parser import BytesParser

def parse(data):
    return BytesParser(policy=policy.default).parsebytes(data)

def norm(text):
    return text.replace('\r\n', '\n')

def view(m):
    parts = []
    for part in m.walk():
        headers = [(k.lower(), norm(str(v))) for k, v in part.items()
                   if k.lower() not in ('content-transfer-encoding',)]
        if part.is_multipart():
            payload = None
        else:
            payload = part.get_content()
            payload = norm(payload) if isinstance(payload, str) else payload
        parts.append((part.get_content_type(), headers, payload))
    return parts

original = parse(open(sys.argv[1], 'rb').read())
got = parse(open(sys.argv[2], 'rb').read())
change = eval(sys.argv[3])
expected = view(original)
want = []
for i, (ctype, headers, payload) in enumerate(expected):
    headers = [(k, change['header'](k, v)) for k, v in headers]
    if ctype == 'text/plain' and i == (1 if original.is_multipart() else 0):
        payload = change['text'](payload)
    want.append((ctype, headers, payload))
have = view(got)
if have != want:
    for w, h in zip(want, have):
        if w != h:
            print('want', w)
            print('have', h)
    if len(want) != len(have):
        print('parts', len(want), len(have))
)PY";

std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text) {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

std::string Modifier(const CLSID& clsid, const std::string& name, LONG flags, LONG source,
                     const std::string& sourceName, const std::string& start, const std::string& end,
                     const std::string& newText) {
    return Component(clsid, Descriptor(name, 512, flags, newText) + "Source=" + std::to_string(source) +
                                "\r\nSourceName='" + sourceName + "'\r\nStartText='" + start +
                                "'\r\nEndText='" + end + "'\r\n");
}

// The whole message into the variable Full, then to the log.
std::string Report() {
    return Component(CLSID_KVBBlockParser,
                     Descriptor("Parser1", 2, 0, "") +
                         "Name='Full'\r\nSource=12\r\nSourceName=''\r\nStringEnd=''\r\n") +
           Component(CLSID_KVBDebugActor, Descriptor("Alert1", 8, 17, "<%Full%>"));
}

constexpr LONG kReplace = 2 << 12;

class ModifierRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
        std::ofstream(home.Path() + "/compare.py") << kCompare;
    }

    // Runs one rule of items over the message; answers the messages the alert logged, unescaped.
    std::vector<std::string> Run(const std::string& items, const std::string& message,
                                 vlm::testing::Outcome& run) {
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
            << RuleSetText(ProcessingRuleText(1, "Rewrite", items));
        std::remove((home.Path() + "/logs/velmora.log").c_str());
        run = vlm::testing::Velmora(
            home, {"run", home.Path() + "/rules.txt", home.Path() + "/" + message + ".eml"});
        std::vector<std::string> logged;
        for (const PlainLogLine& line :
             PlainLogLines(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log")))
            if (line.source == "Alert1")
                logged.push_back(Unescape(line.text));
        return logged;
    }

    // What compare.py finds between the message Python wrote and the one given back.
    std::string Differences(const std::string& message, const std::string& back, const std::string& change) {
        const std::string path = home.Path() + "/back.eml";
        std::ofstream(path, std::ios::binary) << back;
        const std::string out = home.Path() + "/compare.out";
        const std::string command = "python3 " + home.Path() + "/compare.py " + home.Path() + "/" + message +
                                    ".eml " + path + " \"" + change + "\" > " + out + " 2>&1";
        const int status = std::system(command.c_str());
        return (status == 0 ? "" : "status " + std::to_string(status) + "\n") + vlm::testing::ReadFile(out);
    }

    // Runs items over message: the alert must log one message, which differs from the one Python wrote by
    // change alone.
    void ExpectOnlyChange(const std::string& items, const std::string& message, const std::string& change) {
        vlm::testing::Outcome run;
        const std::vector<std::string> logged = Run(items, message, run);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(logged.size(), 1u) << run.out;
        EXPECT_EQ(Differences(message, logged[0], change), "") << logged[0];
    }

    static std::string Unescape(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                out += text[i];
                continue;
            }
            const char c = text[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c == '0' ? '\0' : c;
        }
        return out;
    }

    vlm::testing::TempHome home;
};

TEST_F(ModifierRun, RulesChangeExactlyTheFieldsTheirModifiersName) {
    // Subject "Order 7 ..." -> "Order 8 ...", X-Ticket ABC-123 -> ABC-***, the body's card number masked
    // (field 5) and the order number set through the full message (field 8).
    const std::string items =
        Modifier(CLSID_KVBLineModifier, "Mod1", 0x1 | 0x10000 | kReplace, 0, "", "Order ", " ", "8") +
        Modifier(CLSID_KVBLineModifier, "Mod2", 0x1 | kReplace, 6, "X-Ticket", "-", "", "***") +
        Modifier(CLSID_KVBLineModifier, "Mod3", 0x1 | kReplace, 1, "", "Card: ", "", "xxxx") +
        Modifier(CLSID_KVBLineModifier, "Mod4", 0x2 | kReplace, 12, "", "Order number:", "", " 99") +
        Report();
    const std::string change =
        "{'header': lambda k, v: v.replace('Order 7', 'Order 8') if k == 'subject' else "
        "(v.replace('123', '***') if k == 'x-ticket' else v), "
        "'text': lambda t: t.replace('Card: 1234 5678', 'Card: xxxx').replace('number: 42', 'number: 99')}";
    for (const char* message : {"single", "lf", "encoded", "mixed", "alternative"}) {
        SCOPED_TRACE(message);
        ASSERT_NO_FATAL_FAILURE(ExpectOnlyChange(items, message, change));
    }
}

// The subject in upper case, where only ASCII letters have one, and a header's words capitalised.
TEST_F(ModifierRun, ASimpleModifierTidiesTheSubjectAndAHeader) {
    const std::string items = Modifier(CLSID_KVBSimpleModifier, "Tidy1", 0x400, 0, "", "", "", "") +
                              Modifier(CLSID_KVBSimpleModifier, "Tidy2", 0x110, 6, "X-Ticket", "", "", "") +
                              Report();
    const std::string change =
        "{'header': lambda k, v: ''.join(c.upper() if c.isascii() else c for c in v) if k == 'subject' else "
        "(v.replace('ABC', 'Abc') if k == 'x-ticket' else v), 'text': lambda t: t}";
    for (const char* message : {"single", "lf", "encoded", "mixed", "alternative"}) {
        SCOPED_TRACE(message);
        ASSERT_NO_FATAL_FAILURE(ExpectOnlyChange(items, message, change));
    }
}

// Tidying a field or header the message lacks gives an empty text, which is not written as an empty field.
TEST_F(ModifierRun, ASimpleModifierAddsNoFieldTheMessageLacks) {
    const std::string items = Modifier(CLSID_KVBSimpleModifier, "Tidy1", 0x400, 0, "", "", "", "") +
                              Modifier(CLSID_KVBSimpleModifier, "Tidy2", 0x80, 6, "X-Missing", "", "", "") +
                              Report();
    const std::string same = "{'header': lambda k, v: v, 'text': lambda t: t}";
    for (const char* message : {"nosubject", "mixed"}) {
        SCOPED_TRACE(message);
        ASSERT_NO_FATAL_FAILURE(ExpectOnlyChange(items, message,
                                                 std::string(message) == "mixed"
                                                     ? "{'header': lambda k, v: v.upper() if k == 'subject' "
                                                       "else v, 'text': lambda t: t}"
                                                     : same));
    }
}

TEST_F(ModifierRun, ABlockModifierDropsTheSignature) {
    // From the "-- " line up to the next boundary or the end of the text. Before a boundary the last
    // line end belongs to the boundary, so the part's text then ends without one.
    const std::string items = Modifier(CLSID_KVBBlockModifier, "Mod1", 0x1 | 0x40 | 0x80 | 0x20000 | 0x200000,
                                       1, "", "-- ", "--=", "") +
                              Report();
    const std::string singleChange =
        "{'header': lambda k, v: v, 'text': lambda t: t.replace('-- \\nShop Team\\n', '')}";
    const std::string partChange =
        "{'header': lambda k, v: v, 'text': lambda t: t.replace('\\n-- \\nShop Team\\n', '')}";
    for (const auto& [message, change] :
         {std::pair{"single", singleChange}, std::pair{"lf", singleChange}, std::pair{"mixed", partChange},
          std::pair{"alternative", partChange}}) {
        SCOPED_TRACE(message);
        ASSERT_NO_FATAL_FAILURE(ExpectOnlyChange(items, message, change));
    }
}

// A header the message lacks is an empty text, in which a block from the beginning to the end takes the
// new text: replaced or inserted, it adds the field; an empty new text adds nothing.
TEST_F(ModifierRun, ABlockModifierAddsAHeaderTheMessageLacks) {
    constexpr LONG kInsertBefore = 1 << 12;
    const struct {
        const char* what;
        LONG flags;
        const char* newText;
        const char* field; // nullptr: no X-Checked field
    } cases[] = {
        {"replace", kReplace, "yes", "X-Checked: yes\r\n"},
        {"insert", kInsertBefore, "yes", "X-Checked: yes\r\n"},
        {"an empty new text", kReplace, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vlm::testing::Outcome run;
        const std::vector<std::string> logged = Run(
            Modifier(CLSID_KVBBlockModifier, "Mod1", c.flags, 6, "X-Checked", "", "", c.newText) + Report(),
            "single", run);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(logged.size(), 1u) << run.out;
        const std::string headers = logged[0].substr(0, logged[0].find("\r\n\r\n") + 2);
        if (c.field) {
            EXPECT_NE(headers.find(std::string("\r\n") + c.field), std::string::npos) << headers;
            EXPECT_EQ(headers.find("X-Checked"), headers.rfind("X-Checked")) << headers;
        } else {
            EXPECT_EQ(headers.find("X-Checked"), std::string::npos) << headers;
        }
    }
}

TEST_F(ModifierRun, RegularExpressionModifiersRewriteAroundTheirGroups) {
    // The card number masked but its last four digits (field 5; the new texts are EndText's lines), every
    // digit of the subject deleted with the blank after it and a dot put after each digit of X-Ticket
    // (ProcessAll).
    constexpr LONG kDelete = 0;
    constexpr LONG kReplaceGroups = 2;
    constexpr LONG kInsertAfter = 3;
    constexpr LONG kProcessAll = 0x10;
    const std::string items =
        Modifier(CLSID_KVBRegexpModifier, "Rx1", kReplaceGroups, 1, "", "", "****",
                 "Card: ([0-9]{4}) [0-9]{4}") +
        Modifier(CLSID_KVBRegexpModifier, "Rx2", kDelete | kProcessAll, 0, "", "", "", "([0-9] )") +
        Modifier(CLSID_KVBRegexpModifier, "Rx3", kInsertAfter | kProcessAll, 6, "X-Ticket", "", ".",
                 "([0-9])") +
        Report();
    const std::string change =
        "{'header': lambda k, v: v.replace('Order 7 ', 'Order ') if k == 'subject' else "
        "(v.replace('123', '1.2.3.') if k == 'x-ticket' else v), "
        "'text': lambda t: t.replace('Card: 1234 5678', 'Card: **** 5678')}";
    for (const char* message : {"single", "lf", "encoded", "mixed", "alternative"}) {
        SCOPED_TRACE(message);
        ASSERT_NO_FATAL_FAILURE(ExpectOnlyChange(items, message, change));
    }
}

TEST_F(ModifierRun, ModifiersThatFindNothingLeaveTheMessageAlone) {
    const std::string items =
        Modifier(CLSID_KVBBlockModifier, "Mod1", 0x1 | 0x10000 | kReplace, 12, "", "NO SUCH MARKER", "x",
                 "X") +
        Modifier(CLSID_KVBLineModifier, "Mod2", 0x1 | kReplace, 6, "X-Missing", "=", "", "X") +
        Modifier(CLSID_KVBLineModifier, "Mod3", kReplace, 7, "Undeclared var", "", "", "X") +
        Modifier(CLSID_KVBLineModifier, "Mod4", kReplace, 9, "", "", "", "X") + Report();
    const std::string same = "{'header': lambda k, v: v, 'text': lambda t: t}";
    for (const char* message : {"single", "mixed"}) {
        SCOPED_TRACE(message);
        ASSERT_NO_FATAL_FAILURE(ExpectOnlyChange(items, message, same));
    }
}

TEST_F(ModifierRun, ASenderNameChangeAlsoWritesItsOwnHeaderPair) {
    const std::string items =
        Modifier(CLSID_KVBLineModifier, "Mod1", 0x2 | 0x40 | kReplace, 3, "", "Shop", "", "Store") + Report();
    vlm::testing::Outcome run;
    const std::vector<std::string> logged = Run(items, "single", run);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(logged.size(), 1u) << run.out;
    const std::string headers = logged[0].substr(0, logged[0].find("\r\n\r\n") + 2);
    EXPECT_NE(headers.find("\r\nSenderName: Store\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nFrom: \"Store\" <shop@example.com>\r\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("SenderEmail"), std::string::npos) << headers;
}

TEST_F(ModifierRun, LaterComponentsSeeTheRebuiltMessage) {
    // The attachment goes, then an html part is added to the message the first modifier left; the
    // Block Parser after them copies the message both made.
    std::ofstream(home.Path() + "/trees.py") << vlm::test::kPythonTrees;
    const std::string mimeType = "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                                 "MimeType='text/html'\r\n}\r\n";
    std::string partsModifier = Modifier(CLSID_KVBSourceModifier, "Mod2", 0, 0, "", "", "", "<p>Shipped</p>");
    partsModifier.insert(partsModifier.find("}\r\nSource="), mimeType);
    const std::string items =
        Modifier(CLSID_KVBAttachModifier, "Mod1", 0, 0, "", "", "", "") + partsModifier + Report();
    vlm::testing::Outcome run;
    const std::vector<std::string> logged = Run(items, "mixed", run);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(logged.size(), 1u) << run.out;
    std::ofstream(home.Path() + "/back.eml", std::ios::binary) << logged[0];
    const std::string out = home.Path() + "/trees.out";
    ASSERT_EQ(
        std::system(("python3 " + home.Path() + "/trees.py " + home.Path() + "/back.eml > " + out).c_str()),
        0);
    EXPECT_EQ(vlm::testing::ReadFile(out),
              "multipart/mixed\n"
              "  text/plain b'Hello Ann,\\nCard: 1234 5678\\nOrder number: 42\\n-- \\nShop Team\\n'\n"
              "  text/html cte=quoted-printable b'<p>Shipped</p>'\n"
              "=====\n")
        << logged[0];
}

TEST_F(ModifierRun, AnAttachmentMaskTakesItsVariablesValue) {
    // The mask "*<%Ext%>" with Ext read from X-Ext (".bin"): only card.bin goes. Were Ext left undeclared
    // the mask would be "*" and take note.txt too.
    std::ofstream(home.Path() + "/trees.py") << vlm::test::kPythonTrees;
    const std::string mask = "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                             "CustomMask='*<%Ext%>'\r\n}\r\n";
    std::string attachModifier = Modifier(CLSID_KVBAttachModifier, "Mod1", 1, 0, "", "", "", "");
    attachModifier.insert(attachModifier.find("}\r\nSource="), mask);
    const std::string items =
        Component(CLSID_KVBLineParser,
                  Descriptor("Ext1", 2, 0x40 | 0x400000, "") +
                      "Name='Ext'\r\nSource=6\r\nSourceName='X-Ext'\r\nStringEnd=''\r\n") +
        attachModifier + Report();
    vlm::testing::Outcome run;
    const std::vector<std::string> logged = Run(items, "twofiles", run);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(logged.size(), 1u) << run.out;
    std::ofstream(home.Path() + "/back.eml", std::ios::binary) << logged[0];
    const std::string out = home.Path() + "/trees.out";
    ASSERT_EQ(
        std::system(("python3 " + home.Path() + "/trees.py " + home.Path() + "/back.eml > " + out).c_str()),
        0);
    EXPECT_EQ(vlm::testing::ReadFile(out),
              "multipart/mixed\n"
              "  text/plain b'Hello Ann,\\nCard: 1234 5678\\nOrder number: 42\\n-- \\nShop Team\\n'\n"
              "  text/plain name=note.txt b'Thanks\\n'\n"
              "=====\n")
        << logged[0];
}

} // namespace

} // namespace modifier_run_test
