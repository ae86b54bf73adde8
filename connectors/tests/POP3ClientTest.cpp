// The POP3 client against scripted servers on 127.0.0.1: the login and its log, the message table
// from STAT, UIDL and LIST, messages and headers into message objects, DELE and QUIT, and what a real
// server rarely sends: answers split across pieces, one-line "-ERR" answers to multi-line commands,
// no greeting, a server that closes or goes silent.
#include "POP3ClientTestSupport.h"
#include "ScriptedPeer.h"

#include <algorithm>

namespace pop3client_test {
namespace {

using Server = ScriptedPeer;
using Steps = std::vector<std::string>;

// The exact bytes of a login. The tests compare everything the server read, so an additional
// command shows up as well as a missing one.
const std::string kLogin = "USER joe\r\nPASS pw\r\n";

// The server's side of a login, then more.
Steps LoggedIn(const Steps& more = {}) {
    Steps steps{Server::Reply("+OK ready"), Server::Line(), Server::Reply("+OK"), Server::Line(),
                Server::Reply("+OK logged in")};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Each piece sent as its own segment, a pause between.
Steps Pieces(const std::vector<std::string>& pieces) {
    Steps steps;
    for (const std::string& piece : pieces) {
        // The pause goes between pieces only. Without it TCP may deliver two sends as one, and the
        // split that a case is about would never reach the client.
        if (!steps.empty())
            steps.push_back(Server::Pause(30));
        steps.push_back(Server::Send(piece));
    }
    return steps;
}

// Joins the parts in order and adds nothing between them, neither pause nor Line(), so a case has
// to spell out each command it expects.
Steps Concat(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A login and a maildrop of two messages listed, then more.
Steps Listed(const Steps& more = {}) {
    // One Line() and one answer each for STAT, UIDL and LIST. STAT's count of 2 sizes the table;
    // the uids and sizes come from the other two.
    return Concat({LoggedIn({Server::Line(), Server::Reply("+OK 2 320"), Server::Line(),
                             Server::Send("+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"), Server::Line(),
                             Server::Send("+OK\r\n1 120\r\n2 200\r\n.\r\n")}),
                   more});
}

const std::string kListed = kLogin + "STAT\r\nUIDL\r\nLIST\r\n";

class POP3ClientTest : public POP3ClientFixture {
protected:
    // The log from the line after the login on.
    std::vector<std::string> LogAfterLogin() const {
        std::vector<std::string> lines = LogLines();
        // A login makes five lines: greeting, USER, its answer, the masked PASS and its answer.
        // The minimum keeps the erase within a shorter log, where going past the end would be
        // undefined.
        lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(5, lines.size()));
        return lines;
    }
    bool Logged(std::string_view line) const { return logger->Has(line); }
    bool LogMentions(std::string_view text) const { return logger->Mentions(text); }
};

TEST_F(POP3ClientTest, LogsInWithTheCommandsAsSentAndThePasswordMasked) {
    Server server(LoggedIn({Server::Eof()}));
    Open(server.Port());
    EXPECT_EQ(Connect("joe", "pw"), S_OK);
    connector->Close();
    // The server has to get the real password while the log shows asterisks, so both sides are
    // checked.
    EXPECT_EQ(server.Received(), kLogin + "<eof>");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"0 <<< +OK ready", "0 >>> USER joe\r\n", "0 <<< +OK",
                                                    "0 >>> PASS *****", "0 <<< +OK logged in"}));
}

TEST_F(POP3ClientTest, ConnectJudgesEachAnswerOfTheLogin) {
    struct Case {
        const char* name;
        Steps steps;
        HRESULT result;
        std::string received; // "<eof>" where the client closed the connection
        std::string logged;   // one line of the log, whole
    };
    // Each step of the login can be the one refused, and the bytes received show that nothing
    // follows a refusal: after a "-ERR" or empty greeting not even USER is sent. The split
    // greeting has breaks inside "+OK" and between CR and LF, which must still make one line.
    const Case cases[] = {
        {"greeting +ok in lower case",
         {Server::Reply("+ok ready"), Server::Line(), Server::Reply("+OK"), Server::Line(),
          Server::Reply("+OK"), Server::Eof()},
         S_OK,
         kLogin,
         "0 <<< +ok ready"},
        {"greeting split across pieces",
         Concat(
             {Pieces({"+O", "K rea", "dy\r", "\n"}),
              {Server::Line(), Server::Reply("+OK"), Server::Line(), Server::Reply("+OK"), Server::Eof()}}),
         S_OK, kLogin, "0 <<< +OK ready"},
        {"greeting -ERR", {Server::Reply("-ERR busy"), Server::Eof()}, E_FAIL, "<eof>", "0 <<< -ERR busy"},
        {"empty greeting", {Server::Reply(""), Server::Eof()}, E_FAIL, "<eof>", "0 <<< "},
        {"USER refused",
         {Server::Reply("+OK"), Server::Line(), Server::Reply("-ERR no such user"), Server::Eof()},
         E_FAIL,
         "USER joe\r\n<eof>",
         "0 <<< -ERR no such user"},
        {"PASS refused",
         {Server::Reply("+OK"), Server::Line(), Server::Reply("+OK"), Server::Line(),
          Server::Reply("-ERR [AUTH] Authentication failed."), Server::Eof()},
         E_FAIL,
         kLogin + "<eof>",
         "0 <<< -ERR [AUTH] Authentication failed."},
    };
    for (const Case& c : cases) {
        Fresh();
        Server server(c.steps);
        Open(server.Port());
        EXPECT_EQ(Connect("joe", "pw"), c.result) << c.name;
        // A refusal closed the connector already; closing again changes nothing.
        connector->Close();
        // Refused cases name the "<eof>" in their own text. A successful login stays open until
        // the Close above, so its "<eof>" is added here.
        EXPECT_EQ(server.Received(), c.received + (c.result == S_OK ? "<eof>" : "")) << c.name;
        EXPECT_TRUE(Logged(c.logged)) << c.name;
        // Looks for the password together with the CR that ends the PASS command, the form it
        // would have if the command were logged as sent.
        EXPECT_FALSE(LogMentions("pw\r")) << c.name;
    }
}

TEST_F(POP3ClientTest, NoGreetingEndsConnectWithTheConnectorsFailure) {
    struct Case {
        const char* name;
        Steps steps;
        LONG timeout;
        std::string logged;
    };
    // A script with only a pause ends by itself, which closes the connection from the server's
    // side. One with only Eof() keeps it open and silent, so the 200 ms timeout has to end the
    // wait.
    const Case cases[] = {
        {"the server closes",
         {Server::Pause(50)},
         5000,
         "2 SocketConnector::ReadString - Can't read data.\r\nOther side terminated connection"},
        {"the server stays silent", {Server::Eof()}, 200, "2 Connection timeout: 127.0.0.1"},
    };
    for (const Case& c : cases) {
        Fresh();
        Server server(c.steps);
        Open(server.Port());
        connector->put_Timeout(c.timeout);
        EXPECT_EQ(Connect("joe", "pw"), E_FAIL) << c.name;
        // The caller learns why too, not only the log: the connector's words are in the error object.
        EXPECT_EQ(ErrorWords().substr(0, c.logged.size() - 2), c.logged.substr(2)) << c.name;
        connector->Close();
        server.Received();
        const std::vector<std::string> lines = LogLines();
        // A single line means that the failure is logged once and that no command was sent after
        // it.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].substr(0, c.logged.size()), c.logged) << c.name;
    }
}

TEST_F(POP3ClientTest, LineBreaksInUserOrPasswordAreRefusedBeforeAnythingIsSent) {
    // Put into a command as it is, "joe\r\nDELE 1" would reach the server as two commands. A lone
    // CR or a lone LF is refused as well, in either argument.
    const std::pair<const char*, const char*> cases[] = {
        {"joe\r\nDELE 1", "pw"},
        {"joe", "pw\r\nDELE 1"},
        {"joe", "pw\n"},
        {"jo\re", "pw"},
    };
    for (const auto& [user, password] : cases) {
        Fresh();
        // The server greets and then waits for the close, so any USER sent in spite of the refusal
        // would take the place of the expected "<eof>".
        Server server({Server::Reply("+OK ready"), Server::Eof()});
        Open(server.Port());
        EXPECT_EQ(Connect(user, password), E_INVALIDARG) << user << "/" << password;
        connector->Close();
        EXPECT_EQ(server.Received(), "<eof>");
        EXPECT_FALSE(LogMentions("DELE")) << user << "/" << password;
        EXPECT_FALSE(LogMentions(">>>")) << user << "/" << password;
    }
}

TEST_F(POP3ClientTest, ListsUidsAndSizesByPositionAndLogsTheListings) {
    Server server(Listed({Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    EXPECT_EQ(client->LoadMessagesInfo(), S_OK);
    EXPECT_EQ(QueueSize(), 2);
    // The table is indexed from 0 and POP3 numbers messages from 1, so index 1 is message 2.
    // Reading the second entry first shows that the lookup does not depend on the order of calls.
    const Info second = MessageInfo(1);
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.uid, "bbb");
    EXPECT_EQ(second.size, 200);
    const Info first = MessageInfo(0);
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.uid, "aaa");
    EXPECT_EQ(first.size, 120);
    connector->Close();
    EXPECT_EQ(server.Received(), kListed + "<eof>");
    // A listing is one log entry with its inner line breaks and without the last one; the end line
    // "." follows as an entry of its own.
    EXPECT_EQ(LogAfterLogin(),
              (std::vector<std::string>{"0 >>> STAT", "0 <<< +OK 2 320", "0 >>> UIDL",
                                        "0 <<< +OK\r\n1 aaa\r\n2 bbb", "0 <<< .", "0 >>> LIST",
                                        "0 <<< +OK\r\n1 120\r\n2 200", "0 <<< ."}));
}

// A listing of a large maildrop would be a log line of megabytes: the log keeps its first lines and
// counts the rest, while the table takes them all.
TEST_F(POP3ClientTest, ALongListingIsLoggedAsItsFirstLinesAndACount) {
    // Five more than the 20 listing lines that the log keeps, so both the kept part and the count
    // of the rest can be checked.
    constexpr int kMessages = 25;
    std::string uidl = "+OK\r\n", list = "+OK\r\n", rest;
    for (int i = 1; i <= kMessages; ++i) {
        const std::string line = std::to_string(i) + " uid-" + std::to_string(i) + "\r\n";
        uidl += line;
        list += std::to_string(i) + " 100\r\n";
        if (i > 20)
            rest += line;
    }
    Server server(
        LoggedIn({Server::Line(), Server::Reply("+OK 25 2500"), Server::Line(), Server::Send(uidl + ".\r\n"),
                  Server::Line(), Server::Send(list + ".\r\n"), Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    EXPECT_EQ(client->LoadMessagesInfo(), S_OK);
    EXPECT_EQ(QueueSize(), kMessages);
    EXPECT_EQ(MessageInfo(kMessages - 1).uid, "uid-25");
    connector->Close();
    const std::vector<std::string> log = LogAfterLogin();
    // STAT and its answer take two entries; UIDL and LIST take four each: command, first lines,
    // count of the rest, end line. That puts the two counts at indexes 4 and 8.
    ASSERT_EQ(log.size(), 10u);
    const std::string first20 = uidl.substr(0, uidl.find("21 uid-21") - 2);
    EXPECT_EQ(log[3], "0 <<< " + first20);
    EXPECT_EQ(log[4], "0 (5 more lines of the answer not logged, " + std::to_string(rest.size()) + " bytes)");
    EXPECT_EQ(log[5], "0 <<< .");
    EXPECT_EQ(log[8], "0 (5 more lines of the answer not logged, 40 bytes)");
}

TEST_F(POP3ClientTest, AnEmptyMaildropSendsNeitherUidlNorList) {
    // After the STAT answer the server only waits for the close, so a UIDL or LIST would show in
    // the bytes received.
    Server server(LoggedIn({Server::Line(), Server::Reply("+OK 0 0"), Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    EXPECT_EQ(client->LoadMessagesInfo(), S_OK);
    EXPECT_EQ(QueueSize(), 0);
    connector->Close();
    EXPECT_EQ(server.Received(), kLogin + "STAT\r\n<eof>");
}

// A STAT count the table cannot hold is refused before anything is allocated or listed.
TEST_F(POP3ClientTest, AMaildropBeyondTheLimitIsNotListed) {
    // 2000000000 still fits a LONG, whose maximum is 2147483647, so it is the limit of 1000000
    // that refuses it and not an overflow of the count.
    Server server(LoggedIn({Server::Line(), Server::Reply("+OK 2000000000 1"), Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    EXPECT_EQ(client->LoadMessagesInfo(), E_FAIL);
    EXPECT_EQ(QueueSize(), 0);
    EXPECT_EQ(LogLines().back(), "2 POP3Client::LoadMessagesInfo - listing too large: the maildrop holds "
                                 "2000000000 messages, over the 1000000 a listing takes");
    connector->Close();
    EXPECT_EQ(server.Received(), kLogin + "STAT\r\n<eof>");
}

TEST_F(POP3ClientTest, ListingsAreReadWhateverTheirPiecesAndQuirks) {
    struct Case {
        const char* name;
        std::vector<std::string> stat, uidl, list; // the answers, piece by piece
        std::vector<Info> infos;
    };
    // The cases vary two things: what the lines say and where the pieces break. In the last one
    // the pieces join to the line "..2 b", whose first dot is stuffing; the client must not take
    // the dot at the end of the first piece for the end line, and the uid is still what follows
    // the blank, "b".
    const Case cases[] = {
        {"+ok in lower case",
         {"+ok 1 5\r\n"},
         {"+ok\r\n1 a\r\n.\r\n"},
         {"+oK\r\n1 5\r\n.\r\n"},
         {{1, "a", 5}}},
        {"a UIDL line without a blank fills nothing",
         {"+OK 2 9\r\n"},
         {"+OK\r\nnoblank\r\n2 b\r\n.\r\n"},
         {"+OK\r\n1 4\r\n2 5\r\n.\r\n"},
         {{1, "b", 4}, {2, "", 5}}},
        {"two blanks after the number",
         {"+OK 1 5\r\n"},
         {"+OK\r\n1  a\r\n.\r\n"},
         {"+OK\r\n1 5\r\n.\r\n"},
         {{1, " a", 5}}},
        {"more lines than STAT counted",
         {"+OK 1 5\r\n"},
         {"+OK\r\n1 a\r\n2 b\r\n.\r\n"},
         {"+OK\r\n1 5\r\n2 6\r\n.\r\n"},
         {{1, "a", 5}}},
        {"listings without lines", {"+OK 1 5\r\n"}, {"+OK\r\n.\r\n"}, {"+OK\r\n.\r\n"}, {{1, "", 0}}},
        {"every line end split across pieces",
         {"+O", "K 2 9\r", "\n"},
         {"+OK\r", "\n1 a\r\n2 b\r", "\n.", "\r\n"},
         {"+OK\r\n", ".", "1 4\r\n2 5\r\n.\r", "\n"},
         {{1, "a", 4}, {2, "b", 5}}},
        {"empty listings split after the status line",
         {"+OK 1 5\r\n"},
         {"+OK\r\n", ".\r", "\n"},
         {"+OK\r\n.", "\r\n"},
         {{1, "", 0}}},
        {"a stuffed line is not the end line",
         {"+OK 2 9\r\n"},
         {"+OK\r\n1 a\r\n.", ".2 b\r\n.\r\n"},
         {"+OK\r\n1 4\r\n2 5\r\n.\r\n"},
         {{1, "a", 4}, {2, "b", 5}}},
    };
    for (const Case& c : cases) {
        Fresh();
        // Each command is taken by its own Line() before the pieces of its answer go out, so no
        // answer can arrive ahead of its command.
        Server server(LoggedIn(Concat({{Server::Line()},
                                       Pieces(c.stat),
                                       {Server::Line()},
                                       Pieces(c.uidl),
                                       {Server::Line()},
                                       Pieces(c.list),
                                       {Server::Eof()}})));
        Open(server.Port());
        ASSERT_EQ(Connect("joe", "pw"), S_OK) << c.name;
        EXPECT_EQ(client->LoadMessagesInfo(), S_OK) << c.name;
        // The size of the table follows STAT and not the listings: two lines against a count of 1
        // give one entry, and no lines at all still give one, with an empty uid and size 0.
        ASSERT_EQ(QueueSize(), LONG(c.infos.size())) << c.name;
        for (std::size_t i = 0; i < c.infos.size(); ++i) {
            const Info info = MessageInfo(LONG(i));
            EXPECT_EQ(info.number, c.infos[i].number) << c.name << " #" << i;
            EXPECT_EQ(info.uid, c.infos[i].uid) << c.name << " #" << i;
            EXPECT_EQ(info.size, c.infos[i].size) << c.name << " #" << i;
        }
        connector->Close();
        EXPECT_EQ(server.Received(), kListed + "<eof>") << c.name;
        // An end line missed because it was split would leave the client reading until its
        // timeout, and this tells such a wait from a prompt finish.
        EXPECT_FALSE(LogMentions("Connection timeout")) << c.name;
    }
}

// A one-line "-ERR" to a multi-line command ends it at once: the client closes without waiting for
// an end line that never comes.
TEST_F(POP3ClientTest, ANegativeAnswerToAListingEndsAtOnceAndCloses) {
    struct Case {
        const char* name;
        Steps steps;
        std::string received;
        std::string logged;
    };
    // The steps of each case begin with the answer to STAT, since the Line() that takes STAT is
    // added where the server is made.
    const Case cases[] = {
        {"STAT", {Server::Reply("-ERR locked")}, "STAT\r\n", "0 <<< -ERR locked"},
        {"UIDL",
         {Server::Reply("+OK 1 5"), Server::Line(), Server::Reply("-ERR UIDL not supported")},
         "STAT\r\nUIDL\r\n",
         "0 <<< -ERR UIDL not supported"},
        {"LIST",
         {Server::Reply("+OK 1 5"), Server::Line(), Server::Send("+OK\r\n1 a\r\n.\r\n"), Server::Line(),
          Server::Reply("-ERR no listing")},
         "STAT\r\nUIDL\r\nLIST\r\n",
         "0 <<< -ERR no listing"},
    };
    for (const Case& c : cases) {
        Fresh();
        Server server(LoggedIn(Concat({{Server::Line()}, c.steps, {Server::Eof()}})));
        Open(server.Port());
        ASSERT_EQ(Connect("joe", "pw"), S_OK) << c.name;
        EXPECT_EQ(client->LoadMessagesInfo(), E_FAIL) << c.name;
        // The test has not closed the connector, and the server's last step waits for the client
        // to close. Getting "<eof>" here means that LoadMessagesInfo closed the connection itself.
        EXPECT_EQ(server.Received(), kLogin + c.received + "<eof>") << c.name;
        const std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty()) << c.name;
        // The refusal is the last thing logged: closing the connection adds no line and no QUIT
        // goes out.
        EXPECT_EQ(lines.back(), c.logged) << c.name;
        EXPECT_FALSE(LogMentions("Connection timeout")) << c.name;
    }
}

TEST_F(POP3ClientTest, IndexesPastTheTableDoNothingAndNegativeOnesAreRefused) {
    Server server(Listed({Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    // The table has two entries, so this is 2, the first index past it and the likeliest one for
    // an off-by-one mistake to let through.
    const LONG end = QueueSize();

    const Info info = MessageInfo(end);
    // The entries of this table have the numbers 1 and 2 and the uids "aaa" and "bbb", so none of
    // them could produce these values.
    EXPECT_EQ(info.number, -1);
    EXPECT_EQ(info.uid, "(unset)");
    EXPECT_EQ(info.size, -1);
    ComPtr<IKVBMessage> message = NewMessage();
    // Success with nothing done: the same message object goes through both calls and must still be
    // without text afterwards. The bytes received at the end confirm that no RETR, TOP or DELE was
    // sent.
    EXPECT_EQ(client->LoadMessage(end, message.Get()), S_OK);
    EXPECT_EQ(client->LoadHeader(end, message.Get()), S_OK);
    EXPECT_EQ(client->DeleteMessage(end), S_OK);
    EXPECT_EQ(TextOfMessage(message.Get()), "(none)");

    LONG number = 0;
    // A negative index is an error, unlike one past the end. The check has to come before any
    // command is sent, as the server is only waiting for the close.
    EXPECT_EQ(client->get_MessageInfo(-1, &number, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(client->LoadMessage(-1, message.Get()), E_INVALIDARG);
    EXPECT_EQ(client->LoadHeader(-1, message.Get()), E_INVALIDARG);
    EXPECT_EQ(client->DeleteMessage(-1), E_INVALIDARG);

    connector->Close();
    EXPECT_EQ(server.Received(), kListed + "<eof>");
}

TEST_F(POP3ClientTest, MessageAndHeaderReachTheMessageUnstuffed) {
    struct Case {
        const char* name;
        bool header;
        std::vector<std::string> answer; // piece by piece
        std::string command;
        std::string logged;
        std::string text;
    };
    // The split RETR joins to the lines "..", "...x" and ".". The first two lose one dot each and
    // give "." and "..x", and the lone dot ends the answer. The line break before the end line is
    // dropped from the text, which is why the TOP case ends with one line break and not two. A dot
    // inside a line, as in "X-A: .b", stays.
    const Case cases[] = {
        {"RETR",
         false,
         {"+OK 40 octets\r\nSubject: a\r\n\r\nbody\r\n..dot\r\n.\r\n"},
         "RETR 2\r\n",
         "0 Message received ok",
         "Subject: a\r\n\r\nbody\r\n.dot"},
        {"RETR, the end line and a stuffed line split",
         false,
         {"+OK\r", "\nSubject: a\r\n\r\n.", ".\r\n.", "..x\r\n.", "\r\n"},
         "RETR 2\r\n",
         "0 Message received ok",
         "Subject: a\r\n\r\n.\r\n..x"},
        {"TOP",
         true,
         {"+OK top of message follows\r\nSubject: a\r\nX-A: .b\r\n\r\n.\r\n"},
         "TOP 2 0\r\n",
         "0 Header received ok",
         "Subject: a\r\nX-A: .b\r\n"},
        {"RETR of an empty message sets nothing",
         false,
         {"+OK 0 octets\r\n.\r\n"},
         "RETR 2\r\n",
         "0 Message received ok",
         "(none)"},
    };
    for (const Case& c : cases) {
        Fresh();
        Server server(Listed(Concat({{Server::Line()}, Pieces(c.answer), {Server::Eof()}})));
        Open(server.Port());
        ASSERT_EQ(Connect("joe", "pw"), S_OK) << c.name;
        ASSERT_EQ(client->LoadMessagesInfo(), S_OK) << c.name;
        ComPtr<IKVBMessage> message = NewMessage();
        // Index 1 has to be sent as message number 2 in both commands; TOP also gets a 0 to ask
        // for no body lines.
        EXPECT_EQ(c.header ? client->LoadHeader(1, message.Get()) : client->LoadMessage(1, message.Get()),
                  S_OK)
            << c.name;
        EXPECT_EQ(TextOfMessage(message.Get()), c.text) << c.name;
        connector->Close();
        EXPECT_EQ(server.Received(), kListed + c.command + "<eof>") << c.name;
        const std::vector<std::string> log = LogAfterLogin();
        // The text of a message is not logged, only that it came, so the command and the receipt
        // are the last two lines.
        EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
                  (std::vector<std::string>{"0 >>> " + c.command, c.logged}))
            << c.name;
    }
}

TEST_F(POP3ClientTest, AFailedRetrievalLeavesTheMessageAsItWas) {
    struct Case {
        const char* name;
        bool header;
        Steps steps;
        LONG timeout;
        std::string logged; // the start of the last log line
        bool closedByClient;
    };
    // The first two cases end in a refusal, after which the client closes. In the other two the
    // answer breaks off after its first header line, through the server's close or through a
    // silence of 1000 ms against a timeout of 200 ms.
    const Case cases[] = {
        {"-ERR to RETR",
         false,
         {Server::Reply("-ERR no such message")},
         5000,
         "0 <<< -ERR no such message",
         true},
        {"-ERR to TOP",
         true,
         {Server::Reply("-ERR TOP not supported")},
         5000,
         "0 <<< -ERR TOP not supported",
         true},
        {"the server closes mid-RETR",
         false,
         {Server::Send("+OK\r\nSubject: a\r\n")},
         5000,
         "2 SocketConnector::ReadString - Can't read data.\r\nOther side terminated connection",
         false},
        {"the server goes silent mid-TOP",
         true,
         {Server::Send("+OK\r\nSubject: a\r\n"), Server::Pause(1000)},
         200,
         "2 Connection timeout: 127.0.0.1",
         false},
    };
    for (const Case& c : cases) {
        Fresh();
        Steps more{Server::Line()};
        more.insert(more.end(), c.steps.begin(), c.steps.end());
        // Only a refusal makes the server wait for the client to close. In the other cases its
        // script ends by itself, so a wait for "<eof>" would not fit.
        if (c.closedByClient)
            more.push_back(Server::Eof());
        Server server(Listed(more));
        Open(server.Port());
        ASSERT_EQ(Connect("joe", "pw"), S_OK) << c.name;
        ASSERT_EQ(client->LoadMessagesInfo(), S_OK) << c.name;
        // Set only after the login and the listing, so that the short timeout applies to the
        // retrieval alone and a slow start cannot fail the case.
        connector->put_Timeout(c.timeout);
        ComPtr<IKVBMessage> message = NewMessage();
        EXPECT_EQ(c.header ? client->LoadHeader(0, message.Get()) : client->LoadMessage(0, message.Get()),
                  E_FAIL)
            << c.name;
        // In the last two cases a header line had already arrived, and even that must not reach
        // the message: it is filled from a complete answer or not at all.
        EXPECT_EQ(TextOfMessage(message.Get()), "(none)") << c.name;
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(lines.back().substr(0, c.logged.size()), c.logged) << c.name;
        EXPECT_FALSE(LogMentions("received ok")) << c.name;
        if (c.closedByClient) {
            EXPECT_EQ(server.Received(), kListed + (c.header ? "TOP 1 0\r\n" : "RETR 1\r\n") + "<eof>")
                << c.name;
            EXPECT_FALSE(LogMentions("Connection timeout")) << c.name;
        }
        connector->Close();
    }
}

TEST_F(POP3ClientTest, DeleteSendsDeleAndKeepsTheEntry) {
    Server server(Listed({Server::Line(), Server::Reply("+OK message 2 deleted"), Server::Line(),
                          Server::Reply("-ERR message 1 already deleted"), Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    // No CAPA was asked for in this session, so DeleteMessage reads the server's answer itself,
    // and the refusal below comes back from the very call that caused it.
    EXPECT_EQ(client->DeleteMessage(1), S_OK);
    // DELE only marks a message, and the numbers of the others stay as they are until the session
    // ends. Keeping the entry keeps index and message number in step for later calls.
    EXPECT_EQ(QueueSize(), 2);
    EXPECT_EQ(MessageInfo(1).uid, "bbb");
    EXPECT_EQ(client->DeleteMessage(0), E_FAIL);
    // Reached without closing the connector: the refused DELE has already made the client close
    // the connection.
    EXPECT_EQ(server.Received(), kListed + "DELE 2\r\nDELE 1\r\n<eof>");
    const std::vector<std::string> log = LogAfterLogin();
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"0 >>> DELE 2\r\n", "0 <<< +OK message 2 deleted", "0 >>> DELE 1\r\n",
                                        "0 <<< -ERR message 1 already deleted"}));
}

TEST_F(POP3ClientTest, DisconnectSignsOffAndLeavesTheConnectorToItsOwner) {
    // The second Line() is for the NOOP that the test writes through the connector after the QUIT,
    // which can only arrive if the connection is still open.
    Server server(LoggedIn({Server::Line(), Server::Reply("+OK bye"), Server::Line(), Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    EXPECT_EQ(client->Disconnect(), S_OK);
    EXPECT_EQ(LogAfterLogin(), (std::vector<std::string>{"0 >>> QUIT", "0 <<< +OK bye"}));
    // The client let go of the connector without closing it: it still carries its owner's line, and a
    // second Disconnect has nothing to send.
    connector->WriteString(vlm::Bstr(u"NOOP\r\n").Get());
    EXPECT_EQ(client->Disconnect(), S_OK);
    connector->Close();
    EXPECT_EQ(server.Received(), kLogin + "QUIT\r\nNOOP\r\n<eof>");
}

TEST_F(POP3ClientTest, ANegativeAnswerToQuitFailsTheDisconnect) {
    // The server kept the messages marked for deletion: the caller must not count them removed.
    Server server(LoggedIn({Server::Line(), Server::Reply("-ERR some deleted messages not removed"),
                            Server::Line(), Server::Eof()}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    // The caller learns of the refusal once, from this call; the client lets go of the connector
    // all the same, so the next call has nothing left to sign off from.
    EXPECT_EQ(client->Disconnect(), E_FAIL);
    EXPECT_EQ(LogAfterLogin(),
              (std::vector<std::string>{"0 >>> QUIT", "0 <<< -ERR some deleted messages not removed"}));
    EXPECT_EQ(client->Disconnect(), S_OK) << "the connector was let go";
    connector->Close();
}

TEST_F(POP3ClientTest, DisconnectFromAClosedServerFailsAndLetsGo) {
    Server server(LoggedIn({Server::Pause(50)}));
    Open(server.Port());
    ASSERT_EQ(Connect("joe", "pw"), S_OK);
    // Waits until the server has finished its steps, so that QUIT meets a connection already
    // closed and the result does not depend on timing.
    server.Received();
    EXPECT_EQ(client->Disconnect(), E_FAIL);
    const std::vector<std::string> failed = LogLines();
    // Writing to a peer that has closed can still succeed, with only the read after it failing, so
    // the test takes a failure line from whichever connector call reports it.
    EXPECT_TRUE(std::any_of(failed.begin(), failed.end(),
                            [](const std::string& line) { return line.starts_with("2 SocketConnector::"); }));
    const std::size_t logged = LogLines().size();
    EXPECT_EQ(client->Disconnect(), S_OK);
    // An unchanged log shows that the second Disconnect neither sent a command nor ran into the
    // dead connection again.
    EXPECT_EQ(LogLines().size(), logged);
}

// As the account page and scripts reach it: registered with the library, created by ProgID, called by
// name through IDispatch; made outside a host, it has no logger and works all the same.
TEST_F(POP3ClientTest, TheLibraryServesTheClientByProgIdAndName) {
    // The handle is held until the end of the test, so the library stays loaded for as long as
    // objects made by it are in use.
    void* library = dlopen(CONNECTORS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    ASSERT_EQ(vlm::testing::CallLibraryEntry(CONNECTORS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    CLSID clientClass{};
    ASSERT_EQ(CLSIDFromProgID(u"Connectors.KVBPOP3Client", &clientClass), S_OK);
    EXPECT_EQ(clientClass, CLSID_KVBPOP3Client);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(CoCreateInstance(clientClass, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(dispatch.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IKVBPOP3Client> typed;
    EXPECT_EQ(dispatch.As(typed), S_OK);

    // Scripts compiled against these numbers depend on them, so they must not change. The Invoke
    // calls below use 3, 7 and 6 directly.
    const std::pair<std::u16string, DISPID> names[] = {
        {u"Connect", 1},    {u"Disconnect", 2},  {u"LoadMessagesInfo", 3}, {u"LoadMessage", 4},
        {u"LoadHeader", 5}, {u"MessageInfo", 6}, {u"QueueSize", 7},        {u"DeleteMessage", 8},
    };
    for (const auto& [name, id] : names) {
        // GetIDsOfNames takes pointers to writable text, so each name is copied out of the const
        // table first.
        std::u16string text = name;
        LPOLESTR asked[] = {text.data()};
        DISPID found = DISPID_UNKNOWN;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, asked, 1, 0, &found), S_OK);
        EXPECT_EQ(found, id) << std::string(name.begin(), name.end());
    }

    Server server(Listed({Server::Eof()}));
    Open(server.Port());
    // Connects through the typed interface because the connector is an object of the fixture; the
    // calls after it go through IDispatch on the same client and so see its session.
    ASSERT_EQ(typed->Connect(connector.Get(), BstrOf("joe").Get(), BstrOf("pw").Get(), 7), S_OK);
    DISPPARAMS none{};
    VARIANT result;
    // Invoke may overwrite the result without looking at it, and VariantClear reads its type, so
    // it has to start out as a valid empty VARIANT.
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    VariantClear(&result);
    EXPECT_EQ(dispatch->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 2);
    // MessageInfo(1, number, uid, size): the out-arguments passed by reference, as VBScript does.
    VARIANT number, uid, size;
    VariantInit(&number);
    VariantInit(&uid);
    VariantInit(&size);
    // IDispatch takes arguments last to first: args[3] is the index, args[2] the number, args[1]
    // the uid and args[0] the size. Filling them in the order of the signature would pass the size
    // as the index.
    VARIANT args[4];
    args[3].vt = VT_I4;
    args[3].lVal = 1;
    args[2].vt = VT_BYREF | VT_VARIANT;
    args[2].pvarVal = &number;
    args[1].vt = VT_BYREF | VT_VARIANT;
    args[1].pvarVal = &uid;
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &size;
    DISPPARAMS info{args, nullptr, 4, 0};
    EXPECT_EQ(dispatch->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &info, nullptr, nullptr, nullptr), S_OK);
    // The outputs start empty, so the types show that the call wrote through the references: index
    // 1 gives number 2, "bbb" and 200, the same as through the typed interface.
    EXPECT_EQ(number.vt, VT_I4);
    EXPECT_EQ(number.lVal, 2);
    ASSERT_EQ(uid.vt, VT_BSTR);
    EXPECT_EQ(Ansi(uid.bstrVal), "bbb");
    EXPECT_EQ(size.vt, VT_I4);
    EXPECT_EQ(size.lVal, 200);
    // The uid holds a string that now belongs to the caller and has to be freed; the two VT_I4
    // values own nothing.
    VariantClear(&uid);
    connector->Close();
    EXPECT_EQ(server.Received(), kListed + "<eof>");
    EXPECT_TRUE(LogLines().empty());

    // Both references go before the library is unloaded. Their Release code lives in it, so
    // releasing them after dlclose could call into memory that is no longer mapped.
    typed = nullptr;
    dispatch = nullptr;
    dlclose(library);
}

} // namespace
} // namespace pop3client_test
