#include "platform/ui/PropertySheet.h"
#include "platform/ui/testing/UiDriving.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// A page with one line edit (id 200) that notes what the sheet asks of it.
class NotingPage : public vlm::ui::PropertyPage {
public:
    explicit NotingPage(std::string caption) : PropertyPage(std::move(caption)) {}
    std::string text;
    bool refuseToLeave = false;
    std::vector<std::string> calls;

    BOOL OnSetActive() override {
        calls.push_back("SetActive");
        return PropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        calls.push_back("KillActive");
        return refuseToLeave ? FALSE : PropertyPage::OnKillActive();
    }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override {
        if (code == vlm::ui::CN_COMMAND && id == vlm::ui::ID_HELP) {
            calls.push_back("Help");
            return TRUE;
        }
        return PropertyPage::OnCmdMsg(id, code, state);
    }

protected:
    void CreateControls(QWidget* window) override {
        calls.push_back("Create");
        auto* edit = new QLineEdit(window);
        vlm::ui::SetControlId(edit, 200);
        (new QVBoxLayout(window))->addWidget(edit);
    }
    void DoDataExchange(vlm::ui::DataExchange& dx) override { vlm::ui::DDX_Text(dx, 200, text); }
    void OnOK() override { calls.push_back("OK"); }
};

TEST(PropertySheet, PagesAreCreatedWhenFirstShownAndOkEndsTheCreatedOnes) {
    NotingPage first("First"), second("Second"), third("Third");
    vlm::ui::PropertySheet sheet("Sheet");
    for (NotingPage* page : {&first, &second, &third})
        sheet.AddPage(page);
    ScopedModalDriver user([&](QDialog& window) {
        EXPECT_TRUE(first.IsCreated());
        EXPECT_FALSE(second.IsCreated());
        ASSERT_TRUE(sheet.SetActivePage(1));
        qobject_cast<QLineEdit*>(second.GetDlgItem(200))->setText("typed");
        EXPECT_NE(vlm::ui::FindControl(&window, vlm::ui::ID_APPLY_NOW), nullptr);
        EXPECT_EQ(vlm::ui::FindControl(&window, vlm::ui::IDHELP), nullptr);
        Click(&window, IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"Create", "SetActive", "KillActive", "OK"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"Create", "SetActive", "KillActive", "OK"}));
    EXPECT_TRUE(third.calls.empty()) << "never shown, never created";
    EXPECT_EQ(second.text, "typed");
}

TEST(PropertySheet, PageThatRefusesToLeaveStays) {
    NotingPage first("First"), second("Second");
    first.refuseToLeave = true;
    vlm::ui::PropertySheet sheet("Sheet");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ScopedModalDriver user([&](QDialog& window) {
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(window.findChild<QTabWidget*>()->currentIndex(), 0);
        Click(&window, IDOK);
        EXPECT_TRUE(window.isVisible()) << "OK waits for the active page";
        Click(&window, IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_FALSE(second.IsCreated());
}

TEST(PropertySheet, HeaderFlagsChooseTheButtonsAndHelpGoesToTheActivePage) {
    NotingPage withHelp("With"), without("Without");
    withHelp.PageFlags() |= vlm::ui::PSP_HASHELP;
    vlm::ui::PropertySheet sheet("Sheet", nullptr, 1);
    sheet.SheetFlags() |= vlm::ui::PSH_NOAPPLYNOW | vlm::ui::PSH_HASHELP;
    sheet.AddPage(&withHelp);
    sheet.AddPage(&without);
    ASSERT_TRUE(sheet.Create());
    QWidget* window = sheet.GetWidget();
    EXPECT_EQ(sheet.GetActivePage(), &without) << "the first page asked for";
    EXPECT_EQ(vlm::ui::FindControl(window, vlm::ui::ID_APPLY_NOW), nullptr);
    EXPECT_FALSE(vlm::ui::FindControl(window, vlm::ui::IDHELP)->isEnabled());
    sheet.SetActivePage(0);
    EXPECT_TRUE(Click(window, vlm::ui::IDHELP));
    EXPECT_EQ(withHelp.calls.back(), "Help");
    sheet.DestroyWindow();
}

// A page whose edit needs more room than a NotingPage.
class WidePage : public NotingPage {
public:
    static constexpr int kWideEdit = 600;
    WidePage() : NotingPage("Wide") {}

protected:
    void CreateControls(QWidget* window) override {
        NotingPage::CreateControls(window);
        window->findChild<QLineEdit*>()->setMinimumSize(kWideEdit, kWideEdit / 2);
    }
};

TEST(PropertySheet, AFixedSheetGrowsToALargerPageWhenItIsFirstShown) {
    NotingPage small("Small");
    WidePage wide;
    vlm::ui::PropertySheet sheet("Sheet");
    sheet.AddPage(&small);
    sheet.AddPage(&wide);
    ScopedModalDriver user([&](QDialog& window) {
        EXPECT_LT(window.width(), WidePage::kWideEdit);
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_GT(window.width(), WidePage::kWideEdit);
        EXPECT_GT(window.height(), WidePage::kWideEdit / 2);
        EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "still fixed";
        ASSERT_TRUE(sheet.SetActivePage(0));
        EXPECT_GT(window.width(), WidePage::kWideEdit) << "it does not shrink back";
        window.reject();
    });
    sheet.DoModal();
}

} // namespace
