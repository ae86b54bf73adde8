#include "parsers/DialogWith2Regexp.h"
#include "framework/ui/PropertySheet.h"
#include "framework/ui/VariablePage.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

constexpr int kStart = IDC_KVB_REGEXP_OPTIONS;
constexpr int kEnd = IDC_KVB_REGEXP_END_OPTIONS;

class TwoPatternPage final : public CKVBDialogWith2Regexp<TwoPatternPage, CKVBVariablePage, 257> {
public:
    TwoPatternPage() : CKVBDialogWith2Regexp("General") {}

protected:
    void CreateControls(QWidget* window) override {
        auto* layout = new QVBoxLayout(window);
        for (const int id : {kStart, kEnd}) {
            auto* button = new QPushButton(window);
            vlm::ui::SetControlId(button, id);
            layout->addWidget(button);
        }
    }
};

// Runs a sheet holding page, the user being driver; whether it ended with OK.
bool RunSheet(TwoPatternPage& page, std::function<void(QDialog&)> driver) {
    ScopedModalDriver user(std::move(driver));
    CKVBPropertySheet sheet("Two Patterns", 1, nullptr, nullptr);
    sheet.AddPage(&page);
    LONG flags = 0;
    EXPECT_EQ(KVBRunConfigurationSheet(sheet, &flags), S_OK);
    return flags == 1;
}

TEST(DialogWith2Regexp, BothButtonsCarryTheIconAndTooltip) {
    vlm::testing::TempHome home;
    TwoPatternPage page;
    RunSheet(page, [](QDialog& window) {
        for (const int id : {kStart, kEnd}) {
            auto* button = qobject_cast<QPushButton*>(vlm::ui::FindControl(&window, id));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->toolTip(), "Regular Expression Options") << id;
            EXPECT_FALSE(button->icon().isNull()) << id;
        }
        window.reject();
    });
}

// Each button edits its own word; a word without a mode is shown as RegSearch, the mode the markers take
// at run time, and only an accepted dialog stores anything, the mode included.
TEST(DialogWith2Regexp, EachButtonEditsItsWordInTheDefaultMode) {
    vlm::testing::TempHome home;
    const struct Case {
        int button;
        LONG word;
        bool accept;
        int shownMethod;
        LONG start, end;
    } cases[] = {
        {kStart, 0, true, 1, 0x20000000, 0x11},
        {kEnd, 0x11, true, 1, 0x22, 0x20000011},
        {kStart, 0x1000008, false, 1, 0x1000008, 0x11},
        {kEnd, 0x11, false, 1, 0x22, 0x11},
        {kStart, 0x10000000, true, 0, 0x10000000, 0x11},
        {kEnd, 0x21000000, true, 1, 0x22, 0x21000000},
        // The word is taken unsigned: a high bit counts as a mode, so none is added before the dialog.
        {kStart, static_cast<LONG>(0x80000001), true, 0, static_cast<LONG>(0x90000001), 0x11},
    };
    for (const Case& c : cases) {
        TwoPatternPage page;
        page.startRegexpFlags = c.button == kStart ? c.word : 0x22;
        page.endRegexpFlags = c.button == kEnd ? c.word : 0x11;
        int shownMethod = -1;
        int shownIcon = 0;
        const bool ok = RunSheet(page, [&](QDialog& window) {
            ScopedModalDriver options([&](QDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), "Regular Expressions Flags");
                auto* method = qobject_cast<QComboBox*>(vlm::ui::FindControl(&dialog, IDC_KVB_REGEXP_METHOD));
                shownMethod = method->currentIndex();
                auto* icon = qobject_cast<QLabel*>(vlm::ui::FindControl(&dialog, IDC_KVB_REGEXP_ICON));
                shownIcon = icon->pixmap().isNull() ? 0 : 1;
                Click(&dialog, c.accept ? IDOK : IDCANCEL);
            });
            EXPECT_TRUE(Click(&window, c.button));
            Click(&window, IDOK);
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(shownMethod, c.shownMethod) << std::hex << c.word;
        EXPECT_EQ(shownIcon, 1);
        EXPECT_EQ(page.startRegexpFlags, c.start) << std::hex << c.word;
        EXPECT_EQ(page.endRegexpFlags, c.end) << std::hex << c.word;
    }
}

TEST(DialogWith2Regexp, WordsNeverOpenedKeepNoMode) {
    vlm::testing::TempHome home;
    TwoPatternPage page;
    page.startRegexpFlags = 0x1000000;
    EXPECT_TRUE(RunSheet(page, [](QDialog& window) { Click(&window, IDOK); }));
    EXPECT_EQ(page.startRegexpFlags, 0x1000000);
    EXPECT_EQ(page.endRegexpFlags, 0);
}

} // namespace
