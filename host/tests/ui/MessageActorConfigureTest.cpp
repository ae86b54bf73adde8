// velmora configure on a rule whose actor is a Message Actor, rendered without a display: the page
// lists the host's MAPI account, read from the accounts file of the temporary VELMORA_HOME.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using vlm::testing::NoDisplay;
using vlm::testing::Outcome;
using vlm::testing::ReadFile;

// One rule "Rule1" whose only component is the Message Actor "Actor1", moving to folder 00a1ff.
const char* const kRules = "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n"
                           "{\r\n"
                           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n"
                           " {\r\n"
                           "  ScriptName='Rule1'\r\n"
                           "  RenderTitle='File the orders'\r\n"
                           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n"
                           "  {\r\n"
                           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n"
                           "   {\r\n"
                           "    RenderTitle='Actors'\r\n"
                           "    Category=8\r\n"
                           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n"
                           "    {\r\n"
                           "     component {B6C136B0-F18F-4ACF-8264-5BE7632C750A}\r\n"
                           "     {\r\n"
                           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n"
                           "      {\r\n"
                           "       RenderTitle='Message Actor'\r\n"
                           "       ScriptName='Actor1'\r\n"
                           "       Category=8\r\n"
                           "       String='Work'\r\n"
                           "       component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                           "       {\r\n"
                           "        ActorAction=0\r\n"
                           "        ActorFolder='Orders'\r\n"
                           "        ActorFolderID='00a1ff'\r\n"
                           "       }\r\n"
                           "      }\r\n"
                           "     }\r\n"
                           "    }\r\n"
                           "   }\r\n"
                           "  }\r\n"
                           " }\r\n"
                           "}\r\n";

// The picture proves that the page was drawn, not what it lists: the checks cover its name, its
// size and the unchanged rule set.
TEST(MessageActorConfigure, SnapshotRendersTheActorsPageAndSavesNothing) {
    // Created before the registration and the runs of velmora, which all work against this
    // temporary home.
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    // Binary mode, so that the file holds exactly the bytes of kRules for the comparison at the
    // end.
    std::ofstream(rules, std::ios::binary) << kRules;
    // The account carries the name Work, the same text as the actor's String property. It is added
    // by a process of its own, so it reaches the later configure run only through what is stored
    // in the home; hence the fatal check before going on.
    Outcome run = vlm::testing::Velmora(home, {"accounts", "add", "mapi", "Work", "ProfileName=Work"});
    ASSERT_EQ(run.status, 0) << run.err;

    // With VELMORA_SNAPSHOT_DIR set, the picture lands outside the temporary home and is still
    // there after the test.
    const std::string folder = vlm::testing::SnapshotFolder(home);
    const std::vector<std::string> noDisplay = NoDisplay(home);
    // Only this run gets the environment without a display; adding the account above used the
    // default one.
    run = vlm::testing::Velmora(home, {"configure", rules, "Rule1", "Actor1", "--snapshot", folder},
                                &noDisplay);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string picture = folder + "/Message_Actor-1.png";
    // The output must be this one path and nothing more, so a second page would fail the test as
    // well.
    EXPECT_EQ(run.out, picture + "\n");
    EXPECT_EQ(ReadFile(rules), kRules);
    const QImage image(QString::fromStdString(picture));
    // A missing or unreadable file gives a null image. Stopping here names that as the cause,
    // where the size checks would only report 0.
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 200);
    // The lower bounds are loose on purpose of layout: fonts and styles change the exact size,
    // while a collapsed page still fails.
    EXPECT_GT(image.height(), 150);
}

} // namespace
