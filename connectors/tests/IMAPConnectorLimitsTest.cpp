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

// Connectors sharing a budget are bounded together: the lines one keeps count against what another
// may read until they are let go, and a connector gives back all it took when it goes.
TEST_F(IMAPEngineTest, ConnectorsSharingABudgetAreBoundedTogether) {
    // It outlives the fixture's engine, which gives back what it holds when the fixture goes.
    static IMAPResponseBudget budget(6000);
    IMAPConnector::Limits limits;
    limits.budget = &budget;
    const std::string large = "* 1 FETCH (BODY[] {4000}\r\n" + std::string(4000, 'x') + ")\r\n@@ OK done\r\n";
    Start({Send("* OK ready\r\n"), Reply(large), Reply("@@ OK noop\r\n")});
    engine.SetLimits(limits);
    Greet();
    engine.CheckResponse(engine.Command("FETCH 1 (BODY[])\r\n"), "first");
    EXPECT_GT(budget.Held(), 4000u);

    struct Other {
        std::unique_ptr<ScriptedPeer> peer;
        ComPtr<CKVBSocketConnector> connector;
        IMAPConnector engine;
    };
    const auto connect = [&](Other& other) {
        other.peer = std::make_unique<ScriptedPeer>(
            std::vector<std::string>{Send("* OK ready\r\n"), Reply(large), "pause:3000"},
            "imap_scripted_server.py");
        ASSERT_EQ(vlm::CreateObject(other.connector), S_OK);
        vlm::Bstr host(u"127.0.0.1");
        other.connector->put_Timeout(5000);
        other.connector->Open(nullptr, host.Get(), other.peer->Port(), 0);
        other.engine.SetTransport(other.connector.Get(), logger.Get(), "IMAP Broker", 8);
        other.engine.SetLimits(limits);
        std::string greeting;
        other.engine.ReadResponse(greeting);
        other.engine.CheckResponse(greeting, "greeting");
    };
    {
        Other refused;
        connect(refused);
        EXPECT_EQ(refused.engine.Command("FETCH 1 (BODY[])\r\n"), "");
        EXPECT_NE(
            logger->All().find("IMAPConnector::ReadResponse -> Responses being read over the budget of 6000 "
                               "bytes"),
            std::string::npos)
            << logger->All();
    }
    // The first lets go of its lines with its next command, and keeps the one line of the NOOP's.
    engine.CheckResponse(engine.Command("NOOP\r\n"), "noop");
    EXPECT_LT(budget.Held(), 1000u);
    {
        Other served;
        connect(served);
        const std::string tag = served.engine.Command("FETCH 1 (BODY[])\r\n");
        served.engine.CheckResponse(tag, "served");
        EXPECT_EQ(TextOf(served.engine.Lines(tag)[0]->FindChild("BODY")->data.Get()), std::string(4000, 'x'));
    }
    EXPECT_LT(budget.Held(), 1000u);
}

// A filed line keeps far more than the bytes it came in (its items and their strings): that is what the
// budget counts, so a server that answers with many short lines is bounded by the memory they take.
TEST_F(IMAPEngineTest, ABudgetCountsWhatTheFiledLinesKeep) {
    static IMAPResponseBudget budget(64 * 1024);
    IMAPConnector::Limits limits;
    limits.budget = &budget;
    const struct {
        int lines; // of 8 bytes each
        bool fits;
    } kCases[] = {{100, true}, {1000, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        Start({Send("* OK ready\r\n"), Reply(Repeated("* OK x\r\n", c.lines) + "@@ OK done\r\n"),
               "pause:3000"});
        engine.SetLimits(limits);
        Greet();
        const std::string tag = engine.Command("NOOP\r\n");
        EXPECT_EQ(!tag.empty(), c.fits);
        if (c.fits)
            EXPECT_GT(budget.Held(), c.lines * sizeof(IMAPResponseItem));
        else
            EXPECT_NE(logger->All().find("over the budget of 65536 bytes"), std::string::npos);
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
