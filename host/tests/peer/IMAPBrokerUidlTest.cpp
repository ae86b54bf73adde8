// The UIDL that `velmora broker` answers for an IMAP account carries the folder's UIDVALIDITY, as the
// check's history does: a folder made again, whose UIDs start over, never hands a mail client an id it
// saw for another message.
#include "connectors/tests/peer/IMAPMailbox.h"
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"
#include "platform/testing/TempHome.h"

#include "DovecotServer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace imap_broker_uidl_test {

namespace {

constexpr char kUser[] = "imapuidl";
constexpr char kPassword[] = "Uidl-Secret-9";
constexpr char kFolder[] = "INBOX.Work";

// poplib's UIDL listing through the broker, one "N ID" a line.
std::string Uidl(int port) {
    return vlm::testing::RunShell(
               "python3 -c " +
               vlm::testing::ShellWord("import poplib, sys\n"
                                       "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=20)\n"
                                       "p.user('work'); p.pass_(sys.argv[2])\n"
                                       "for line in p.uidl()[1]: print(line.decode())\n"
                                       "p.quit()\n") +
               " " + std::to_string(port) + " " + vlm::testing::ShellWord(kPassword))
        .output;
}

TEST(IMAPBrokerUidl, AFolderMadeAgainGivesItsMessagesNewIds) {
    DovecotServer& dovecot = DovecotServer::Shared();
    dovecot.AddUser(kUser, kPassword);
    const imap_test::IMAPMailbox mailbox(dovecot.ImapPort(), kUser, kPassword);
    vlm::testing::TempHome home;
    vlm::testing::BrokerPeer broker{home};
    ASSERT_EQ(broker.AddAccount("imap", "work", "unused",
                                {"Server=127.0.0.1", "Port=" + std::to_string(dovecot.ImapPort()),
                                 std::string("Account=") + kUser, "Timeout=20000",
                                 std::string("IMAPFolder=") + kFolder, "CheckFolder=1", "LimitFlags=4"}),
              "");
    ASSERT_TRUE(broker.Start(VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt")) << broker.Failure();

    mailbox.Seed({kFolder}, {{kFolder, "-", "Subject: First\r\n\r\nOne.\r\n"}});
    const std::string first = Uidl(broker.Port());
    EXPECT_TRUE(std::regex_match(first, std::regex("1 VLM109:[0-9]+:[1-9][0-9]*:1\n"))) << first;
    EXPECT_EQ(Uidl(broker.Port()), first) << "the same message keeps its id";

    mailbox.Seed({kFolder}, {{kFolder, "-", "Subject: Another\r\n\r\nTwo.\r\n"}});
    ASSERT_EQ(mailbox.Read(kFolder).at(0).uid, 1u);
    const std::string second = Uidl(broker.Port());
    EXPECT_TRUE(std::regex_match(second, std::regex("1 VLM109:[0-9]+:[1-9][0-9]*:1\n"))) << second;
    EXPECT_NE(second, first);
}

} // namespace

} // namespace imap_broker_uidl_test
