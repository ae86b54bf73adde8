// The IMAP engine's command path against a scripted server: tags, LOGIN and SELECT arguments,
// response lines filed under their command, the checks and the traffic log.
#include "IMAPConnectorTestSupport.h"

namespace imap_connector_test {

using namespace imaptest;

namespace {

// This is the usual order of calls: read the greeting, then for each command send it, check its
// tag and only then look at the lines filed under that tag. SetSelection follows the check, so
// that a failed SELECT is not recorded.
TEST_F(IMAPEngineTest, LogsInSelectsAndFetches) {
    Start({Send("* OK [CAPABILITY IMAP4rev1] ready\r\n"), Reply("@@ OK LOGIN done\r\n"),
           Reply("* FLAGS (\\Seen \\Deleted)\r\n* 2 EXISTS\r\n* 0 RECENT\r\n@@ OK [READ-WRITE] done\r\n"),
           Reply("* 1 FETCH (UID 7 FLAGS (\\Seen \\Recent) RFC822.SIZE 1200)\r\n"
                 "* 2 FETCH (UID 9 FLAGS () RFC822.SIZE 30)\r\n@@ OK FETCH done\r\n")});
    // The greeting takes the first tag, so the first command gets VLM0001.
    EXPECT_EQ(Greet(), "VLM0000");
    const std::string login = engine.SendLogin("bob", "secret");
    EXPECT_EQ(login, "VLM0001");
    engine.CheckResponse(login, "login");
    const std::string select = engine.SendSelect("INBOX");
    engine.CheckResponse(select, "select");
    engine.SetSelection(select, "INBOX");
    EXPECT_EQ(engine.FindNumber(select, "exists"), 2);
    EXPECT_EQ(engine.FindNumber(select, "RECENT"), 0);
    // A keyword that no line carries gives -1, which keeps it apart from the 0 of the RECENT line.
    EXPECT_EQ(engine.FindNumber(select, "EXPUNGE"), -1);
    EXPECT_EQ(engine.FindNumber(select, "OK"), -1) << "the completion line is not searched";

    // Command formats its text in the manner of printf, so the arguments must match the
    // conversions in type; 2u for %u gives "1:2" on the wire.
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
    // An empty list still makes an item, without children: a message with no flags differs from an
    // answer that has no FLAGS attribute.
    EXPECT_TRUE(lines[1]->FindChild("FLAGS")->children.empty());
    EXPECT_EQ(lines[2]->keyword, "OK");
    EXPECT_EQ(lines[2]->tag, "VLM0003");
    EXPECT_EQ(lines[2]->text, "FETCH done");

    // The server got the real password, while the log checked below shows five asterisks in its
    // place.
    EXPECT_EQ(Received(), "VLM0001 LOGIN bob secret\r\nVLM0002 SELECT \"INBOX\"\r\n"
                          "VLM0003 FETCH 1:2 (UID FLAGS RFC822.SIZE)\r\n");
    const std::string log = logger->All();
    EXPECT_NE(log.find("<<< * OK [CAPABILITY IMAP4rev1] ready\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(">>> VLM0001 LOGIN bob *****\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_NE(log.find("<<< VLM0003 OK FETCH done\r\n"), std::string::npos) << log;
    // An entry begins with fields that a '|' ends. Ordinary traffic starts with 0, where the
    // broken lines of the bad input tests start with 2.
    EXPECT_EQ(logger->lines[0].substr(0, logger->lines[0].find('|')), "0 7 IMAP Checker");
}

TEST_F(IMAPEngineTest, ArgumentsTravelQuotedOrAsLiterals) {
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        std::string folder;
        std::string sent;   // LOGIN then SELECT, as the server read them
        std::string logged; // the LOGIN line of the log
    };
    // The content picks the form. Plain LOGIN arguments go bare, blanks, quotes, backslashes and
    // empty strings need quotes, and 8-bit text goes as a literal counted in bytes: 7 for the
    // user, since the umlaut takes two. The folder is quoted even where it would pass as an atom.
    // With a literal the logged line ends at the count.
    const Case cases[] = {
        {"atoms", "bob", "pw]x", "INBOX", "LOGIN bob pw]x\r\nSELECT \"INBOX\"\r\n", "LOGIN bob *****"},
        {"blank, quote and backslash", "bob smith", "a\"b\\c", "My \"Drafts\"\\x",
         "LOGIN \"bob smith\" \"a\\\"b\\\\c\"\r\nSELECT \"My \\\"Drafts\\\"\\\\x\"\r\n",
         "LOGIN \"bob smith\" *****"},
        {"empty", "", "", "", "LOGIN \"\" \"\"\r\nSELECT \"\"\r\n", "LOGIN \"\" *****"},
        {"8-bit", "j\xC3\xBCrgen", "p\xC3\xA4ss", "Entw\xC3\xBCrfe",
         "LOGIN {7}\r\nj\xC3\xBCrgen {5}\r\np\xC3\xA4ss\r\nSELECT {9}\r\nEntw\xC3\xBCrfe\r\n", "LOGIN {7}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger->lines.clear();
        Start({Send("* OK ready\r\n"), Reply("@@ OK LOGIN done\r\n"), Reply("* 0 EXISTS\r\n@@ OK done\r\n")});
        const std::string greeting = Greet();
        const std::string login = engine.SendLogin(c.user, c.password);
        EXPECT_NO_THROW(engine.CheckResponse(login, "login"));
        const std::string select = engine.SendSelect(c.folder);
        EXPECT_NO_THROW(engine.CheckResponse(select, "select"));
        EXPECT_EQ(engine.FindNumber(select, "EXISTS"), 0);
        std::string expected = c.sent;
        // The tags are put in front of the two commands, as in "VLM0001 LOGIN ...". The search
        // takes the first "SELECT", so no user or password in the cases may contain that word.
        expected.insert(expected.find("SELECT"), select + " ");
        expected.insert(0, login + " ");
        EXPECT_EQ(Received(), expected);
        const std::string log = logger->All();
        EXPECT_NE(log.find(">>> " + login + " " + c.logged + "\r\n"), std::string::npos) << log;
        // An empty string is found at position 0 of any text, so the case without a password has
        // to skip this check.
        if (!c.password.empty()) {
            EXPECT_EQ(log.find(c.password), std::string::npos) << log;
        }
    }
}

TEST_F(IMAPEngineTest, LineBreaksInArgumentsSendNothing) {
    Start({Send("* OK ready\r\n"), Reply("@@ OK done\r\n")});
    Greet();
    // The cases cover CR LF, a lone LF and, in the folder below, a lone CR. If sent as it is, the
    // second password would end the LOGIN line and put "VLM9 LOGOUT" on the wire as a command of
    // its own.
    const std::pair<std::string, std::string> logins[] = {{"bob\r\nX", "pw"}, {"bob", "pw\nVLM9 LOGOUT"}};
    for (const auto& [user, password] : logins) {
        const std::string tag = engine.SendLogin(user, password);
        EXPECT_EQ(tag, "");
        EXPECT_EQ(CheckFailure(tag, "IMAPConnector::Connect -> Can't process LOGIN response"),
                  "IMAPConnector::Connect -> Can't process LOGIN response");
    }
    EXPECT_EQ(engine.SendSelect("IN\rBOX"), "");
    // The greeting used 0, so the counter still stands at the number the next command would get.
    EXPECT_EQ(engine.TagCounter(), 1) << "no tag drawn for a refused command";
    EXPECT_EQ(Received(), "");
}

// The server answers the announced count with a tagged NO instead of asking for the bytes. That NO
// is the command's completion, so SendLogin returns the real tag and the failure shows in the
// check, unlike a line break, which gives an empty tag. The last step would answer an engine that
// went on sending.
TEST_F(IMAPEngineTest, RefusedLiteralEndsTheCommandUnsent) {
    Start({Send("* OK ready\r\n"), Refuse("@@ NO [CANNOT] 8-bit user names not taken\r\n"),
           Reply("@@ OK done\r\n")});
    Greet();
    const std::string login = engine.SendLogin("j\xC3\xBCrgen", "secret");
    EXPECT_EQ(login, "VLM0001");
    EXPECT_EQ(CheckFailure(login, "no login"), "no login");
    EXPECT_EQ(Received(), "VLM0001 LOGIN {7}\r\n") << "neither the user's bytes nor the password went out";
}

// Four digits are the least width of a tag, not a limit: after VLM9999 the number grows to five
// digits and does not wrap, so no tag repeats within the run. The entry at index i belongs to
// command i + 1.
TEST_F(IMAPEngineTest, TagsCountFromVLM0000PastVLM9999) {
    Start({Send("* OK ready\r\n"), Repeat(10000, "@@ OK NOOP done\r\n")});
    EXPECT_EQ(Greet(), "VLM0000");
    std::vector<std::string> tags;
    for (int i = 1; i <= 10000; ++i)
        tags.push_back(engine.Command("NOOP\r\n"));
    EXPECT_EQ(tags[0], "VLM0001");
    EXPECT_EQ(tags[8], "VLM0009");
    EXPECT_EQ(tags[9998], "VLM9999");
    const std::string tag = tags.back();
    EXPECT_EQ(tag, "VLM10000");
    engine.CheckResponse(tag, "noop");
    const std::string received = Received();
    EXPECT_EQ(received.substr(0, 14), "VLM0001 NOOP\r\n");
    // The last two commands are 14 and 15 bytes long, 29 together, as the final tag has one digit
    // more.
    EXPECT_EQ(received.substr(received.size() - 29), "VLM9999 NOOP\r\nVLM10000 NOOP\r\n");
}

// A tagged line ends the read even if its tag is not the command's own. Both lines are filed under
// VLM0001, the tag of the command being read, while the item keeps VLM0077 as it was sent. The
// later OK is not among them, so it cannot turn the failure into a success.
TEST_F(IMAPEngineTest, TaggedNoOfAnotherTagEndsTheReadAndFailsTheCheck) {
    Start({Send("* OK ready\r\n"), Reply("* 1 EXISTS\r\nVLM0077 NO stale\r\n@@ OK late\r\n"),
           Reply("@@ OK done\r\n")});
    Greet();
    const std::string tag = engine.Command("NOOP\r\n");
    EXPECT_EQ(tag, "VLM0001");
    const auto lines = engine.Lines(tag);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]->tag, "VLM0077");
    EXPECT_EQ(lines[1]->keyword, "NO");
    EXPECT_EQ(CheckFailure(tag, "IMAPConnector::Noop -> Can't process NOOP response"),
              "IMAPConnector::Noop -> Can't process NOOP response");
    vlm::Bstr nothing;
    EXPECT_THROW(connector->WriteString(nothing.Get()), vlm::ComError)
        << "the failed check closed the connection";
}

TEST_F(IMAPEngineTest, FailedChecksAndEmptyTags) {
    Start({Send("* OK ready\r\n"), Reply("@@ BAD what\r\n")});
    Greet();
    const std::string tag = engine.Command("FOO\r\n");
    // Three different causes give the same kind of failure with the caller's text: a BAD
    // completion, a tag that has no lines, and an empty tag.
    EXPECT_EQ(CheckFailure(tag, "bad"), "bad");
    EXPECT_EQ(CheckFailure("VLM4711", "no lines"), "no lines");
    EXPECT_EQ(CheckFailure("", "empty"), "empty");
    // Lookups with an unknown tag do not throw; they give -1 and an empty range, so a missing
    // check would go unnoticed here.
    EXPECT_EQ(engine.FindNumber("VLM4711", "EXISTS"), -1);
    EXPECT_TRUE(engine.Lines("VLM4711").empty());
}

// Lines belong to the engine and go when the next command is sent, except those filed under the
// tag given to SetSelection. Anything needed for longer must be copied or, like a literal's data,
// held by a reference.
TEST_F(IMAPEngineTest, LinesLiveUntilTheNextCommandButTheSelections) {
    Start({Send("* OK ready\r\n"), Reply("* 3 EXISTS\r\n@@ OK selected\r\n"),
           Reply("* 1 FETCH (BODY[] {3}\r\nabc)\r\n@@ OK done\r\n"), Reply("@@ OK noop\r\n"),
           Reply("* 5 EXISTS\r\n@@ OK selected\r\n"), Reply("@@ OK noop\r\n")});
    const std::string greeting = Greet();
    const std::string first = engine.SendSelect("A");
    engine.CheckResponse(first, "select");
    engine.SetSelection(first, "A");
    EXPECT_TRUE(engine.Lines(greeting).empty()) << "dropped when the next command went out";

    const std::string fetch = engine.Command("UID FETCH 1:1 BODY.PEEK[]\r\n");
    // Copying the pointer adds a reference, so the bytes outlive their item. AddRef returns the
    // new count: 3 with the item, this pointer and the call itself, and 2 once the NOOP has
    // dropped the item.
    ComPtr<IKVBDataObject> data = engine.Lines(fetch)[0]->FindChild("BODY")->data;
    ULONG references = data->AddRef();
    data->Release();
    EXPECT_EQ(references, 3u) << "held by the item, by data and by the AddRef";
    engine.Command("NOOP\r\n");
    EXPECT_TRUE(engine.Lines(fetch).empty());
    references = data->AddRef();
    data->Release();
    EXPECT_EQ(references, 2u) << "the item let go of the literal";
    // Two commands have gone out since the SELECT, and its lines can still be searched because its
    // tag is the selection's.
    EXPECT_EQ(engine.FindNumber(first, "EXISTS"), 3) << "the selection's lines stay";
    EXPECT_EQ(engine.SelectedFolder(), "A");

    // Clearing gives up the protection of the first SELECT's lines, and the second tag takes it
    // over with SetSelection. After the NOOP only the lines of folder B are left of the two.
    engine.ClearSelection();
    const std::string second = engine.SendSelect("B");
    engine.SetSelection(second, "B");
    engine.Command("NOOP\r\n");
    EXPECT_TRUE(engine.Lines(first).empty()) << "an earlier selection goes with the next command";
    EXPECT_EQ(engine.FindNumber(second, "EXISTS"), 5);
}

} // namespace

} // namespace imap_connector_test
