/*
 * Exercises the help and command routing of a property page that sits in a real sheet. The fixture
 * writes a small help folder and registers it as the installation path before it creates the
 * sheet, and a recorder collects the help requests that the page makes. The tests then raise help
 * by button, F1 and right click, and read the recorded requests. The last one puts a delegate on
 * the page and checks which commands reach it.
 */
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/tests/SheetTestComponent.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"
#include "platform/win32/Registry.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using vlm::ui::HelpRequest;
using vlm::ui::testing::HelpRecorder;

namespace {

// A sheet over a descriptor-less page, shown without running, in an installation folder with help.
class PageHelp : public testing::Test {
protected:
    // The order matters: install is built from home, and the page is declared before the sheet so
    // that it is destroyed after the sheet that was given its address.
    vlm::testing::TempHome home;
    std::string install = home.Path() + "/install";
    CKVBSheetTestPage page;
    CKVBPropertySheet sheet{"Help Test", 1, nullptr, nullptr};
    HelpRecorder help;

    void SetUp() override {
        std::filesystem::create_directories(install + "/help/vlm/html");
        std::ofstream(install + "/help/vlm/html/SheetTest.htm") << "<html><body>Sheet</body></html>";
        // The numbers after .topic are the help ids that the page's help id map gives to the title
        // and the active box. The text under them is what the popup is expected to show, without
        // the line breaks.
        std::ofstream(install + "/help/vlm/context.txt")
            << ".topic 5001\r\nThe title of the test.\r\n\r\n.topic 5002\r\nWhether it is active.\r\n";
        ASSERT_TRUE(SetInstallationPath(install));
        sheet.AddPage(&page);
        ASSERT_TRUE(sheet.Create());
        sheet.GetWidget()->show();
    }
    void TearDown() override { sheet.DestroyWindow(); }
    // Creates the product key or opens the existing one, then stores the path as text. Both steps
    // report through the result, so that SetUp can stop before a sheet is built on a missing path.
    static bool SetInstallationPath(const std::string& path) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        // The length of a REG_SZ value includes the closing null, hence size() + 1.
        const LONG result =
            RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }
    QWidget* ControlOf(int id) { return page.GetDlgItem(id); }
};

TEST_F(PageHelp, HelpButtonShowsThePageTopicFromTheInstallationFolder) {
    // The page asks for a topic inside vlm.chm, but the recorded request names the unpacked file:
    // vlm.chm::/html/SheetTest.htm turns into help/vlm/html/SheetTest.htm under the same folder.
    EXPECT_EQ(KVBHelpFile("html/SheetTest.htm"), install + "/vlm.chm::/html/SheetTest.htm");
    ASSERT_TRUE(vlm::ui::testing::Click(sheet.GetWidget(), vlm::ui::IDHELP));
    ASSERT_EQ(help.requests.size(), 1u);
    EXPECT_EQ(help.requests[0].command, vlm::ui::HH_DISPLAY_TOPIC);
    EXPECT_EQ(help.requests[0].path, install + "/help/vlm/html/SheetTest.htm");
    EXPECT_TRUE(help.requests[0].exists);

    // A topic that is not installed is still asked for (and the default viewer logs it); a page
    // without topic asks nothing.
    page.helpPage = "html/Missing.htm";
    page.OnCmdMsg(vlm::ui::ID_HELP, vlm::ui::CN_COMMAND, nullptr);
    ASSERT_EQ(help.requests.size(), 2u);
    EXPECT_FALSE(help.requests[1].exists);
    // A null help page means that there is no topic, so the number of requests stays at 2.
    page.helpPage = nullptr;
    page.OnCmdMsg(vlm::ui::ID_HELP, vlm::ui::CN_COMMAND, nullptr);
    EXPECT_EQ(help.requests.size(), 2u);
}

TEST_F(PageHelp, F1OnAControlShowsItsPopupText) {
    QWidget* title = ControlOf(IDC_TEST_TITLE);
    title->setFocus();
    QApplication::setActiveWindow(sheet.GetWidget());
    QTest::keyClick(title, Qt::Key_F1);
    ASSERT_EQ(help.requests.size(), 1u);
    const HelpRequest& request = help.requests[0];
    EXPECT_EQ(request.command, vlm::ui::HH_TP_HELP_WM_HELP);
    EXPECT_EQ(request.path, install + "/help/vlm/context.txt");
    EXPECT_EQ(request.control, title);
    EXPECT_EQ(request.helpId, 5001);
    EXPECT_EQ(request.text, "The title of the test.");

    EXPECT_EQ(page.OnHelpInfo(nullptr), FALSE) << "no control: not handled";
    // A control listed with help id -1 still counts as handled here. The request goes out with id
    // -1 and an empty text, whereas a right click on the same control asks for nothing.
    EXPECT_EQ(page.OnHelpInfo(ControlOf(IDC_TEST_NOTE)), TRUE);
    ASSERT_EQ(help.requests.size(), 2u);
    EXPECT_EQ(help.requests[1].helpId, -1) << "a control without popup help";
    EXPECT_EQ(help.requests[1].text, "");
}

TEST_F(PageHelp, RightClickShowsHelpOfTheControlOrOfTheDisabledControlUnderThePoint) {
    QWidget* active = ControlOf(IDC_TEST_ACTIVE);
    // The event carries the same point twice, in the control's own coordinates and in those of the
    // screen. The page's handler below takes screen coordinates.
    QContextMenuEvent onControl(QContextMenuEvent::Mouse, QPoint(2, 2), active->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(active, &onControl);
    ASSERT_EQ(help.requests.size(), 1u);
    EXPECT_EQ(help.requests[0].command, vlm::ui::HH_TP_HELP_CONTEXTMENU);
    EXPECT_EQ(help.requests[0].text, "Whether it is active.");

    // Over a disabled control the click is the page's: the control is found by its place.
    active->setEnabled(false);
    page.OnContextMenu(nullptr, active->mapToGlobal(QPoint(2, 2)));
    ASSERT_EQ(help.requests.size(), 2u);
    EXPECT_EQ(help.requests[1].control, active);
    // A place with no control of the map, or one whose help id is -1, shows nothing.
    page.OnContextMenu(nullptr, ControlOf(IDC_TEST_NOTE)->mapToGlobal(QPoint(1, 1)));
    page.OnContextMenu(nullptr, QPoint(-500, -500));
    EXPECT_EQ(help.requests.size(), 2u);
}

// A delegate that takes every command and notes it.
class NotingDelegate : public vlm::ui::Window {
public:
    std::vector<UINT> seen;
    // Notes real commands only, so a query for a command's state would leave no trace in the list.
    // The answer TRUE tells the page that the command is dealt with.
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState*) override {
        if (code == vlm::ui::CN_COMMAND)
            seen.push_back(id);
        return TRUE;
    }
};

TEST_F(PageHelp, DelegateGetsCommandsOutsideTheGroupRangeFirst) {
    NotingDelegate delegate;
    page.SetCommandDelegate(&delegate);
    // The ids sit on both sides of the range's edges. Of these, 1280, 1500, 1792 and 3327 are not
    // offered to the delegate, while 1279 and 3328, just outside, are.
    for (const UINT id : {1279u, 1280u, 1500u, 1792u, 3327u, 3328u, 3400u, 57634u, vlm::ui::ID_HELP})
        page.OnCmdMsg(id, vlm::ui::CN_COMMAND, nullptr);
    EXPECT_EQ(delegate.seen, (std::vector<UINT>{1279u, 3328u, 3400u, 57634u, vlm::ui::ID_HELP}));
    EXPECT_TRUE(help.requests.empty()) << "the delegate took the Help command";
    // The delegate is a local object and dies before the fixture's page, so the page must let go
    // of it first.
    page.SetCommandDelegate(nullptr);
}

} // namespace
