// The IMAP engine's command path against a scripted server: tags, LOGIN and SELECT arguments,
// response lines filed under their command, the checks and the traffic log.
#include "IMAPConnectorTestSupport.h"

using namespace imaptest;

namespace {

TEST_F(IMAPEngineTest, LogsInSelectsAndFetches) {
    Start({Send("* OK [CAPABILITY IMAP4rev1] ready\r\n"), Reply("@@ OK LOGIN done\r\n"),
           Reply("* FLAGS (\\Seen \\Deleted)\r\n* 2 EXISTS\r\n* 0 RECENT\r\n@@ OK [READ-WRITE] done\r\n"),
           Reply("* 1 FETCH (UID 7 FLAGS (\\Seen \\Recent) RFC822.SIZE 1200)\r\n"
                 "* 2 FETCH (UID 9 FLAGS () RFC822.SIZE 30)\r\n@@ OK FETCH done\r\n")});
    EXPECT_EQ(Greet(), "VLM0000");
    const std::string login = engine.SendLogin("bob", "secret");
    EXPECT_EQ(login, "VLM0001");
    engine.CheckResponse(login, "login");
    const std::string select = engine.SendSelect("INBOX");
    engine.CheckResponse(select, "select");
    engine.SetSelection(select, "INBOX");
    EXPECT_EQ(engine.FindNumber(select, "exists"), 2);
    EXPECT_EQ(engine.FindNumber(select, "RECENT"), 0);
    EXPECT_EQ(engine.FindNumber(select, "EXPUNGE"), -1);
    EXPECT_EQ(engine.FindNumber(select, "OK"), -1) << "the completion line is not searched";

    const std::string fetch = engine.Command("FETCH 1:%u (UID FLAGS RFC822.SIZE)\r\n", 2u);
    engine.CheckResponse(fetch, "fetch");
    const auto lines = engine.Lines(fetch);
    ASSERT_EQ(lines.size(), 3u);
    const IMAPResponseItem& first = *lines[0];
    EXPECT_EQ(first.tag, "*");
    EXPECT_EQ(first.keyword, "FETCH");
    EXPECT_EQ(first.number, 1);
    ASSERT_EQ(first.children.size(), 3u);
    EXPECT_EQ(first.FindChild("uid")->number, 7);
    EXPECT_EQ(first.FindChild("uid")->value, "7");
    const IMAPResponseItem* flags = first.FindChild("FLAGS");
    ASSERT_EQ(flags->children.size(), 2u);
    EXPECT_EQ(flags->children[0]->value, "\\Seen");
    EXPECT_EQ(flags->children[1]->value, "\\Recent");
    EXPECT_EQ(flags->children[0]->parent, flags);
    EXPECT_EQ(first.FindChild("RFC822.SIZE")->number, 1200);
    EXPECT_TRUE(lines[1]->FindChild("FLAGS")->children.empty());
    EXPECT_EQ(lines[2]->keyword, "OK");
    EXPECT_EQ(lines[2]->tag, "VLM0003");
    EXPECT_EQ(lines[2]->text, "FETCH done");

    EXPECT_EQ(Received(), "VLM0001 LOGIN bob secret\r\nVLM0002 SELECT \"INBOX\"\r\n"
                          "VLM0003 FETCH 1:2 (UID FLAGS RFC822.SIZE)\r\n");
    const std::string log = logger->All();
    EXPECT_NE(log.find("<<< * OK [CAPABILITY IMAP4rev1] ready\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(">>> VLM0001 LOGIN bob *****\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_NE(log.find("<<< VLM0003 OK FETCH done\r\n"), std::string::npos) << log;
    EXPECT_EQ(logger->lines[0].substr(0, logger->lines[0].find('|')), "0 7 IMAP Checker");
}

} // namespace
