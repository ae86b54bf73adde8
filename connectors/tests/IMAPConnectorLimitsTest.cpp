// One response is bounded in lines, bytes and time: a server that keeps sending untagged lines or
// data fails the command with the owner's text and loses the connection, and an untagged OK read
// before the failure never passes for the command's completion. Long responses are logged in part.
#include "IMAPConnectorTestSupport.h"

namespace imap_connector_limits_test {

using namespace imaptest;

namespace {

std::string Repeated(std::string_view line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

TEST_F(IMAPEngineTest, ResponsesOverTheirLimitsFailAndEndTheSession) {
    IMAPConnector::Limits small;
    small.responseLines = 50;
    small.responseBytes = 4000;
    small.commandMilliseconds = 300;
    struct Case {
        const char* name;
        std::string step;
    };
    const Case cases[] = {
        {"untagged lines", Reply(Repeated("* OK still busy\r\n", 60) + "@@ OK done\r\n")},
        {"FETCH lines", Reply(Repeated("* 1 FETCH (UID 7)\r\n", 60) + "@@ OK done\r\n")},
        {"bytes of a literal",
         Reply("* 1 FETCH (BODY[] {5000}\r\n" + std::string(5000, 'x') + ")\r\n@@ OK done\r\n")},
        // About 2 ms a byte: the whole answer takes far longer than the command may.
        {"data that keeps coming", Trickle(Repeated("* OK x\r\n", 40))},
        {"a broken line after an untagged OK", Reply("* OK fine\r\n* 1 FETCH UID 5\r\n@@ OK done\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger->lines.clear();
        Start({Send("* OK ready\r\n"), c.step, "pause:3000"});
        engine.SetLimits(small);
        Greet();
        const std::string tag = engine.Command("FETCH 1:* (UID)\r\n");
        EXPECT_EQ(tag, "");
        EXPECT_EQ(CheckFailure(tag, "IMAPConnector::LoadMessagesInfo -> Can't process FETCH response"),
                  "IMAPConnector::LoadMessagesInfo -> Can't process FETCH response");
        EXPECT_THROW(engine.Command("NOOP\r\n"), vlm::ComError) << "the connection is closed";
        ASSERT_FALSE(logger->lines.empty());
        EXPECT_NE(logger->All().find("IMAPConnector::ReadResponse -> "), std::string::npos);
        EXPECT_LE(logger->lines.size(), 60u);
    }
}

TEST_F(IMAPEngineTest, LongResponsesAreLoggedInPart) {
    const int lines = static_cast<int>(IMAPConnector::kMaxLoggedLines) + 100;
    const std::string tag = Answer(Repeated("* 1 FETCH (UID 7)\r\n", lines) + "@@ OK done\r\n");
    engine.CheckResponse(tag, "fetch");
    EXPECT_EQ(engine.Lines(tag).size(), static_cast<std::size_t>(lines) + 1);
    const std::string all = logger->All();
    EXPECT_NE(all.find("<<< (100 more lines of the response not logged)"), std::string::npos);
    EXPECT_NE(all.find("<<< " + tag + " OK done"), std::string::npos);
    std::size_t logged = 0;
    for (std::size_t at = 0; (at = all.find("FETCH (UID 7)", at)) != std::string::npos; ++at)
        ++logged;
    EXPECT_EQ(logged, IMAPConnector::kMaxLoggedLines);
}

} // namespace

} // namespace imap_connector_limits_test
