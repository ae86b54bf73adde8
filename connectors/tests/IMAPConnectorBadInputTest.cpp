// Greetings and broken server input: PREAUTH and BYE end the greeting read; an absurd literal
// count, deep nesting, a line without end and malformed lines end the read with an empty tag, so
// the owner's check fails with its own text, and the engine reads the next connection afresh.
#include "IMAPConnectorTestSupport.h"

namespace imap_connector_bad_input_test {

using namespace imaptest;

namespace {

// Each case ends the greeting in its own way, and both the tag and the check's outcome are
// compared. A greeting that is refused still gives a tag. Only CheckGreeting turns it into an
// exception, with the text its caller passed in.
TEST_F(IMAPEngineTest, GreetingsEndTheGreetingRead) {
    struct Case {
        const char* greeting;
        bool preauthenticated;
        bool fails;
    };
    // The second case sends a CAPABILITY line before its greeting and writes the keyword as "ok":
    // the read passes over the first line and matches the second without regard to case.
    const Case cases[] = {
        {"* OK [CAPABILITY IMAP4rev1] ready\r\n", false, false},
        {"* CAPABILITY IMAP4rev1\r\n* ok ready\r\n", false, false},
        {"* PREAUTH [CAPABILITY IMAP4rev1] logged in as bob\r\n", true, false},
        {"* BYE [UNAVAILABLE] too busy\r\n", false, true},
        {"* NO not now\r\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting);
        // No reply follows: a read that went on past the greeting would wait for the time-out.
        Start({Send(c.greeting), "pause:10000"});
        // This is shorter than the 10000 ms pause, so a read that overruns runs into the time-out
        // while the server is still connected. ReadResponse stands outside the try block, so such
        // an exception cannot pass for a refused greeting.
        connector->put_Timeout(3000);
        std::string tag;
        const std::string read = engine.ReadResponse(tag);
        EXPECT_EQ(read, tag);
        // It stays false when CheckGreeting throws, which is what the BYE and NO rows expect in
        // the comparison after the try block.
        bool preauthenticated = false;
        try {
            preauthenticated =
                engine.CheckGreeting(tag, "IMAPConnector::Connect -> Can't get initial response");
            EXPECT_FALSE(c.fails);
        } catch (const vlm::ComError& e) {
            EXPECT_TRUE(c.fails);
            EXPECT_STREQ(e.what(), "IMAPConnector::Connect -> Can't get initial response");
        }
        EXPECT_EQ(preauthenticated, c.preauthenticated);
    }
}

// BYE ends the read of a greeting but not that of a command: here the BYE, the untagged OK and the
// tagged completion are all filed, which makes three lines.
TEST_F(IMAPEngineTest, UntaggedByeDuringACommandIsCollected) {
    Start({Send("* OK ready\r\n"), Reply("* BYE going down\r\n* OK still here\r\n@@ OK done\r\n")});
    Greet();
    const std::string tag = engine.Command("NOOP\r\n");
    EXPECT_NO_THROW(engine.CheckResponse(tag, "noop"));
    EXPECT_EQ(engine.Lines(tag).size(), 3u);
}

TEST_F(IMAPEngineTest, BrokenLinesFailTheCommand) {
    struct Case {
        const char* name;
        std::string answer;
    };
    // Each answer goes on to a valid completion line, so an empty tag proves that the read stopped
    // at the broken line. The count 268435457 is one more than LiteralAtTheLimitIsTaken has
    // accepted.
    const Case cases[] = {
        {"absurd literal count", "* 1 FETCH (BODY[] {99999999999999999999}\r\nabc)\r\n@@ OK done\r\n"},
        {"literal count above the limit", "* 1 FETCH (BODY[] {268435457}\r\nabc)\r\n@@ OK done\r\n"},
        {"literal count with a sign", "* 1 FETCH (BODY[] {-5}\r\nabc)\r\n@@ OK done\r\n"},
        {"literal without a count", "* 1 FETCH (BODY[] {}\r\n)\r\n@@ OK done\r\n"},
        {"10,000 nested parentheses",
         "* 1 FETCH (X " + std::string(10000, '(') + std::string(10000, ')') + ")\r\n@@ OK done\r\n"},
        {"empty line", "\r\n@@ OK done\r\n"},
        {"tag without blank", "*\r\n@@ OK done\r\n"},
        {"blank without keyword", "*  OK\r\n@@ OK done\r\n"},
        {"FETCH without list", "* 1 FETCH UID 5\r\n@@ OK done\r\n"},
        {"FETCH attribute without value", "* 1 FETCH (UID)\r\n@@ OK done\r\n"},
        {"FETCH section on a line end", "* 1 FETCH (BODY[HEAD\r\n@@ OK done\r\n"},
        {"quoted string across lines", "* 1 FETCH (X \"abc\r\n@@ OK done\r\n"},
        {"LIST with a bad delimiter", "* LIST () x \"a\"\r\n@@ OK done\r\n"},
        {"LIST without name", "* LIST () \"/\" \r\n@@ OK done\r\n"},
        {"8-bit byte in a list", "* 1 FETCH (FLAGS (\\Seen \xFF))\r\n@@ OK done\r\n"},
    };
    // A line without end comes in parts: a step's bytes travel as one argument, and arguments are bounded.
    const std::string part(IMAPConnector::kMaxLineBytes / 2, 'x');
    // Four halves make about twice kMaxLineBytes without a line end, so the limit is passed before
    // the parts run out.
    const std::vector<std::string> endless{Reply("* OK " + part), Send(part), Send(part), Send(part)};
    // The loop runs one step past the array; that extra round, with last set, is the endless line,
    // and cases[i] must not be read in it.
    for (std::size_t i = 0; i <= std::size(cases); ++i) {
        const bool last = i == std::size(cases);
        SCOPED_TRACE(last ? "a line without end" : cases[i].name);
        logger->lines.clear();
        std::vector<std::string> steps{Send("* OK ready\r\n")};
        if (last)
            steps.insert(steps.end(), endless.begin(), endless.end());
        else
            steps.push_back(Reply(cases[i].answer));
        steps.push_back("pause:3000");
        // One engine serves all 16 rounds, so bytes or state left over from a broken answer would
        // spoil the next greeting.
        Start(steps);
        Greet();
        const std::string tag = engine.Command("FETCH 1 (ALL)\r\n");
        EXPECT_EQ(tag, "");
        EXPECT_EQ(CheckFailure(tag, "IMAPConnector::LoadMessage -> Can't process UID FETCH response"),
                  "IMAPConnector::LoadMessage -> Can't process UID FETCH response");
        ASSERT_FALSE(logger->lines.empty());
        EXPECT_EQ(logger->lines.back().substr(0, 2), "2 ") << "the broken line is logged as a failure";
        // This bound matters for the endless line, where more than the limit was sent; the 64
        // bytes leave room for what the entry holds besides the line.
        EXPECT_LE(logger->lines.back().size(), IMAPConnector::kMaxLineBytes + 64);
    }
}

TEST_F(IMAPEngineTest, NestingUpToTheLimitParses) {
    const int depth = IMAPConnector::kMaxListDepth;
    const std::string tag = Answer("* 1 FETCH (X " + std::string(depth, '(') + "a" + std::string(depth, ')') +
                                   ")\r\n@@ OK done\r\n");
    engine.CheckResponse(tag, "fetch");
    const IMAPResponseItem* item = engine.Lines(tag)[0]->FindChild("X");
    int levels = 0;
    // The outermost parenthesis after X belongs to the X item itself. With two levels, "X ((a))",
    // X holds one list and that list holds "a", so the loop takes two steps and ends at the item
    // with a value.
    while (!item->children.empty() && item->value.empty()) {
        item = item->children[0].get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(item->value, "a");
}

TEST_F(IMAPEngineTest, LiteralAtTheLimitIsTaken) {
    // Announced and not sent: the count alone is no failure; the read waits for the bytes.
    Start({Send("* OK ready\r\n"), Reply("* 1 FETCH (BODY[] {268435456}\r\nabc")});
    Greet();
    connector->put_Timeout(500);
    EXPECT_THROW(engine.Command("FETCH 1 (BODY[])\r\n"), vlm::ComError) << "the connector's time-out";
}

} // namespace

} // namespace imap_connector_bad_input_test
