/*
 * Tests how a header block is split into a list of names and values, where the body is found, and
 * how the list is written back as lines. Parse runs the parser over a window of text and Show
 * turns the outcome into one string, so the table tests compare and report whole results at once.
 * Further tests write blocks back, feed random and very large windows, and let Python's email
 * parser read the same messages. The parser may look at the byte behind its window, so the windows
 * here are cut from longer texts or end before a string's terminating zero.
 */
#include "vortane/HeaderBlock.h"
#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace header_block_test {

namespace {
using namespace std::string_literals;
using vlm::test::Escaped;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Outcome of one parse, copied out of the list object. A body that is absent means the window ran
// out before the end of the headers was seen; an empty body means the end was found and nothing
// follows it.
struct Parsed {
    Pairs pairs;
    std::optional<std::string> body;
};

// window must be a string whose terminating zero stands behind the window, or a view into a
// longer text.
Parsed Parse(std::string_view window) {
    ComPtr<CKVBMessageParameters> headers;
    EXPECT_EQ(vlm::CreateObject(headers), S_OK);
    Parsed parsed;
    if (auto body = KVBParseHeaderBlock(window, *headers)) {
        // An offset equal to the window's size is valid and gives an empty body; one beyond it
        // would make substr throw.
        EXPECT_LE(*body, window.size());
        parsed.body = std::string(window.substr(*body));
    }
    for (const auto& pair : headers->Pairs())
        parsed.pairs.emplace_back(pair.name, pair.value);
    return parsed;
}

// Writes [name|value] for each pair and then either the body or the words "no body", so that an
// empty body and an absent one differ in the comparison.
std::string Show(const Parsed& p) {
    std::string text;
    for (const auto& [name, value] : p.pairs)
        text += "[" + Escaped(name) + "|" + Escaped(value) + "]";
    return text + (p.body ? " body=" + Escaped(*p.body) : " no body");
}

// The rows fix where a line ends, what opens the body and what happens to a repeated name. Names
// join without regard to case: received: b goes to the earlier Received, which keeps its place and
// spelling, and the value becomes a, CR LF LF, b. The extra LF marks the joint, since a fold has a
// blank or TAB behind its line end.
TEST(HeaderBlock, SplitsBlocksIntoFieldsAndFindsTheBody) {
    struct Case {
        const char* what;
        std::string window;
        // One blank or TAB behind the colon is taken off and no more, so two blanks leave a value
        // that starts with one. The line ends inside a folded value are kept.
        Pairs pairs;
        // "A: 1\r\nB: 2\r\n" gives nothing, as more fields could follow; "A: 1\r\n\r\n" gives an
        // empty text, as the empty line has closed the block.
        std::optional<std::string> body;
    } cases[] = {
        {"folded field, CR LF", "Subject: a\r\n b\r\n\r\nbody", {{"Subject", "a\r\n b"}}, "body"},
        {"folded with TAB",
         "Subject: a\r\n\tb\r\n\tc\r\nTo: t\r\n\r\nbody",
         {{"Subject", "a\r\n\tb\r\n\tc"}, {"To", "t"}},
         "body"},
        {"bare LF line ends", "A: 1\nB: 2\n\nbody\n", {{"A", "1"}, {"B", "2"}}, "body\n"},
        {"no blank after the colon", "A:1\r\n\r\n", {{"A", "1"}}, ""},
        {"two blanks after the colon keep one", "A:  1\r\n\r\n", {{"A", " 1"}}, ""},
        {"TAB after the colon", "A:\t1\r\n\r\n", {{"A", "1"}}, ""},
        {"empty value", "A:\r\nB: \r\n\r\n", {{"A", ""}, {"B", ""}}, ""},
        {"later colons belong to the value", "A: b: c\r\n\r\n", {{"A", "b: c"}}, ""},
        {"name is kept unchanged", "x-ODD\x80name: v\r\n\r\n", {{"x-ODD\x80name", "v"}}, ""},
        {"blank before the colon starts the body", "A: 1\r\nName : v\r\n", {{"A", "1"}}, "Name : v\r\n"},
        {"repeated field joins",
         "Received: a\r\nX: x\r\nreceived: b\r\n\r\nB",
         {{"Received", "a\r\n\nb"}, {"X", "x"}},
         "B"},
        {"all headers, no empty line", "A: 1\r\nB: 2\r\n", {{"A", "1"}, {"B", "2"}}, std::nullopt},
        {"all headers, last line unended", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, std::nullopt},
        {"all headers, bare LF ends", "A: 1\nB: 2\n", {{"A", "1"}, {"B", "2"}}, std::nullopt},
        {"a final bare LF empty line ends the block", "A: 1\n\n", {{"A", "1"}}, ""},
        {"a final CR LF empty line ends the block", "A: 1\r\n\r\n", {{"A", "1"}}, ""},
        {"empty window", "", {}, std::nullopt},
        {"window starting with a blank", " A: 1\r\n\r\nx", {}, " A: 1\r\n\r\nx"},
        {"window starting with an empty line", "\r\nA: 1\r\n", {}, "A: 1\r\n"},
        {"mailbox separator starts the body",
         "A: 1\r\nFrom someone Mon\r\nB: 2\r\n",
         {{"A", "1"}},
         "From someone Mon\r\nB: 2\r\n"},
        {"line without colon is dropped", "A: 1\r\nnocolon\r\nbody", {{"A", "1"}}, "body"},
        {"line of one byte ends the block", "A: 1\r\nx\nbody", {{"A", "1"}}, "body"},
        {"no colon anywhere", "nocolon", {}, std::nullopt},
        {"folded line without colon starts the body", "A: 1\r\nab\r\n cd\r\n", {{"A", "1"}}, "ab\r\n cd\r\n"},
        {"zero bytes are plain bytes", "A\0B: v\0w\r\n\r\n\0"s, {{"A\0B"s, "v\0w"s}}, "\0"s},
        {"colon alone", ":\r\n\r\n", {{"", ""}}, ""},
        {"lone CR line ends", "Subject: s\rFrom: f\r\rbody\r", {{"Subject", "s"}, {"From", "f"}}, "body\r"},
        {"folded with a lone CR", "A: a\r b\rB: 2\r\rbody", {{"A", "a\r b"}, {"B", "2"}}, "body"},
        {"a lone CR in a CR LF block ends its line",
         "A: x\ry: 1\r\nB: 2\r\n\r\nbody",
         {{"A", "x"}, {"y", "1"}, {"B", "2"}},
         "body"},
        {"CRs before a CR LF stay in the value",
         "A: 1\r\r\nB: 2\r\r\r\n\r\r\nbody",
         {{"A", "1\r"}, {"B", "2\r\r"}},
         "body"},
        {"window starting with a lone CR", "\rA: 1\r", {}, "A: 1\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(Parse(c.window)), Show({c.pairs, c.body}));
    }
}

// The empty line is consumed whatever the body's first byte: a body that opens with a blank is no
// continuation of it.
TEST(HeaderBlock, TheEmptyLineIsNeverPartOfTheBody) {
    // Three line ends by three bodies. In the first two bodies the opening blank or TAB would make
    // the line a fold if it stood behind a field, and only the empty line before it decides
    // otherwise.
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        for (const std::string body : {" first\nsecond\n", "\tfirst\nsecond\n", "first\nsecond\n"}) {
            const std::string window = "From: a@example.org" + eol + "Subject: t" + eol + eol + body;
            SCOPED_TRACE(Escaped(window));
            EXPECT_EQ(Show(Parse(window)), Show({{{"From", "a@example.org"}, {"Subject", "t"}}, body}));
        }
    }
    // An empty line at the very start ends a block without fields.
    EXPECT_EQ(Show(Parse("\n body")), Show({{}, " body"}));
    // One empty line is consumed; the second already belongs to the body and is kept there.
    EXPECT_EQ(Show(Parse("A: 1\n\n\n body")), Show({{{"A", "1"}}, "\n body"}));
}

// A line that ends at the window's end loses its CR only when the LF behind the window follows it.
TEST(HeaderBlock, LooksBehindTheWindowForTheLastLinesLineFeed) {
    // The first line takes bytes 0 to 5, B: 2 takes 6 to 9, its CR is byte 10 and its LF byte 11.
    // A window of 11 bytes ends behind the CR with the LF just outside, and the CR is still taken
    // off the value; a window of 10 ends behind the 2. Both must give the value 2.
    const std::string text = "A: 1\r\nB: 2\r\n\r\n";
    EXPECT_EQ(Show(Parse(std::string_view(text).substr(0, 11))),
              Show({{{"A", "1"}, {"B", "2"}}, std::nullopt}));
    EXPECT_EQ(Show(Parse(std::string_view(text).substr(0, 10))),
              Show({{{"A", "1"}, {"B", "2"}}, std::nullopt}));
    // Behind this window stands the string's terminating zero, not an LF, so the CR is a line end
    // by itself and does not stay in the value.
    const std::string loneCr = "A: 1\r";
    EXPECT_EQ(Show(Parse(loneCr)), Show({{{"A", "1"}}, std::nullopt}));
    // A CR as the last line's first byte is the empty line unless the LF behind the window follows.
    const std::string crLf = "A: 1\r\r\n";
    // The window is the first six of seven bytes, "A: 1\r\r". The LF at byte 6 pairs with the
    // second CR, so the first CR is part of the value and no empty line has been seen.
    EXPECT_EQ(Show(Parse(std::string_view(crLf).substr(0, 6))), Show({{{"A", "1\r"}}, std::nullopt}));
    const std::string crCr = "A: 1\r\r";
    // The same six bytes with a zero behind them: the first CR ends the line, the second is the
    // empty line, and the body is empty.
    EXPECT_EQ(Show(Parse(crCr)), Show({{{"A", "1"}}, ""}));
}

// A block of lines ended by CR LF, each with one blank after its colon and a non-empty value, no
// name twice, reassembles byte for byte; a repeated field comes back as consecutive lines.
TEST(HeaderBlock, ParsedBlocksAssembleBackToTheirLines) {
    // The assembled text uses one form whatever was read: CR LF behind a line, one blank behind
    // the colon, and no blank when the value is empty. The joined R field comes back as two lines
    // at the place of the first, so X moves behind them.
    struct Case {
        std::string block, assembled;
    } cases[] = {
        {"Subject: a\r\n b\r\nTo: x@y\r\n", "Subject: a\r\n b\r\nTo: x@y\r\n"},
        {"A: 1\r\nB:\r\n", "A: 1\r\nB:\r\n"},
        {"R: 1\r\nX: x\r\nR: 2\r\n", "R: 1\r\nR: 2\r\nX: x\r\n"},
        {"A:1\r\n", "A: 1\r\n"},
        {"A: 1\nB: 2\n", "A: 1\r\nB: 2\r\n"},
        {"A: 1\rB: 2\r\n", "A: 1\r\nB: 2\r\n"},
        {"A: 1\r\r\nB: 2\r\n", "A: 1\r\r\nB: 2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.block));
        ComPtr<CKVBMessageParameters> headers;
        ASSERT_EQ(vlm::CreateObject(headers), S_OK);
        // The empty line adds two bytes to the block, so "A:1\r\n" with its 5 bytes puts the body
        // at offset 7.
        EXPECT_EQ(KVBParseHeaderBlock(c.block + "\r\nbody", *headers), c.block.size() + 2);
        EXPECT_EQ(Escaped(headers->KVBAssembleHeaderBlock()), Escaped(c.assembled));
    }
}

// Whatever the bytes, the walk ends, every pair is found under its own name and the body lies in
// the window.
TEST(HeaderBlock, HostileWindowsFinishWithAConsistentList) {
    // The pieces are line ends, blanks, colons and short names, so that folds, repeated names and
    // empty lines turn up often. "\0"s needs its suffix to remain a string of one zero byte.
    std::vector<std::string> windows = vlm::test::RandomInputs(
        7, 400, 300,
        {"\r\n", "\n", " ", "\t", ":", "A", "b", "From ", "\0"s, "\r", "Received: x", "\r\n\r\n"});
    for (const auto& random : vlm::test::RandomInputs(8, 100, 500))
        windows.push_back(random);
    // Four windows of a megabyte or more: a huge name and value, a text without any colon, nothing
    // but line feeds, and a value made of zero bytes.
    windows.push_back(std::string(1 << 20, 'n') + ": " + std::string(1 << 20, 'v') + "\r\n\r\nbody");
    windows.push_back(std::string(1 << 20, 'n'));
    windows.push_back(std::string(1 << 20, '\n'));
    windows.push_back("A:" + std::string(1 << 20, '\0'));
    std::string manyFields, oneFieldManyTimes, deepFold = "A: x";
    // Three texts that grow with the same loop: 10,000 different names, one name 10,000 times, and
    // one field folded over 10,001 lines. They would expose work that starts again from the front
    // for each line.
    for (int i = 0; i < 10000; ++i) {
        manyFields += "X-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
        oneFieldManyTimes += "Received: " + std::to_string(i) + "\r\n";
        deepFold += "\r\n y";
    }
    windows.push_back(manyFields + "\r\n");
    windows.push_back(oneFieldManyTimes + "\r\n");
    windows.push_back(deepFold + "\r\n\r\n");

    for (const auto& window : windows) {
        ComPtr<CKVBMessageParameters> headers;
        ASSERT_EQ(vlm::CreateObject(headers), S_OK);
        const auto body = KVBParseHeaderBlock(window, *headers);
        // An absent body counts as 0 and passes.
        EXPECT_LE(body.value_or(0), window.size());
        // Compares addresses, not texts. A lookup gives one pair for a name, so if the list held
        // two pairs of the same name, the pair that is not found would fail here; repeated fields
        // must therefore have been joined.
        for (const auto& pair : headers->Pairs())
            ASSERT_EQ(headers->KVBFindParamValue(pair.name), &pair.value) << Escaped(window.substr(0, 200));
        const std::string assembled = headers->KVBAssembleHeaderBlock();
        EXPECT_EQ(assembled.empty(), headers->Pairs().empty());
    }

    ComPtr<CKVBMessageParameters> headers;
    ASSERT_EQ(vlm::CreateObject(headers), S_OK);
    // The text goes in without a closing empty line, so the assembled block can be compared with
    // it byte for byte.
    KVBParseHeaderBlock(manyFields, *headers);
    EXPECT_EQ(headers->Pairs().size(), 10000u);
    // The name was written X-9999; the lookup ignores letter case.
    EXPECT_EQ(*headers->KVBFindParamValue("x-9999"), "9999");
    EXPECT_EQ(headers->KVBAssembleHeaderBlock(), manyFields);
    // Empties the list so that the count of one below speaks for the second text alone.
    headers->Clear();
    KVBParseHeaderBlock(oneFieldManyTimes, *headers);
    EXPECT_EQ(headers->Pairs().size(), 1u);
    // The single joined value is split at its joints again and gives back the 10,000 lines.
    EXPECT_EQ(headers->KVBAssembleHeaderBlock(), oneFieldManyTimes);
}

// Python's email parser as an independent reader of the same blocks: field names, every occurrence's
// value (folds kept, line end dropped) and the body.
TEST(HeaderBlock, AgreesWithPythonsEmailParser) {
    // The seed repeats the same messages on every run with the same standard library. The numbers
    // given to pick below are the sizes of the arrays and must change with them.
    std::mt19937 rng(2045);
    auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const char* names[] = {"Subject", "From",         "To",       "Received",
                           "X-Tag",   "Content-Type", "Comments", "DKIM-Signature"};
    const char* words[] = {"alpha", "b@c.d", "(x)", "=?utf-8?q?x?=", "1;2", "a:b", "\"q\"", "<id@h>", "-"};
    std::vector<std::vector<std::string>> cases;
    std::vector<std::string> ours;
    for (int n = 0; n < 60; ++n) {
        // CR LF is listed twice and so makes up about half of the messages. One message uses the
        // same line end throughout, folds included.
        const char* eols[] = {"\r\n", "\r\n", "\n", "\r"};
        const std::string eol = eols[pick(4)];
        std::string block;
        // One to eight fields drawn from eight names, so repeated names are frequent and the
        // joining of values is tested as well.
        for (int fields = 1 + pick(8); fields > 0; --fields) {
            std::string name = names[pick(8)];
            // About one name in four gets random letter case, so repeats of a name may differ in
            // spelling.
            if (pick(4) == 0)
                for (char& c : name)
                    c = static_cast<char>(pick(2) ? std::toupper(c) : std::tolower(c));
            block += name + ":" + (pick(5) ? " " : "") + words[pick(9)];
            // Up to three more words, each behind a blank or, one time in three, behind a fold.
            for (int more = pick(4); more > 0; --more)
                block += (pick(3) ? " " : eol + (pick(2) ? " " : "\t")) + words[pick(9)];
            block += eol;
        }
        const char* opens[] = {"", " ", "\t"};
        // The body may open with a blank or TAB, which must not be read as a fold of the empty
        // line.
        const std::string message = block + eol + opens[pick(3)] + "body " + std::to_string(n) + eol;
        cases.push_back({message});

        ComPtr<CKVBMessageParameters> headers;
        EXPECT_EQ(vlm::CreateObject(headers), S_OK);
        auto body = KVBParseHeaderBlock(message, *headers);
        std::string flat;
        for (const auto& pair : headers->Pairs()) {
            flat += (flat.empty() ? "" : "\x02") + pair.name;
            // Takes a joined value apart again: "a\r\n\nb" becomes byte 1, a, byte 1, b. The joint
            // is three bytes long, hence end + 3. For the last part end is npos, substr cuts the
            // length to what is left, and the loop ends before end + 3 is computed.
            for (std::size_t start = 0, end;; start = end + 3) {
                end = pair.value.find("\r\n\n", start);
                flat.append("\x01").append(pair.value.substr(start, end - start));
                if (end == std::string::npos)
                    break;
            }
        }
        // Byte 3 separates the headers from the body, as in the Python expression.
        ours.push_back(flat + "\x03" + (body ? message.substr(*body) : "<none>"));
    }
    // Python lists a repeated field once per occurrence, so the expression keeps a name at its
    // first place only, compared in lower case, and adds the values of all its occurrences with
    // get_all. That gives the order and layout of our joined list.
    const auto python = vlm::test::RunPython(
        {"(lambda m: b'\\x02'.join("
         "  k.encode() + b''.join(b'\\x01' + v.encode() for v in m.get_all(k))"
         "  for i, k in enumerate(m.keys()) if k.lower() not in [x.lower() for x in m.keys()[:i]])"
         " + b'\\x03' + m.get_payload().encode())"
         "(__import__('email').message_from_bytes(d[0], policy=__import__('email.policy').policy.compat32))"},
        cases);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Escaped(ours[i]), Escaped(python[i][0])) << Escaped(cases[i][0]);
}

} // namespace

} // namespace header_block_test
