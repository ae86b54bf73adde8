// Messages written by Python's email package, changed through the message object and read back by
// Python: exactly the changes made arrive, and nothing else changes.
#include "engine/tests/MessageTestSupport.h"
#include "platform/testing/TextLines.h"
#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace message_interop_test {

namespace {

using vlm::test::Escaped;
using vlm::test::Put;
using vlm::test::PutHeader;
using vlm::test::Read;

// Python source run for every case: d[1] names a fixture or holds a message.
const char* const kPython = R"PY(
import email, email.policy
from email.message import EmailMessage

def fixture(name):
    m = EmailMessage()
    m['Received'] = 'from relay.example.net by mx.example.org; Mon, 02 Mar 2026 09:00:00 +0000'
    m['Received'] = 'from client.example.com by relay.example.net; Mon, 02 Mar 2026 08:59:58 +0000'
    m['Date'] = 'Mon, 02 Mar 2026 09:00:00 +0000'
    m['Message-ID'] = '<fixture-1@example.org>'
    if name == 'encoded':
        m['From'] = 'J\u00f6rg M\u00fcller <joerg@example.de>'
        m['To'] = 'Zo\u00eb \u00c5ngstr\u00f6m <zoe@example.org>, \u00c5sa <asa@example.se>'
        m['Subject'] = 'Gr\u00fc\u00dfe aus K\u00f6ln \u2013 Q1'
        m.set_content('Sch\u00f6ne Gr\u00fc\u00dfe.\n')
    else:
        m['From'] = 'Alice Example <alice@example.org>'
        m['To'] = 'Bob <bob@example.net>, "Carol, C." <carol@example.com>, dave@example.com'
        m['Cc'] = 'Erin <erin@example.org>'
        m['Subject'] = 'Quarterly report'
        m.set_content('Numbers are up.\n')
        if name == 'alternative':
            m.add_alternative('<p>Numbers are <b>up</b>.</p>\n', subtype='html')
        elif name == 'mixed':
            m.add_attachment(bytes(range(256)), maintype='application', subtype='octet-stream',
                             filename='table.bin')
    if m.is_multipart():
        m.set_boundary('=_fixture_boundary')
    m['X-Mailer'] = 'fixture'
    return m.as_bytes(policy=email.policy.SMTP)

ADDRESS_FIELDS = {'from', 'to', 'cc', 'bcc', 'reply-to', 'sender'}

def parsed(data):
    return email.message_from_bytes(data, policy=email.policy.default)

# One line per field in order: its name and its decoded value; mailboxes as name TAB address, joined
# by ' | '.
def heads(data):
    lines = []
    for name, value in parsed(data).items():
        name = name.lower()
        if name in ADDRESS_FIELDS:
            value = ' | '.join(f'{a.display_name}\t{a.addr_spec}' for a in value.addresses)
        else:
            value = ' '.join(str(value).split())
        lines.append(f'{name}: {value}\n')
    return ''.join(lines).encode()

def bodies(data):
    return ''.join(f'{p.get_content_type()} {(p.get_payload(decode=True) or b"").hex()}\n'
                   for p in parsed(data).walk() if not p.is_multipart()).encode()

def defects(data):
    m = parsed(data)
    found = [type(d).__name__ for part in m.walk() for d in part.defects]
    found += [type(d).__name__ for _, value in m.items() for d in value.defects]
    return ' '.join(found).encode()
)PY";

// Makes a single expression out of the source in d[0] and a call into it. Definitions cannot stand
// in an expression, so exec runs them into the empty dictionary g, eval then evaluates the call
// with g as its globals and d as a local, and [1] picks that result from the pair. The argument
// must bring its own Python quotes, as in "'heads(d[1])'".
std::string PythonCall(const std::string& expression) {
    return "(lambda g: (exec(d[0].decode(), g), eval(" + expression + ", g, {'d': d}))[1])({})";
}

using vlm::testing::Lines;

// Empty pieces are kept, so n separators give n + 1 pieces and an empty text gives one empty
// piece; callers may rely on there being a first. The separator must not be empty, or the search
// would never move on.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos;
         start = at + separator.size())
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// The text has to contain an empty line; a missing one is not handled here.
std::string BodyOf(const std::string& text) {
    return text.substr(text.find("\r\n\r\n") + 4);
}

// The change a scenario makes through the message and what it makes of Python's field lines.
struct Change {
    // The two functions describe one change on both sides, so an edit to one needs the matching
    // edit to the other.
    std::function<void(IKVBMessage*)> apply;
    std::function<void(std::vector<std::string>&)> expect;
};

// Finds the first line of that name. Names are given in lower case, as heads() writes them, and
// the colon and blank are part of the comparison so that a longer name with the same start does
// not match. A missing field is recorded as a failure and returned as end, which the caller must
// check before using it.
std::vector<std::string>::iterator FieldLine(std::vector<std::string>& lines, const std::string& name) {
    auto line = lines.begin();
    // With a position of 0, rfind tries the start of the line and nowhere else.
    while (line != lines.end() && line->rfind(name + ": ", 0) != 0)
        ++line;
    EXPECT_NE(line, lines.end()) << name;
    return line;
}

// A field put through Header: its line changes in place, or a new one comes last.
void ExpectFieldPut(std::vector<std::string>& lines, const std::string& name, const std::string& value) {
    // FieldLine is not used here because a missing field is no failure: the fixture "encoded" has
    // no Cc, so a put one is expected last, while the others have theirs changed where it stands.
    auto line = lines.begin();
    while (line != lines.end() && line->rfind(name + ": ", 0) != 0)
        ++line;
    if (line == lines.end())
        lines.push_back(name + ": " + value);
    else
        *line = name + ": " + value;
}

// The first mailbox of an address field line gets name and address (null keeps what it had).
void ExpectFirstMailbox(std::vector<std::string>& lines, const std::string& field, const char* name,
                        const char* address) {
    auto line = FieldLine(lines, field);
    // FieldLine has already recorded the failure.
    if (line == lines.end())
        return;
    std::vector<std::string> mailboxes = Split(line->substr(field.size() + 2), " | ");
    // heads() writes a TAB into every mailbox, even one without a display name, so there are two
    // pieces to use below.
    std::vector<std::string> first = Split(mailboxes[0], "\t");
    mailboxes[0] = std::string(name ? name : first[0].c_str()) + "\t" + (address ? address : first[1]);
    std::string joined;
    // The test for an empty string can stand for "first mailbox" because that one holds at least
    // its TAB.
    for (const std::string& mailbox : mailboxes)
        joined += (joined.empty() ? "" : " | ") + mailbox;
    *line = field + ": " + joined;
}

// Both puts are needed: the property does not alter the header text, and the header field is what
// Python gets to read.
Change SubjectChange(const std::string& subject) {
    return {[=](IKVBMessage* m) {
                Put(m, &IKVBMessage::put_Subject, subject);
                PutHeader(m, u"Subject", subject);
            },
            [=](std::vector<std::string>& lines) { ExpectFieldPut(lines, "subject", subject); }};
}

// A null name or address is not put at all and must keep its old value. The pointers themselves
// are captured, not the text, so they have to outlive the change; the scenarios pass string
// literals.
Change SenderChange(const char* name, const char* address) {
    return {[=](IKVBMessage* m) {
                if (name)
                    Put(m, &IKVBMessage::put_SenderName, name);
                if (address)
                    Put(m, &IKVBMessage::put_SenderEmail, address);
            },
            [=](std::vector<std::string>& lines) { ExpectFirstMailbox(lines, "from", name, address); }};
}

// The expectation covers the first mailbox of To alone, so in a fixture with several recipients
// the others must come through unchanged.
Change RecipientChange(const char* name, const char* address) {
    return {[=](IKVBMessage* m) {
                if (name)
                    Put(m, &IKVBMessage::put_RecipientName, name);
                if (address)
                    Put(m, &IKVBMessage::put_RecipientEmail, address);
            },
            [=](std::vector<std::string>& lines) { ExpectFirstMailbox(lines, "to", name, address); }};
}

// No fixture has an X-Priority field, so it is added at the end. Where Cc is missing too it comes
// after X-Priority, which is why the expectations follow the order of the puts.
Change HeaderChanges() {
    return {[](IKVBMessage* m) {
                PutHeader(m, u"X-Priority", "1");
                PutHeader(m, u"CC", "Frank <frank@example.org>");
            },
            [](std::vector<std::string>& lines) {
                ExpectFieldPut(lines, "x-priority", "1");
                ExpectFieldPut(lines, "cc", "Frank\tfrank@example.org");
            }};
}

class MessageInterop : public vlm::test::MessageFixture {};

// Python runs twice. The first run builds the fixtures and reports how it reads them; each
// scenario then changes a message and the list of expected field lines side by side; the second
// run reads all the changed messages, and its answers are compared with those lists.
TEST_F(MessageInterop, PythonReadsExactlyTheChangesMadeThroughTheMessage) {
    const std::vector<std::string> fixtures = {"plain", "encoded", "alternative", "mixed"};
    // A null subject or name means that the scenario does not check that property through the
    // message.
    struct Scenario {
        const char* what;
        std::vector<Change> changes;
        const char* subject;
        const char* senderName;
        const char* recipientName;
    };
    // The scenarios keep pointers into this string, so it has to be declared before them and stay
    // unmodified.
    const std::string subject = "Über den Wolken – 5 €";
    const std::vector<Scenario> scenarios = {
        {"nothing", {}, nullptr, nullptr, nullptr},
        {"subject", {SubjectChange(subject)}, subject.c_str(), nullptr, nullptr},
        {"ASCII subject", {SubjectChange("Plain new subject")}, "Plain new subject", nullptr, nullptr},
        {"sender", {SenderChange("Zoë Q. Public", "zoe@example.org")}, nullptr, "Zoë Q. Public", nullptr},
        {"sender address", {SenderChange(nullptr, "alias@example.org")}, nullptr, nullptr, nullptr},
        {"recipient name", {RecipientChange("Robert Roe", nullptr)}, nullptr, nullptr, "Robert Roe"},
        {"recipient", {RecipientChange("Łukasz", "lukasz@example.pl")}, nullptr, nullptr, "Łukasz"},
        {"headers", {HeaderChanges()}, nullptr, nullptr, nullptr},
        {"everything",
         {SubjectChange(subject), SenderChange("Zoë Q. Public", "zoe@example.org"),
          RecipientChange("Robert Roe", "rob@example.net"), HeaderChanges()},
         subject.c_str(),
         "Zoë Q. Public",
         "Robert Roe"},
    };

    std::vector<std::vector<std::string>> cases;
    for (const std::string& name : fixtures)
        cases.push_back({kPython, name});
    // Each result row holds the message, its field lines and its bodies, in that order. The
    // fixture is built anew for each of the three, and they agree because its dates, its
    // Message-ID and the boundary, which shows in the Content-Type line, are fixed.
    const auto generated = vlm::test::RunPython({PythonCall("'fixture(d[1].decode())'"),
                                                 PythonCall("'heads(fixture(d[1].decode()))'"),
                                                 PythonCall("'bodies(fixture(d[1].decode()))'")},
                                                cases);
    ASSERT_EQ(generated.size(), fixtures.size());

    std::vector<std::vector<std::string>> changed;
    std::vector<std::vector<std::string>> expectedHeads;
    std::vector<std::string> labels;
    for (std::size_t f = 0; f < fixtures.size(); ++f) {
        const std::string& original = generated[f][0];
        for (const Scenario& scenario : scenarios) {
            const std::string label = fixtures[f] + " / " + scenario.what;
            SCOPED_TRACE(label);
            // Parsed anew for every scenario, so no change carries over into the next one.
            ComPtr<IKVBMessage> message = Parsed(original);
            ASSERT_TRUE(message);
            std::vector<std::string> heads = Lines(generated[f][1]);
            // A later change works on the result of an earlier one, in the message as in the
            // expected lines.
            for (const Change& change : scenario.changes) {
                change.apply(message.Get());
                change.expect(heads);
            }
            const std::string text =
                vlm::test::ObjectText(message.Get(), &IKVBMessage::get_FullMessageObject);
            EXPECT_EQ(BodyOf(text), BodyOf(original)) << "the body is kept byte for byte";
            // Without changes the header too must be the same byte for byte, which is stricter
            // than Python reading it alike.
            if (scenario.changes.empty()) {
                EXPECT_EQ(text, original);
            }
            // The properties are read after the full message was made, so they must still give the
            // new values then.
            if (scenario.subject) {
                EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_Subject), scenario.subject);
            }
            if (scenario.senderName) {
                EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_SenderName), scenario.senderName);
            }
            if (scenario.recipientName) {
                EXPECT_EQ(Read(message.Get(), &IKVBMessage::get_RecipientName), scenario.recipientName);
            }
            // The three lists grow together and are read by one index below.
            changed.push_back({kPython, text});
            expectedHeads.push_back(heads);
            labels.push_back(label);
        }
    }

    // One run takes all 36 messages, four fixtures with nine scenarios each. Here d[1] is the
    // message itself and stays bytes, unlike the fixture names above, which are decoded.
    const auto read = vlm::test::RunPython(
        {PythonCall("'heads(d[1])'"), PythonCall("'bodies(d[1])'"), PythonCall("'defects(d[1])'")}, changed);
    ASSERT_EQ(read.size(), changed.size());
    for (std::size_t i = 0; i < changed.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        // The scenarios are the inner loop above, so dividing by their number gives the fixture:
        // index 20 with nine scenarios is fixture 2, "alternative".
        const std::size_t fixture = i / scenarios.size();
        // The lines are compared in order, so a field that moved, vanished or appeared twice fails
        // as well as one with a wrong value.
        EXPECT_EQ(Lines(read[i][0]), expectedHeads[i]) << Escaped(changed[i][1]);
        // Content types and decoded contents of all parts must equal those of the fixture,
        // whatever was changed in the header.
        EXPECT_EQ(read[i][1], generated[fixture][2]);
        // The parser must also find no defect in any part or in any field value of the outer
        // header.
        EXPECT_EQ(read[i][2], "") << Escaped(changed[i][1]);
    }
}

} // namespace

} // namespace message_interop_test
