// The rule's "Rule Properties" sheet and its General page, driven offscreen as a user would.
#include "engine/RuleGeneralConfig.h"
#include "engine/tests/RuleTestObjects.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace rule_configure_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Null when the id is not in the window or belongs to a control of another class; the first test
// uses this to check that its controls exist.
template <class T> T* Control(QWidget& window, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&window, id));
}

// Gives each test a new rule with known flags and a known subject mark. Tests open the sheet
// through Configure, act on it in the driver, and compare what Settings reads back from the rule
// with the starting values.
class RuleConfigure : public RuleFixture {
protected:
    vlm::testing::TempHome home;
    // Created with the fixture object and so before SetUp, which only fills it in. The home is
    // declared first and therefore outlives the rule.
    ComPtr<IKVBRule> rule = NewRule();

    void SetUp() override {
        // The override replaces the base version, so the base setup has to be called by hand,
        // before the rule is given its values.
        RuleFixture::SetUp();
        rule->put_Flags(kGiven);
        rule->put_SubjectMark(vlm::Bstr(u"[orders]").Get());
    }
    // Configure with *flags as given (null: no flags word), the user being driver; the flags word after.
    LONG Configure(const LONG* given, std::function<void(QDialog&)> driver) {
        // Must be in place before the modal call below, which does not return until the sheet has
        // ended.
        ScopedModalDriver user(std::move(driver));
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(rule.As(ui), S_OK);
        // Works on a copy, so the caller's value is never written. Without a flags word the result
        // stays -1, which is distinct from the 0 and 1 that Configure reports.
        LONG flags = given ? *given : -1;
        EXPECT_EQ(ui->Configure(nullptr, given ? &flags : nullptr), S_OK);
        return flags;
    }
    LONG Configure(LONG given, std::function<void(QDialog&)> driver) { return Configure(&given, driver); }
    // Reads from the rule itself and not from the page, so it shows what was really stored.
    std::pair<LONG, std::u16string> Settings() const {
        LONG flags = 0;
        rule->get_Flags(&flags);
        vlm::Bstr mark;
        rule->get_SubjectMark(mark.ReleaseAndGetAddressOf());
        return {flags, std::u16string(mark.View())};
    }

    // Continue with the next rule and realtime processing, and a bit the page does not show.
    static constexpr LONG kGiven = KVBRuleContinueWithNext | KVBRuleRealtime | 0x40;
};

TEST_F(RuleConfigure, GeneralPageShowsTheRuleAndOkWritesItBack) {
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Rule Properties");
        auto* tabs = window.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), "General");
        EXPECT_EQ(vlm::ui::FindControl(&window, vlm::ui::ID_APPLY_NOW), nullptr) << "no Apply button";
        EXPECT_TRUE(vlm::ui::FindControl(&window, vlm::ui::IDHELP)->isEnabled());
        EXPECT_EQ(Control<QLabel>(window, IDC_KVB_RULE_MARK_LABEL)->text(), "Message Mark:");

        auto* next = Control<QCheckBox>(window, IDC_KVB_RULE_CONTINUE);
        auto* realtime = Control<QCheckBox>(window, IDC_KVB_RULE_REALTIME);
        auto* header = Control<QCheckBox>(window, IDC_KVB_RULE_HEADER_ONLY);
        auto* mark = Control<QLineEdit>(window, IDC_KVB_RULE_MARK);
        // A failed ASSERT inside the driver leaves only the lambda; the checks after Configure
        // still run.
        ASSERT_TRUE(next && realtime && header && mark);
        EXPECT_EQ(next->text(), "Continue With the &Next Rule");
        EXPECT_EQ(realtime->text(), "Realtime &Processing");
        EXPECT_EQ(header->text(), "Process Only Message &Header");
        EXPECT_TRUE(next->isChecked());
        EXPECT_TRUE(realtime->isChecked());
        EXPECT_FALSE(header->isChecked());
        EXPECT_EQ(mark->text(), "[orders]");

        // Continue starts checked and is cleared, header-only starts clear and is set, and
        // realtime is not touched, so the result covers a cleared, a set and a kept bit.
        next->click();
        header->click();
        mark->setText(QString::fromUtf8("[Größe] 'x'"));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // The 0x40 has no control on the page and must still come back: OK may change only the bits
    // that the page shows.
    EXPECT_EQ(Settings(), std::make_pair(LONG{KVBRuleRealtime | KVBRuleHeaderOnly | 0x40},
                                         std::u16string(u"[Größe] 'x'")));
}

TEST_F(RuleConfigure, CancelClosingOrNoOkButtonLeaveTheRuleAsItWas) {
    // Changes two boxes and the mark before each ending, so that an ending which wrote anything
    // back would be noticed.
    const auto edit = [](QDialog& window) {
        Control<QCheckBox>(window, IDC_KVB_RULE_CONTINUE)->click();
        Control<QCheckBox>(window, IDC_KVB_RULE_HEADER_ONLY)->click();
        Control<QLineEdit>(window, IDC_KVB_RULE_MARK)->setText("changed");
    };
    struct Case {
        const char* what;
        std::optional<LONG> given; // none: no flags word
        std::function<void(QDialog&)> end;
    };
    // The first three cases allow OK but end without it, one of them by returning from the driver
    // with the sheet still open. The others pass 0, 2 or no flags word, and with these the sheet
    // refuses OK.
    const Case cases[] = {
        {"Cancel", 1, [](QDialog& window) { EXPECT_TRUE(Click(&window, IDCANCEL)); }},
        {"closed", 1, [](QDialog& window) { window.close(); }},
        {"left open", 1, [](QDialog&) {}},
        {"flags 0", 0, [](QDialog& window) { EXPECT_FALSE(Click(&window, IDOK)); }},
        {"flags 2, Enter", 2,
         [](QDialog& window) {
             // Calling accept goes past the OK button, as the Enter key can. The sheet must refuse
             // this way as well, which shows in its staying visible.
             window.accept();
             EXPECT_TRUE(window.isVisible());
         }},
        {"no flags word", std::nullopt, [](QDialog& window) { EXPECT_FALSE(Click(&window, IDOK)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Turns an empty optional into a null pointer, which makes Configure run without a flags
        // word.
        const LONG flags = Configure(c.given ? &*c.given : nullptr, [&](QDialog& window) {
            edit(window);
            c.end(window);
        });
        // A flags word that was passed in is set to 0, even from 1 or 2; without one the -1 of the
        // helper comes back.
        EXPECT_EQ(flags, c.given ? 0 : -1);
        EXPECT_EQ(Settings(), std::make_pair(kGiven, std::u16string(u"[orders]")));
    }
}

TEST_F(RuleConfigure, HelpShowsTheRuleTopicAndEachControlsPopup) {
    // Has to exist before the sheet opens, because it collects the help requests in the order in
    // which they are made.
    vlm::ui::testing::HelpRecorder help;
    Configure(1, [](QDialog& window) {
        EXPECT_TRUE(Click(&window, vlm::ui::IDHELP));
        auto* mark = Control<QLineEdit>(window, IDC_KVB_RULE_MARK);
        // The popup help is that of a particular control, so the mark gets the focus and its
        // window is made active before F1 is sent.
        mark->setFocus();
        QApplication::setActiveWindow(&window);
        QTest::keyClick(mark, Qt::Key_F1);
    });
    // Stops the test here, since the lines below index both requests.
    ASSERT_EQ(help.requests.size(), 2u);
    EXPECT_EQ(help.requests[0].command, vlm::ui::HH_DISPLAY_TOPIC);
    // Only the topic's part of the path is compared, so what stands before it may vary.
    EXPECT_NE(help.requests[0].path.find("html/ConstructorRule.htm"), std::string::npos)
        << help.requests[0].path;
    EXPECT_EQ(help.requests[1].command, vlm::ui::HH_TP_HELP_WM_HELP);
    // The shifts bind tighter than the ORs: 233 is 0xE9 and 211 is 0xD3, which gives 0x80E900D3.
    EXPECT_EQ(help.requests[1].helpId, static_cast<LONG>(0x80000000u | 233u << 16 | 211u));
}

} // namespace

} // namespace rule_configure_test
