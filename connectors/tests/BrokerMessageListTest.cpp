/*
 * Checks the answers a client reads for listing, deleting and TOP commands, compared as literal
 * text. A test sets the store's texts and, where octets matter, its sizes, then logs in through a
 * BrokerServer and talks to it. Ask reads a one-line answer and AskAll one that ends with a lone
 * dot, so the choice must fit the command or the next answer is read out of step. Checks of what a
 * session leaves after QUIT come after server.Join().
 */
#include "connectors/tests/BrokerTestSupport.h"

namespace broker_message_list_test {

using namespace broker_test;

class BrokerMessageListTest : public BrokerTest {};

// With no messages, LIST and UIDL still end with the dot line, while RETR 1 is refused in a single
// line.
TEST_F(BrokerMessageListTest, EmptyMaildrop) {
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->Ask("STAT"), "+OK 0 0\r\n");
    EXPECT_EQ(client->AskAll("LIST"), "+OK 0 messages (0) octets\r\n.\r\n");
    EXPECT_EQ(client->AskAll("UIDL"), "+OK\r\n.\r\n");
    EXPECT_EQ(client->Ask("RETR 1"), "-ERR no such message\r\n");
    EXPECT_EQ(client->Ask("RSET"), "+OK maildrop has 0 messages (0 octets)\r\n");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Test Broker signing off\r\n");
    server.Join();
    EXPECT_EQ(server.executed, S_OK);
    EXPECT_TRUE(logger->Has("0 Mailbox empty"));
}

// Listed but never retrieved messages must not be logged as an empty mailbox.
TEST_F(BrokerMessageListTest, ASessionThatRetrievesNothingLogsWhatItListed) {
    store->texts = {"A: 1\r\n\r\none\r\n", "A: 2\r\n\r\ntwo\r\n"};
    store->sizes = {100, 200};
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->Ask("QUIT"), "+OK Test Broker signing off\r\n");
    server.Join();
    EXPECT_TRUE(logger->Has("0 2 messages listed, none processed"));
    EXPECT_FALSE(logger->Mentions("Mailbox empty"));
}

// Three messages of 100, 200 and 300 octets, message 2 deleted; every answer as the client sees it.
TEST_F(BrokerMessageListTest, AnswersOverADeletedMessage) {
    store->texts = {"A: 1\r\n\r\none\r\n", "A: 2\r\n\r\ntwo\r\n", "A: 3\r\n\r\nthree\r\n"};
    // The sizes differ on purpose from the texts, which are 13 to 15 bytes long: an answer of 400
    // octets after DELE 2 can only be the listed 100 + 300.
    store->sizes = {100, 200, 300};
    BrokerServer server;
    auto client = LoggedIn(server);
    EXPECT_EQ(client->Ask("DELE 2"), "+OK message 2 deleted\r\n");
    struct Exchange {
        std::string_view command;
        std::string_view answer;
        bool multiLine;
    } exchanges[] = {
        {"STAT", "+OK 2 400\r\n", false},
        {"LIST", "+OK 2 messages (400) octets\r\n1 100\r\n3 300\r\n.\r\n", true},
        {"list", "+OK 2 messages (400) octets\r\n1 100\r\n3 300\r\n.\r\n", true},
        {"LIST \t", "+OK 2 messages (400) octets\r\n1 100\r\n3 300\r\n.\r\n", true},
        {"UIDL", "+OK\r\n1 VLM109:1\r\n3 VLM109:3\r\n.\r\n", true},
        {"LIST 2", "-ERR no such message\r\n", false},
        {"LIST 0", "-ERR no such message\r\n", false},
        {"LIST  01 ", "+OK 1 100\r\n", false},
        {"UIDL 3", "+OK 3 VLM109:3\r\n", false},
        {"LIST 4", "-ERR no such message\r\n", false},
        {"UIDL 4", "-ERR no such message\r\n", false},
        {"RETR 2", "-ERR no such message\r\n", false},
        {"RETR 0", "-ERR no such message\r\n", false},
        {"RETR 4", "-ERR no such message\r\n", false},
        {"RETR 99999999999", "-ERR no such message\r\n", false},
        {"DELE 2", "-ERR message 2 already deleted\r\n", false},
        {"DELE 0", "-ERR no such message\r\n", false},
        {"DELE 4", "-ERR no such message\r\n", false},
        {"DELE 4294967298", "-ERR no such message\r\n", false},
        {"STAT", "+OK 2 400\r\n", false},
        {"RSET", "+OK maildrop has 3 messages (600 octets)\r\n", false},
        {"LIST 2", "+OK 2 200\r\n", false},
    };
    // The rows share one session, so their order matters: LIST 2 is refused until RSET brings
    // message 2 back, then answers 200. Message 3 keeps its number while 2 is deleted. 4294967298
    // is 2^32 + 2; cut to 32 bits it would be 2 and answer "already deleted", so "no such message"
    // shows that the number does not wrap.
    for (const Exchange& e : exchanges)
        EXPECT_EQ(e.multiLine ? client->AskAll(e.command) : client->Ask(e.command), e.answer) << e.command;
    EXPECT_EQ(client->Ask("QUIT"), "+OK Test Broker signing off\r\n");
    server.Join();
    // RSET took back the only deletion, so QUIT has nothing to commit.
    EXPECT_TRUE(store->committed.empty());
}

// An argument that is not a plain decimal message number is refused, and acts on no message: a
// client that sent one means no message of the list.
TEST_F(BrokerMessageListTest, MalformedArgumentsAreRefusedAndDeleteNothing) {
    store->texts = {"A: 1\r\n\r\none\r\n", "A: 2\r\n\r\ntwo\r\n"};
    store->sizes = {100, 200};
    BrokerServer server;
    auto client = LoggedIn(server);
    // A parser that stopped at the first odd character would read "DELE 1e3" or "DELE 1 2" as
    // message 1 and delete it. The answer also differs from "no such message", which is kept for
    // well-formed numbers outside the list.
    for (std::string_view command : {"DELE 1e3", "DELE -1", "DELE +1", "DELE", "DELE 1 2", "DELE 0x1",
                                     "DELE1", "RETR -1", "RETR 1.0", "RETR", "LIST abc", "LIST -1", "LIST 1x",
                                     "UIDL 1,2", "TOP 1", "TOP -1 0", "TOP 1 -1", "TOP 1 2 3", "TOP"})
        EXPECT_EQ(client->Ask(command), "-ERR invalid message number\r\n") << command;
    // Both messages and 100 + 200 octets are still there, so none of the DELE forms took effect.
    EXPECT_EQ(client->Ask("STAT"), "+OK 2 300\r\n");
    EXPECT_EQ(client->Ask("QUIT"), "+OK Test Broker signing off\r\n");
    server.Join();
    EXPECT_TRUE(store->committed.empty());
}

// Long listings leave in pieces; the client still reads one answer.
TEST_F(BrokerMessageListTest, LongListingArrivesWhole) {
    constexpr int kMessages = 3000;
    store->texts.assign(kMessages, "A: b\r\n\r\nc\r\n");
    BrokerServer server;
    auto client = LoggedIn(server);
    std::string listing = client->AskAll("UIDL");
    EXPECT_EQ(listing.rfind("+OK\r\n", 0), 0u);
    EXPECT_NE(listing.find("\r\n3000 VLM109:3000\r\n.\r\n"), std::string::npos);
    // One LF per message, plus one for the status line and one for the closing dot: 3002.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), kMessages + 2);
    client->Ask("QUIT");
}

// A TOP answer the store cannot read to its end: "-ERR" while none of it left, else the end line
// after what did, so the client reads the next answer in step.
TEST_F(BrokerMessageListTest, TopCutShortByAReadFailureEndsInStep) {
    store->texts = {"A: 1\r\nB: 2\r\n\r\nbody\r\nmore\r\n"};
    // An index into texts, so 0 makes message 1 the one that fails.
    store->readFailsAt = 0;
    BrokerServer server;
    auto client = LoggedIn(server);
    // One line is read before the failure, yet the answer is a plain "-ERR": the status line had
    // not gone out by then.
    store->linesBeforeFailure = 1;
    EXPECT_EQ(client->Ask("TOP 1 5"), "-ERR message cannot be read\r\n");
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    // Four lines get through: two header lines, the empty line and "body". TOP 1 5 asks for more
    // body lines than there are, so "more" is missing only because of the failure, and the dot
    // line still follows.
    store->linesBeforeFailure = 4;
    EXPECT_EQ(client->AskAll("TOP 1 5"), "+OK top of message follows\r\nA: 1\r\nB: 2\r\n\r\nbody\r\n.\r\n");
    // Bytes left over from the cut answer would show up here in place of "+OK".
    EXPECT_EQ(client->Ask("NOOP"), "+OK\r\n");
    EXPECT_TRUE(logger->Mentions("Answer cut short after a read failure"));
    client->Ask("QUIT");
}

} // namespace broker_message_list_test
