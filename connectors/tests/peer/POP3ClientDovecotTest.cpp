// The POP3 client against the private Dovecot: it logs in, lists the seeded messages with their UIDs and
// sizes, loads a message and a header with the seeded text, deletes a message for good and signs off.
#include "connectors/tests/POP3ClientTestSupport.h"
#include "connectors/tests/peers/DovecotServer.h"

namespace pop3client_test {
namespace {

const std::string kUser = "pop3client";
const std::string kPassword = "client-secret";
// Seeded with CR LF line ends, so Dovecot's sizes are the texts' lengths.
const std::string kFirst =
    "From: a@example.org\r\nSubject: first\r\n\r\nbody one\r\n.leading dot\r\n..two dots\r\n";
const std::string kSecond = "From: b@example.org\r\nSubject: second\r\n\r\nbody two\r\n";

class POP3ClientDovecotTest : public POP3ClientFixture {
protected:
    void SetUp() override {
        POP3ClientFixture::SetUp();
        dovecot.AddUser(kUser, kPassword);
        dovecot.ClearMailbox(kUser);
        dovecot.SeedMessage(kUser, kFirst);
        dovecot.SeedMessage(kUser, kSecond);
    }

    // A fresh client and connector logged in to Dovecot.
    void LogIn() {
        Fresh();
        Open(dovecot.Pop3Port());
        ASSERT_EQ(Connect(kUser, kPassword), S_OK);
    }

    DovecotServer& dovecot = DovecotServer::Shared();
};

TEST_F(POP3ClientDovecotTest, LoadsTheSeededMessagesAndDeletesOne) {
    LogIn();
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    ASSERT_EQ(QueueSize(), 2);
    const Info first = MessageInfo(0);
    const Info second = MessageInfo(1);
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(first.size, LONG(kFirst.size()));
    EXPECT_EQ(second.size, LONG(kSecond.size()));
    EXPECT_FALSE(first.uid.empty());
    EXPECT_NE(first.uid, second.uid);

    // The text comes without the line end of its last line, which the end line takes.
    ComPtr<IKVBMessage> message = NewMessage();
    EXPECT_EQ(client->LoadMessage(0, message.Get()), S_OK);
    EXPECT_EQ(TextOfMessage(message.Get()), kFirst.substr(0, kFirst.size() - 2));
    ComPtr<IKVBMessage> header = NewMessage();
    EXPECT_EQ(client->LoadHeader(1, header.Get()), S_OK);
    EXPECT_EQ(TextOfMessage(header.Get()), "From: b@example.org\r\nSubject: second\r\n");

    EXPECT_EQ(client->DeleteMessage(0), S_OK);
    EXPECT_EQ(client->Disconnect(), S_OK);
    connector->Close();
    EXPECT_TRUE(logger->Has("0 >>> QUIT"));
    EXPECT_FALSE(logger->Mentions(kPassword));

    // Dovecot removed the message at QUIT; a new session lists the other one alone.
    EXPECT_EQ(dovecot.Messages(kUser), std::vector<std::string>{kSecond});
    LogIn();
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    ASSERT_EQ(QueueSize(), 1);
    EXPECT_EQ(MessageInfo(0).uid, second.uid);
    EXPECT_EQ(client->Disconnect(), S_OK);
    connector->Close();
}

TEST_F(POP3ClientDovecotTest, AWrongPasswordIsRefusedWithDovecotsAnswer) {
    Open(dovecot.Pop3Port());
    EXPECT_EQ(Connect(kUser, "wrong-password"), E_FAIL);
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("0 <<< -ERR", 0), 0u) << lines.back();
    EXPECT_TRUE(logger->Has("0 >>> PASS *****"));
    EXPECT_FALSE(logger->Mentions("wrong-password"));
}

TEST_F(POP3ClientDovecotTest, AMessageNumberDovecotDoesNotHaveIsRefusedAtOnce) {
    LogIn();
    ASSERT_EQ(client->LoadMessagesInfo(), S_OK);
    // Deleted in this session: Dovecot answers RETR and TOP with one "-ERR" line.
    ASSERT_EQ(client->DeleteMessage(0), S_OK);
    ComPtr<IKVBMessage> message = NewMessage();
    EXPECT_EQ(client->LoadMessage(0, message.Get()), E_FAIL);
    EXPECT_EQ(TextOfMessage(message.Get()), "(none)");
    EXPECT_EQ(LogLines().back().rfind("0 <<< -ERR", 0), 0u) << LogLines().back();
    EXPECT_FALSE(logger->Mentions("Connection timeout"));
    // The refusal closed the connection before QUIT: nothing was deleted.
    EXPECT_EQ(dovecot.Messages(kUser).size(), 2u);
}

} // namespace
} // namespace pop3client_test
