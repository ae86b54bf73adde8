// A rule whose Message Actor moves each message ("Move Message" to a folder chosen by its entry
// identifier), run by `velmora broker` for a MAPI account over the stand-in provider: every message
// Python poplib retrieves leaves the account's folder for the chosen one.
#include "host/tests/peer/BrokerPeer.h"
#include "host/tests/peer/MAPIStoreFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::MAPIIdOf;
using vlm::testing::MAPIMessageFile;
using vlm::testing::PeerRun;

// Creates the parent folders first, so writing a message also makes its store folder; an existing
// file is replaced. The temporary stream closes at the end of the statement, so the file is
// complete before the broker starts.
void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The subject also goes into the body. 100 is just the size the store reports, not the text's
// length, and flags 0 leaves the message unread, so the account lists it.
std::string MessageFile(const std::string& subject) {
    return MAPIMessageFile(subject, "body of " + subject + "\n", 100, 0);
}

// One rule whose only component is a Message Actor of the account "mapi" with action and folder.
std::string ActorRules(int action, const std::string& folderId) {
    // The blocks nest eight deep and the eight closing braces all stand in the last string, so a
    // level added here needs a brace there. folderId goes in unescaped between single quotes,
    // which suits the plain hex of MAPIIdOf. ActorFolder stays 'Orders' whatever the identifier
    // is, so a test can tell which of the two picks the folder.
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n {\r\n"
           "  ScriptName='FileAll'\r\n  RenderTitle='File every message'\r\n  SubjectMark=''\r\n  Flags=0\r\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n  {\r\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n   {\r\n"
           "    RenderTitle='Actors'\r\n    Category=8\r\n"
           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n    {\r\n"
           "     component {B6C136B0-F18F-4ACF-8264-5BE7632C750A}\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='Message Actor'\r\n       ScriptName='Actor1'\r\n       Category=8\r\n"
           "       Safe=1\r\n       String='mapi'\r\n"
           "       component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n       {\r\n"
           "        ActorAction=" +
           std::to_string(action) + "\r\n        ActorFolder='Orders'\r\n        ActorFolderID='" + folderId +
           "'\r\n       }\r\n      }\r\n     }\r\n    }\r\n   }\r\n  }\r\n }\r\n}\r\n";
}

// Sets up a store with two unread messages in Inbox, an empty Archive/Orders and an account on
// Inbox. The broker is left stopped, because each test first writes its own rules file and hands
// its path to Start.
class MessageActorPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mapi = home.Path() + "/mapi";
        Write(mapi + "/provider.txt", "DefaultProfile: Work\n");
        Write(mapi + "/Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        Write(mapi + "/Work/Personal/Inbox/0001.msg", MessageFile("first"));
        Write(mapi + "/Work/Personal/Inbox/0002.msg", MessageFile("second"));
        // No message is written here, so the folder has to be made by itself; MessagesIn would
        // throw on a folder that does not exist.
        std::filesystem::create_directories(mapi + "/Work/Personal/Archive/Orders");
        // Identifiers are taken below the profile folder Work: "Personal" gives
        // 00000000506572736f6e616c.
        ASSERT_EQ(broker.AddAccount("mapi", "mapi", "s3cret",
                                    {"ClientDLL=" VLM_MAPI_PROVIDER_PATH, "ProfileName=Work",
                                     "ClientName=Mail Client", "MAPIStorage=Personal Folders",
                                     "MAPIStorageID=" + MAPIIdOf("Personal"), "MAPIFolder=Inbox",
                                     "MAPIFolderID=" + MAPIIdOf("Personal/Inbox"), "LimitFlags=4",
                                     "Flags=0x14000"}),
                  "");
    }

    std::set<std::string> MessagesIn(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mapi + "/Work/Personal/" + folder))
            if (entry.is_regular_file())
                names.insert(entry.path().filename().string());
        return names;
    }

    // home is declared before broker because broker is built from it, and so it also outlives
    // broker on destruction.
    vlm::testing::TempHome home;
    BrokerPeer broker{home};
    std::string mapi;
};

TEST_F(MessageActorPeerTest, MoveMessageFilesEachRetrievedMessageInTheChosenFolder) {
    const std::string rules = home.Path() + "/rules.txt";
    Write(rules, ActorRules(0, MAPIIdOf("Personal/Archive/Orders")));
    ASSERT_TRUE(broker.Start(rules)) << broker.Failure();
    const std::string out = home.Path() + "/out";
    std::filesystem::create_directories(out);
    const PeerRun run = vlm::testing::RunPoplib(
        broker, "mapi", "s3cret", {"list", "retr:1:" + out + "/1", "retr:2:" + out + "/2", "quit"});
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    EXPECT_NE(run.output.find("retr: +OK"), std::string::npos) << run.output;
    // An empty Inbox alone would also fit messages that were deleted; the next check shows that
    // both arrived under their own file names.
    EXPECT_EQ(MessagesIn("Inbox"), std::set<std::string>{}) << run.output << broker.Log();
    EXPECT_EQ(MessagesIn("Archive/Orders"), (std::set<std::string>{"0001.msg", "0002.msg"}));
}

// A folder identifier that names no folder of the store moves nothing.
TEST_F(MessageActorPeerTest, MoveToAnIdentifierOfNoFolderLeavesTheMessages) {
    const std::string rules = home.Path() + "/rules.txt";
    // The identifier is well formed but its folder was never created, while the rule still carries
    // the name Orders. Orders staying empty shows that the name does not stand in for the
    // identifier.
    Write(rules, ActorRules(0, MAPIIdOf("Personal/Gone")));
    ASSERT_TRUE(broker.Start(rules)) << broker.Failure();
    const PeerRun run =
        vlm::testing::RunPoplib(broker, "mapi", "s3cret", {"retr:1:" + home.Path() + "/1", "quit"});
    ASSERT_EQ(run.status, 0) << run.output << broker.Log();
    EXPECT_EQ(MessagesIn("Inbox"), (std::set<std::string>{"0001.msg", "0002.msg"}));
    EXPECT_EQ(MessagesIn("Archive/Orders"), std::set<std::string>{});
}

} // namespace
