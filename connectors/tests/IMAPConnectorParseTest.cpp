// The response forms the engine parses, each as a scripted server sends it: FETCH attribute trees,
// literals and their log lines, LIST data, quoted strings, atoms of digits, free text lines, and a
// response cut into one-byte pieces.
#include "IMAPConnectorTestSupport.h"
#include "connectors/imap/IMAPText.h"

namespace imap_connector_parse_test {

using namespace imaptest;

namespace {

// The reference points into the lines the engine keeps, so it must not be used after the next
// command, which drops them.
const IMAPResponseItem& Only(std::span<const std::unique_ptr<IMAPResponseItem>> lines) {
    EXPECT_EQ(lines.size(), 2u) << "one data line and the completion line";
    return *lines.front();
}

// An attribute's name and its value share one item: a list becomes the item's children, anything
// else its value. The line therefore has five children for its five attributes, not ten.
TEST_F(IMAPEngineTest, FetchAttributesBuildATree) {
    const std::string tag =
        Answer("* 3 FETCH (UID 12 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"UTF-8\") NIL) "
               "\"MIXED\") FLAGS (\\Seen) X-GM-MSGID 0042 INTERNALDATE \"01-Jan-2026\")\r\n"
               "@@ OK done\r\n");
    engine.CheckResponse(tag, "fetch");
    const IMAPResponseItem& line = Only(engine.Lines(tag));
    EXPECT_EQ(line.number, 3);
    ASSERT_EQ(line.children.size(), 5u);
    const IMAPResponseItem& structure = *line.FindChild("BODYSTRUCTURE");
    // BODYSTRUCTURE's outer parenthesis is the item itself, so its two children are the inner part
    // list and "MIXED". The part in turn holds "TEXT", "PLAIN", the CHARSET list and NIL.
    ASSERT_EQ(structure.children.size(), 2u);
    const IMAPResponseItem& part = *structure.children[0];
    ASSERT_EQ(part.children.size(), 4u);
    EXPECT_EQ(part.children[0]->value, "TEXT");
    EXPECT_EQ(part.children[2]->children[1]->value, "UTF-8");
    EXPECT_EQ(part.children[2]->children[1]->parent, part.children[2].get());
    // NIL keeps its text as value, so code that needs to know whether something is absent has to
    // ask IsNil and not compare with an empty value.
    EXPECT_TRUE(part.children[3]->IsNil());
    EXPECT_EQ(part.children[3]->value, "NIL");
    EXPECT_EQ(structure.children[1]->value, "MIXED");
    // The digits are kept twice: value has the text with its leading zeros, "0042", and number has
    // 42. The name is found although its case differs.
    EXPECT_EQ(line.FindChild("x-gm-msgid")->value, "0042");
    EXPECT_EQ(line.FindChild("x-gm-msgid")->number, 42);
    EXPECT_EQ(line.FindChild("INTERNALDATE")->value, "01-Jan-2026");
    // A number is set only if the whole value is one: the date starts with digits and still gives
    // -1.
    EXPECT_EQ(line.FindChild("INTERNALDATE")->number, -1);
}

TEST_F(IMAPEngineTest, HeaderLiteralIsStoredAndLoggedAsLoaded) {
    std::string header;
    // The loop overshoots 340 bytes, the resize cuts back to exactly 340, and the line end makes
    // 342, the count announced in the literal below.
    while (header.size() < 340)
        header += "X-Filler: " + std::to_string(header.size()) + "\r\n";
    header.resize(340);
    header += "\r\n";
    ASSERT_EQ(header.size(), 342u);
    const std::string tag = Answer("* 1 FETCH (UID 5 BODY[HEADER] {342}\r\n" + header + ")\r\n@@ OK done\r\n",
                                   "UID FETCH 5:5 BODY.PEEK[HEADER]\r\n");
    engine.CheckResponse(tag, "fetch");
    IMAPResponseItem& body = *Only(engine.Lines(tag)).FindChild("BODY");
    EXPECT_EQ(body.section, "[HEADER]");
    EXPECT_EQ(body.number, 342);
    // TakeData hands the item's reference over to the caller and leaves the item's data empty, so
    // it yields the bytes once.
    const ComPtr<IKVBDataObject> data = body.TakeData();
    EXPECT_EQ(TextOf(data.Get()), header);
    EXPECT_FALSE(body.data) << "taken away";
    const std::string log = logger->All();
    // A literal splits its line in the log: the part up to the count, a note in place of the
    // bytes, then the rest of the line, here the closing parenthesis.
    EXPECT_NE(log.find("<<< * 1 FETCH (UID 5 BODY[HEADER] {342}\r\n<<< BODY[HEADER] loaded\r\n<<< )\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("X-Filler"), std::string::npos) << "the literal's bytes are not logged";
}

TEST_F(IMAPEngineTest, LiteralForms) {
    struct Case {
        const char* name;
        std::string answer;
        const char* section;
        std::string bytes;
    };
    // A literal is read by count, not by line. In the third case the 17 bytes of the false
    // completion and the 12 of the EXISTS line make the 29 announced; a read that looked for line
    // ends would stop at the tagged OK inside. The section keeps a partial range, as in
    // "[TEXT]<0>".
    const Case cases[] = {
        {"empty", "* 1 FETCH (BODY[] {0}\r\n)\r\n", "[]", ""},
        {"partial range", "* 1 FETCH (BODY[TEXT]<0> {4}\r\nabcd)\r\n", "[TEXT]<0>", "abcd"},
        {"protocol text inside", "* 1 FETCH (BODY[] {29}\r\nVLM0001 OK fake\r\n* 2 EXISTS\r\n)\r\n", "[]",
         "VLM0001 OK fake\r\n* 2 EXISTS\r\n"},
        {"8-bit and a lone CR", std::string("* 1 FETCH (BODY[1] {5}\r\n\xC3\xA4\r\xFFz)\r\n"), "[1]",
         "\xC3\xA4\r\xFFz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = Answer(c.answer + "@@ OK done\r\n");
        ASSERT_NO_THROW(engine.CheckResponse(tag, "fetch"));
        const IMAPResponseItem& body = *Only(engine.Lines(tag)).FindChild("BODY");
        EXPECT_EQ(body.section, c.section);
        // For a literal, number is its byte count, so the empty one gives 0 and not the -1 of an
        // item without a number.
        EXPECT_EQ(body.number, static_cast<LONG>(c.bytes.size()));
        EXPECT_EQ(TextOf(body.data.Get()), c.bytes);
    }
}

// The three children of a LIST line are in fixed order: flags, delimiter, name. The name may come
// as a quoted string, an atom or a literal, and value holds its plain text in each case.
TEST_F(IMAPEngineTest, ListLinesGiveFlagsDelimiterAndName) {
    const std::string tag = Answer("* LIST (\\HasNoChildren) \".\" \"INBOX.Drafts\"\r\n"
                                   "* LIST (\\Noselect \\HasChildren) NIL 2023\r\n"
                                   "* LIST () \"\\\\\" {10}\r\nF\xC3\xBCr \"Bob\"\r\n"
                                   "* list (\\Marked) \"/\" \"say \\\"hi\\\" \\\\o/\"\r\n"
                                   "@@ OK LIST done\r\n",
                                   "LIST \"\" *\r\n");
    engine.CheckResponse(tag, "list");
    const auto lines = engine.Lines(tag);
    ASSERT_EQ(lines.size(), 5u);
    struct Row {
        std::size_t flags;
        const char* delimiter;
        const char* name;
    };
    // The third delimiter travels as two backslashes in quotes and is stored as one. The fourth
    // line has its keyword in lower case and escaped quotes in its name.
    const Row rows[] = {{1, ".", "INBOX.Drafts"},
                        {2, "NIL", "2023"},
                        {0, "\\", "F\xC3\xBCr \"Bob\""},
                        {1, "/", "say \"hi\" \\o/"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const IMAPResponseItem& line = *lines[i];
        EXPECT_TRUE(vlm::EqualsNoCase(line.keyword, "LIST"));
        ASSERT_EQ(line.children.size(), 3u);
        EXPECT_EQ(line.children[0]->children.size(), rows[i].flags);
        EXPECT_EQ(line.children[1]->value, rows[i].delimiter);
        EXPECT_EQ(line.children[2]->value, rows[i].name);
    }
    // NIL and a quoted delimiter both fill value, so IsNil is what tells "no delimiter" from a
    // real one.
    EXPECT_TRUE(lines[1]->children[1]->IsNil());
    EXPECT_FALSE(lines[0]->children[1]->IsNil());
    EXPECT_EQ(lines[1]->children[0]->children[0]->value, "\\Noselect");
    EXPECT_EQ(lines[1]->children[2]->number, 2023) << "a name of digits keeps its text and its number";
    // Here number is the literal's length, 10 bytes with the two-byte letter, whereas for the name
    // 2023 it was the value of the digits. A literal name is held both in value and in data.
    EXPECT_EQ(lines[2]->children[2]->number, 10);
    EXPECT_EQ(TextOf(lines[2]->children[2]->data.Get()), "F\xC3\xBCr \"Bob\"");
}

// These lines are not taken apart as FETCH and LIST are: a number before the keyword goes into
// number, and what follows the keyword stays in text, parentheses included.
TEST_F(IMAPEngineTest, OtherLinesKeepKeywordAndText) {
    const std::string tag = Answer("* CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN\r\n"
                                   "* FLAGS (\\Answered \\Seen)\r\n"
                                   "* OK [PERMANENTFLAGS (\\Seen \\*)] Limited\r\n"
                                   "* 4 EXPUNGE\r\n"
                                   "* 17 EXISTS\r\n"
                                   "* 4294967295 EXISTS\r\n"
                                   "@@ OK [READ-WRITE] SELECT completed\r\n",
                                   "SELECT \"INBOX\"\r\n");
    engine.CheckResponse(tag, "select");
    const auto lines = engine.Lines(tag);
    ASSERT_EQ(lines.size(), 7u);
    struct Row {
        const char* tag;
        const char* keyword;
        LONG number;
        const char* text;
    };
    const Row rows[] = {{"*", "CAPABILITY", -1, "IMAP4rev1 IDLE AUTH=PLAIN"},
                        {"*", "FLAGS", -1, "(\\Answered \\Seen)"},
                        {"*", "OK", -1, "[PERMANENTFLAGS (\\Seen \\*)] Limited"},
                        {"*", "EXPUNGE", 4, ""},
                        {"*", "EXISTS", 17, ""},
                        {"*", "EXISTS", -1, ""},
                        {"VLM0001", "OK", -1, "[READ-WRITE] SELECT completed"}};
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i]->tag, rows[i].tag);
        EXPECT_EQ(lines[i]->keyword, rows[i].keyword);
        // The row of 4294967295 is left out because its number is compared as ULONG after the
        // loop.
        if (i != 5) {
            EXPECT_EQ(lines[i]->number, rows[i].number);
        }
        EXPECT_EQ(lines[i]->text, rows[i].text);
        EXPECT_TRUE(lines[i]->children.empty());
    }
    EXPECT_EQ(static_cast<ULONG>(lines[5]->number), 4294967295u) << "numbers arrive modulo 2^32";
    EXPECT_EQ(engine.FindNumber(tag, "EXISTS"), 17) << "the first EXISTS line counts";
}

// The pieces can part a line end, a literal's count or its bytes between two reads, so the parser
// has to carry its state from one read to the next. The first literal is "Subject: x" with two
// line ends, 10 + 4 = 14 bytes.
TEST_F(IMAPEngineTest, ResponseInOneBytePiecesReadsAsAWhole) {
    const std::string answer = "* 1 FETCH (UID 7 FLAGS (\\Seen) BODY[HEADER] {14}\r\nSubject: x\r\n\r\n)\r\n"
                               "* LIST (\\HasNoChildren) NIL {4}\r\n2023\r\n"
                               "@@ OK done\r\n";
    Start({Trickle("* OK ready\r\n"), Bytewise(answer)});
    EXPECT_EQ(Greet(), "VLM0000");
    const std::string tag = engine.SendCommand("FETCH 1 (ALL)\r\n", "FETCH 1 (ALL)\r\n");
    ASSERT_EQ(tag, "VLM0001");
    engine.CheckResponse(tag, "fetch");
    const auto lines = engine.Lines(tag);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->FindChild("UID")->number, 7);
    EXPECT_EQ(lines[0]->FindChild("FLAGS")->children[0]->value, "\\Seen");
    EXPECT_EQ(TextOf(lines[0]->FindChild("BODY")->data.Get()), "Subject: x\r\n\r\n");
    // Digits that arrive as a literal still give the text as value, as the atom 2023 does in the
    // LIST test.
    EXPECT_EQ(lines[1]->children[2]->value, "2023");
    EXPECT_EQ(lines[2]->text, "done");
}

} // namespace

} // namespace imap_connector_parse_test
