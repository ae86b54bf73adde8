// `velmora broker` serving a signed message file that a rule matches: the client gets the file's own
// octets, as many as LIST promised, unless a rule changes a field, and then only that field's line.
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::BrokerTestClient;

// Trace fields around a signature, names spelt as their writers spell them, empty fields with and
// without a blank, folded lines and the envelope line a mailbox file leaves in front.
const std::string kSigned = "From alice@example.com Mon Jan  1 10:00:00 2024\r\n"
                            "Received: from relay.example.net\r\n"
                            "\tby mx.example.org; Mon, 1 Jan 2024 10:00:01 +0000\r\n"
                            "DKIM-Signature: v=1; a=rsa-sha256; d=example.com; h=from:subject:x-empty;\r\n"
                            " bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; b=AbCd\r\n"
                            "Received: from origin.example.com\r\n"
                            "From: Alice <alice@example.com>\r\n"
                            "SUBJECT: Order 12\r\n"
                            "X-Empty:\r\n"
                            "received: from laptop\r\n"
                            "X-Empty: \r\n"
                            "\r\n"
                            "Two lines\r\n"
                            "of body\r\n";

// The broker's usual rules, without the mark of the matching rule when bare is set.
std::string RulesFile(const std::string& folder, bool bare) {
    std::string rules = vlm::testing::ReadFile(BrokerPeer::kDefaultRules);
    if (bare) {
        const std::size_t mark = rules.find("SubjectMark=");
        const std::size_t lineStart = rules.rfind('\n', mark) + 1;
        rules.erase(lineStart, rules.find('\n', mark) + 1 - lineStart);
    }
    const std::string path = folder + (bare ? "/bare-rules.txt" : "/rules.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rules;
    return path;
}

struct Retrieved {
    std::string listed; // the LIST answer
    std::string text;   // the RETR answer's message, un-stuffed, without its end line
};

Retrieved RetrieveFirst(const BrokerPeer& broker) {
    BrokerTestClient client(broker.Host() + ":" + std::to_string(broker.Port()));
    Retrieved got;
    client.Line();
    client.Send("USER spool\r\nPASS s3cret\r\n");
    client.Line();
    client.Line();
    client.Send("LIST 1\r\nRETR 1\r\n");
    got.listed = client.Line();
    client.Line();
    for (std::string line = client.Line(); !line.empty() && line != ".\r\n"; line = client.Line())
        got.text += line.starts_with("..") ? line.substr(1) : line;
    client.Send("QUIT\r\n");
    client.Line();
    return got;
}

TEST(BrokerHeaderPeerTest, AMatchedMessageIsSentAsReadUnlessARuleChangesAField) {
    vlm::testing::TempHome home;
    const std::string spool = home.Path() + "/spool";
    std::filesystem::create_directories(spool);
    std::ofstream(spool + "/signed.eml", std::ios::binary) << kSigned;
    BrokerPeer broker(home);
    ASSERT_EQ(broker.AddAccount("rfc822", "spool", "s3cret",
                                {"Account=spool", "Directory=" + spool, "LimitFlags=4", "Flags=0x40000"}),
              "");

    ASSERT_TRUE(broker.Start(RulesFile(home.Path(), true))) << broker.Failure();
    Retrieved got = RetrieveFirst(broker);
    EXPECT_EQ(got.listed, "+OK 1 " + std::to_string(kSigned.size()) + "\r\n");
    EXPECT_EQ(got.text, kSigned) << "matched, nothing changed";
    // The session logs its summary after answering QUIT: only a stopped broker has surely written it.
    EXPECT_EQ(broker.Stop(), 0);
    EXPECT_NE(broker.Log().find("1 messages processed, 1 filtered"), std::string::npos) << broker.Log();

    ASSERT_TRUE(broker.Start(RulesFile(home.Path(), false))) << broker.Failure();
    got = RetrieveFirst(broker);
    std::string marked = kSigned;
    marked.replace(marked.find("SUBJECT: Order"), 14, "SUBJECT: [ORDER] Order");
    EXPECT_EQ(got.text, marked) << "the mark changes the Subject line alone";
    EXPECT_EQ(broker.Stop(), 0);
}

} // namespace
