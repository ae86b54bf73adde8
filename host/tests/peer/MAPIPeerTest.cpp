// `velmora broker` serving a folder of a MAPI store (the mapi kind, over the stand-in provider) to
// Python poplib: the unread messages listed with the store's sizes, their entry identifiers as UIDs in
// every session, each message converted with its dot lines stuffed on the way, TOP, and a DELE that
// leaves the store as it was.
#include "host/tests/peer/BrokerPeer.h"
#include "host/tests/peer/MAPIStoreFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::MAPIIdOf;
using vlm::testing::MAPIMessageFile;
using vlm::testing::PeerRun;

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class MAPIPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mapi = home.Path() + "/mapi";
        const std::string inbox = mapi + "/Work/Personal/Inbox";
        std::filesystem::create_directories(inbox);
        Write(mapi + "/provider.txt", "DefaultProfile: Other\n");
        Write(mapi + "/Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        Write(inbox + "/0001.msg", MAPIMessageFile("first", "line one\n.\n.sig\nthree\nfour\n", 1111, 0));
        Write(inbox + "/0002.msg", MAPIMessageFile("read before", "seen\n", 2222, 1));
        Write(inbox + "/0003.msg", MAPIMessageFile("Order 3", "third\n", 3333, 0));
        // Broker login, the profile by name, only unread messages.
        ASSERT_EQ(broker.AddAccount("mapi", "mapi", "s3cret",
                                    {"ClientDLL=" VLM_MAPI_PROVIDER_PATH, "ProfileName=Work",
                                     "ClientName=Mail Client", "MAPIStorage=Personal Folders",
                                     "MAPIStorageID=" + MAPIIdOf("Personal"), "MAPIFolder=Inbox",
                                     "MAPIFolderID=" + MAPIIdOf("Personal/Inbox"), "LimitFlags=4",
                                     "Flags=0x14400"}),
                  "");
        ASSERT_TRUE(broker.Start()) << broker.Failure();
    }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::map<std::string, std::string> StoreFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mapi))
            if (entry.is_regular_file())
                files[entry.path().lexically_relative(mapi).string()] = ReadAll(entry.path().string());
        return files;
    }

    PeerRun Poplib(const std::vector<std::string>& actions) {
        return vlm::testing::RunPoplib(broker, "mapi", "s3cret", actions);
    }

    vlm::testing::TempHome home;
    BrokerPeer broker{home};
    std::string mapi;
};

// poplib's TOP lines of a message it retrieved whole: the header with its empty line, then the first
// body lines.
std::string TopOf(const std::string& retrieved, int bodyLines) {
    std::string top = "top: +OK top of message follows\n";
    std::istringstream lines(retrieved);
    bool inBody = false;
    for (std::string line; std::getline(lines, line) && bodyLines >= 0;) {
        top += "| " + line + "\n";
        if (inBody)
            --bodyLines;
        inBody = inBody || line.empty();
        if (inBody && bodyLines == 0)
            break;
    }
    return top;
}

TEST_F(MAPIPeerTest, PoplibGetsTheUnreadMessagesConvertedAndTheStoreStaysAsItWas) {
    const auto before = StoreFiles();
    const std::string out = home.Path() + "/out";
    std::filesystem::create_directories(out);
    const PeerRun run = Poplib({"stat", "list", "uidl", "retr:1:" + out + "/1", "retr:2:" + out + "/2",
                                "top:1:0", "top:1:3", "dele:1", "dele:2", "quit"});
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();

    const std::string uids = "uidl: +OK\nuidl: 1 " + MAPIIdOf("Personal/Inbox/0001.msg") + "\nuidl: 2 " +
                             MAPIIdOf("Personal/Inbox/0003.msg") + "\n";
    const std::string listing =
        "stat: 2 4444\nlist: +OK 2 messages (4444) octets\nlist: 1 1111\nlist: 2 3333\n" + uids;
    EXPECT_NE(run.output.find(listing), std::string::npos) << run.output;
    // The status line repeats the store's size, not the converted text's.
    EXPECT_NE(run.output.find("retr: +OK 1111 octets subject=first defects=0\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("retr: +OK 3333 octets subject=[ORDER] Order 3 defects=0\n"), std::string::npos)
        << run.output;

    const std::string first = ReadAll(out + "/1");
    EXPECT_NE(first.find("\n\nline one\n.\n.sig\nthree\nfour\n"), std::string::npos) << first;
    EXPECT_NE(run.output.find(TopOf(first, 0) + TopOf(first, 3) + "dele: +OK message 1 deleted\n"),
              std::string::npos)
        << run.output << "\nexpected:\n"
        << TopOf(first, 0) << TopOf(first, 3);
    EXPECT_NE(run.output.find("quit: +OK Velmora MAPI Broker signing off"), std::string::npos) << run.output;
    EXPECT_EQ(StoreFiles(), before);

    // The next session lists the same messages under the same identifiers.
    const PeerRun again = Poplib({"uidl", "quit"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find(uids), std::string::npos) << again.output;
    EXPECT_EQ(StoreFiles(), before);
}

} // namespace
