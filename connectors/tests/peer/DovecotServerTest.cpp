// The private Dovecot the peer tests share: users added while it runs log in over POP3 and IMAP with
// Python's own clients, and see the seeded messages in the order they were seeded.
#include "DovecotServer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace {

std::string Probe(const std::string& protocol, int port, const std::string& user,
                  const std::string& password) {
    const std::string command = "python3 " VLM_SOURCE_DIR "/connectors/tests/peers/mailbox_probe.py " +
                                protocol + " " + std::to_string(port) + " " + user + " " + password + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        output += buffer.data();
    pclose(pipe);
    return output;
}

TEST(DovecotServer, ServesSeededMessagesOverPop3AndImap) {
    DovecotServer& dovecot = DovecotServer::Shared();
    dovecot.AddUser("fixture", "first");
    dovecot.SeedMessage("fixture", "From: a@example.org\nSubject: one\n\nbody one\n");
    dovecot.SeedMessage("fixture", "From: b@example.org\r\nSubject: two\r\n\r\n.leading dot\r\n");
    // A password change is seen without a restart.
    dovecot.AddUser("fixture", "second");

    EXPECT_EQ(Probe("pop3", dovecot.Pop3Port(), "fixture", "second"), "one\ntwo\n");
    EXPECT_EQ(Probe("imap", dovecot.ImapPort(), "fixture", "second"), "one\ntwo\n");
    EXPECT_EQ(Probe("pop3", dovecot.Pop3Port(), "fixture", "first").rfind("refused", 0), 0u);
    EXPECT_EQ(Probe("imap", dovecot.ImapPort(), "fixture", "first").rfind("refused", 0), 0u);

    const auto messages = dovecot.Messages("fixture");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "From: b@example.org\r\nSubject: two\r\n\r\n.leading dot\r\n");
    dovecot.ClearMailbox("fixture");
    EXPECT_EQ(Probe("pop3", dovecot.Pop3Port(), "fixture", "second"), "");
}

} // namespace
