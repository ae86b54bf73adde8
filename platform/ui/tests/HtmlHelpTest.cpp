#include "platform/ui/HtmlHelp.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QLabel>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace html_help_test {

using namespace vlm::ui;

namespace {

TEST(HtmlHelp, HelpFileNamesTheFolderOfItsUnpackedPages) {
    const struct {
        const char* file;
        const char* path;
    } cases[] = {
        {"/opt/velmora/vlm.chm::/html/PCCaching.htm", "/opt/velmora/help/vlm/html/PCCaching.htm"},
        {"/opt/velmora/vlm.chm::/context.txt", "/opt/velmora/help/vlm/context.txt"},
        {"C:\\Velmora\\vlm.chm::/html\\X.htm", "C:/Velmora/help/vlm/html/X.htm"},
        {"/opt/velmora/vlm.chm", "/opt/velmora/help/vlm"},
        {"/opt/velmora/page.htm", "/opt/velmora/page.htm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveHelpPath(c.file), c.path) << c.file;
}

TEST(HtmlHelp, ControlPopupTakesTheTopicOfItsHelpId) {
    vlm::testing::TempHome home;
    std::filesystem::create_directories(home.Path() + "/help/vlm");
    std::ofstream(home.Path() + "/help/vlm/context.txt") << ".topic 10\nFirst line\nsecond line\n\n"
                                                            ".topic 0x14\r\nHex topic\r\n"
                                                            ".topic 30\n";
    const std::string file = home.Path() + "/vlm.chm::/context.txt";
    QLabel control;
    const DWORD map[] = {7, 10, 8, 20, 9, 30, 11, static_cast<DWORD>(-1), 0, 0};
    vlm::ui::testing::HelpRecorder viewer;
    const struct {
        int controlId;
        LONG helpId;
        const char* text;
    } cases[] = {
        {7, 10, "First line\nsecond line"}, {8, 20, "Hex topic"}, {9, 30, ""}, {11, -1, ""}, {12, 0, ""}};
    for (const auto& c : cases) {
        SetControlId(&control, c.controlId);
        EXPECT_TRUE(HtmlHelpA(&control, file.c_str(), HH_TP_HELP_WM_HELP, reinterpret_cast<DWORD_PTR>(map)));
        const HelpRequest& request = viewer.requests.back();
        EXPECT_EQ(request.helpId, c.helpId) << c.controlId;
        EXPECT_EQ(request.text, c.text) << c.controlId;
        EXPECT_TRUE(request.exists);
        EXPECT_EQ(request.control, &control);
    }
    EXPECT_FALSE(HtmlHelpA(&control, file.c_str(), 0x1234, 0)) << "not a supported command";
    EXPECT_FALSE(HtmlHelpA(&control, nullptr, HH_DISPLAY_TOPIC, 0));
    EXPECT_EQ(viewer.requests.size(), std::size(cases));
}

TEST(HtmlHelp, DefaultViewerShowsNothingWithoutUserAndSaysSo) {
    vlm::testing::TempHome home;
    std::ofstream(home.Path() + "/page.htm") << "<html></html>";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(HtmlHelpA(nullptr, (home.Path() + "/page.htm").c_str(), HH_DISPLAY_TOPIC, 0));
    EXPECT_FALSE(HtmlHelpA(nullptr, (home.Path() + "/vlm.chm::/html/none.htm").c_str(), HH_DISPLAY_TOPIC, 0));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("HTML Help: not shown: " + home.Path() + "/page.htm"), std::string::npos) << logged;
    EXPECT_NE(logged.find("HTML Help: no page " + home.Path() + "/help/vlm/html/none.htm"), std::string::npos)
        << logged;
}

} // namespace

} // namespace html_help_test
