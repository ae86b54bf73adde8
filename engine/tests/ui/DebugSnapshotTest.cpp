/*
 * Renders the alert's sheet and the note viewer into picture files through the components' own
 * Configure. A snapshot session surrounds both calls, which then return without a user and report
 * 0 in the flags word. The list of files is taken while the session lives; the pictures are opened
 * after it has ended.
 */
#include "engine/DebugActor.h"
#include "engine/DebugMessage.h"
#include "framework/tests/ComponentTestSupport.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/Snapshot.h"

#include <QImage>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Configure of both components renders their dialogs and changes nothing. The pictures go to
// VELMORA_SNAPSHOT_DIR when it is set (to look at them), else into the test's home.
TEST(DebugSnapshot, ConfigureRendersTheAlertsPageAndTheLogViewer) {
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";
    ComPtr<CKVBDebugActor> alert;
    ComPtr<CKVBDebugMessage> helper;
    ASSERT_EQ(vlm::CreateObject(alert), S_OK);
    ASSERT_EQ(vlm::CreateObject(helper), S_OK);
    alert->Descriptor()->put_Flags(0x21);
    alert->Descriptor()->put_String(vlm::Bstr(u"Order <%OrderId%> from <%Sender%> was not filed.").Get());
    helper->Descriptor()->put_String(
        vlm::Bstr(u"Rule 'Orders' files the order mails.\nSee the debug log.").Get());
    // Taken after the setup and compared after the session, so a rendering that wrote anything
    // back to the alert would show.
    const std::vector<std::u16string> before = vlm::test::State(alert->Descriptor());

    std::vector<std::string> files;
    {
        vlm::ui::SnapshotSession snapshots(folder);
        LONG flags = 1;
        EXPECT_EQ(static_cast<IKVBUserInterface*>(alert.Get())->Configure(nullptr, &flags), S_OK);
        EXPECT_EQ(flags, 0);
        // The first call has overwritten the word with 0; without the reset the second call would
        // run with other flags and its check for 0 would prove nothing.
        flags = 1;
        EXPECT_EQ(static_cast<IKVBUserInterface*>(helper.Get())->Configure(nullptr, &flags), S_OK);
        EXPECT_EQ(flags, 0);
        files = snapshots.Files();
    }
    EXPECT_EQ(vlm::test::State(alert->Descriptor()), before);
    // The sheet's picture carries a page number, the viewer's does not. A mismatch stops the test,
    // since the loop below opens the listed files.
    ASSERT_EQ(files,
              (std::vector<std::string>{folder + "/Debug_Alert-1.png", folder + "/Debug_Message.png"}));
    for (const std::string& file : files) {
        const QImage image(QString::fromStdString(file));
        // An image is null when the file is missing or cannot be decoded, and its size would then
        // say nothing.
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_GT(image.width(), 200) << file;
        EXPECT_GT(image.height(), 100) << file;
    }
}

} // namespace
