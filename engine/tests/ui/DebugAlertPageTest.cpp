/*
 * Drives the settings sheet of the debug alert as a user would and checks how its mode and text
 * travel from the descriptor to the controls and back. The fixture creates the component and
 * borrows its descriptor. Its Configure puts a driver in place before opening the sheet, because
 * the call returns only when the modal dialog has ended. Tests therefore store values first, act
 * inside the driver, and compare the descriptor and the returned flags afterwards. The last test
 * runs the page in a sheet of its own, to read the page's mode and help data directly.
 */
#include "engine/ActorConfigDialog.h"
#include "engine/DebugActor.h"
#include "engine/DebugMessage.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/PropertySheet.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QFileDialog>
#include <QTextEdit>

#include <fstream>

#include <gtest/gtest.h>

namespace debug_alert_page_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// The result is null when the window has no control with this id or when the control is of another
// class than T.
template <class T> T* Control(QWidget& window, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&window, id));
}

class DebugAlertPage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(alert), S_OK);
        descriptor = alert->Descriptor();
    }
    // Configure with flags, the user being driver; the flags word after it.
    LONG Configure(LONG flags, std::function<void(QDialog&)> driver) {
        // The driver has to exist before Configure is called: the dialog runs its own event loop
        // inside that call, and nothing after it executes until the dialog is gone.
        ScopedModalDriver user(std::move(driver));
        EXPECT_EQ(static_cast<IKVBUserInterface*>(alert.Get())->Configure(nullptr, &flags), S_OK);
        return flags;
    }
    void Set(LONG mode, const char16_t* text) {
        descriptor->put_Flags(mode);
        descriptor->put_String(vlm::Bstr(text).Get());
    }
    LONG Mode() {
        // Starts at -1, which no test stores, so a get_Flags that writes nothing shows up as a
        // mismatch.
        LONG mode = -1;
        descriptor->get_Flags(&mode);
        return mode;
    }
    std::u16string Text() { return vlm::test::Text(descriptor, &IKVBComponent::get_String); }

    // Members are destroyed in reverse order, so the component goes first, then the class
    // registrations, and the temporary home last.
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ComPtr<CKVBDebugActor> alert;
    // Borrowed from alert without a reference of its own; it must not be used once the component
    // has let go of its descriptor.
    IKVBComponent* descriptor = nullptr;
};

TEST_F(DebugAlertPage, ShowsTheModeAndTextAndWritesThemBackOnOk) {
    // The low hex digit of the mode is the index in the action list and the next digit the index
    // in the type list: 0x21 selects action 1 and type 2.
    Set(0x21, u"Order <%id%> failed");
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Debug Alert");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        auto* action = Control<QComboBox>(window, IDC_KVB_ALERT_ACTION);
        auto* type = Control<QComboBox>(window, IDC_KVB_ALERT_TYPE);
        EXPECT_EQ(action->currentIndex(), 1);
        EXPECT_EQ(type->currentIndex(), 2);
        EXPECT_EQ(type->itemText(3), "Error");
        EXPECT_EQ(Control<QTextEdit>(window, IDC_KVB_ALERT_TEXT)->toPlainText(), "Order <%id%> failed");
        // Action 0 and type 3 give 3 * 16 + 0 = 0x30, the mode expected below.
        action->setCurrentIndex(0);
        type->setCurrentIndex(3);
        // The page holds narrow text, so the umlauts and the line break have to survive the
        // conversion in both directions.
        Control<QTextEdit>(window, IDC_KVB_ALERT_TEXT)->setPlainText(QString::fromUtf8("Größe\nzwei"));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Mode(), 0x30);
    EXPECT_EQ(Text(), u"Größe\nzwei");
}

TEST_F(DebugAlertPage, CancelAndAReadOnlySheetChangeNothing) {
    Set(0x12, u"/sounds/ding.wav");
    // Both runs edit the controls before ending, so an unchanged descriptor proves that the edits
    // were dropped and not merely that none were made.
    const auto edit = [](QDialog& window) {
        Control<QComboBox>(window, IDC_KVB_ALERT_ACTION)->setCurrentIndex(1);
        Control<QTextEdit>(window, IDC_KVB_ALERT_TEXT)->setPlainText("changed");
    };
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            Click(&window, IDCANCEL);
                        }),
              0);
    EXPECT_EQ(Configure(0,
                        [&](QDialog& window) {
                            edit(window);
                            // With flags 0 the sheet does not take an OK click. The driver returns
                            // with the sheet still open, and Configure nevertheless comes back
                            // with 0.
                            EXPECT_FALSE(Click(&window, IDOK));
                        }),
              0);
    EXPECT_EQ(Mode(), 0x12);
    EXPECT_EQ(Text(), u"/sounds/ding.wav");
}

TEST_F(DebugAlertPage, OnlyASoundIsBrowsedForAndOnlyAMessageHasAType) {
    // Mode 0x10 opens with action 0 already selected. Setting index 0 again signals no change, so
    // the first case checks the state the page has on opening.
    Set(0x10, u"");
    Configure(1, [](QDialog& window) {
        auto* action = Control<QComboBox>(window, IDC_KVB_ALERT_ACTION);
        QWidget* type = vlm::ui::FindControl(&window, IDC_KVB_ALERT_TYPE);
        QWidget* browse = vlm::ui::FindControl(&window, IDC_KVB_ALERT_BROWSE);
        // The order 0, 2, 1 makes both controls flip at each step after the first, so a page that
        // ignored a change of action would be caught.
        const struct Case {
            int action;
            bool type;
            bool browse;
        } cases[] = {{0, true, false}, {2, false, true}, {1, true, false}};
        for (const Case& c : cases) {
            action->setCurrentIndex(c.action);
            EXPECT_EQ(type->isEnabled(), c.type) << c.action;
            EXPECT_EQ(browse->isEnabled(), c.browse) << c.action;
        }
        window.reject();
    });
}

TEST_F(DebugAlertPage, BrowseChoosesTheSoundFile) {
    // The temporary stream closes the file at the end of the statement, so it is complete on disk
    // before the chooser looks for it.
    std::ofstream(home.Path() + "/ding.wav") << "RIFF";
    Set(0x02, u"old\ntext");
    const LONG flags = Configure(1, [&](QDialog& window) {
        QStringList filters;
        QString title;
        {
            // The file chooser is a second modal dialog opened from within the button click, so it
            // needs a nested driver, set before the click. The inner scope ends that driver before
            // the sheet is driven further.
            ScopedModalDriver files([&](QDialog& dialog) {
                auto& chooser = static_cast<QFileDialog&>(dialog);
                title = chooser.windowTitle();
                filters = chooser.nameFilters();
                // The directory comes first because the file is then selected by its bare name.
                chooser.setDirectory(QString::fromStdString(home.Path()));
                chooser.selectFile("ding.wav");
                dialog.accept();
            });
            EXPECT_TRUE(Click(&window, IDC_KVB_ALERT_BROWSE));
        }
        EXPECT_EQ(title, "Open Audio File...");
        EXPECT_EQ(filters, (QStringList{"Audio file (*.wav) (*.wav)", "All Files (*.*) (*)"}));
        Click(&window, IDOK);
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Text(), vlm::AnsiToWide(home.Path() + "/ding.wav")) << "the whole text becomes the path";
    // Browsing replaces the text only: action 2 and type 0 still make 0x02.
    EXPECT_EQ(Mode(), 0x02);
}

// Without a descriptor Configure succeeds and leaves the flags word alone, so the 1 seen
// afterwards is the value passed in and not a report of applied changes. The one driver covers
// both components and fails the test if either opens a dialog.
TEST_F(DebugAlertPage, WithoutADescriptorThereIsNothingToConfigure) {
    alert->put_Component(nullptr);
    ScopedModalDriver user([](QDialog&) { ADD_FAILURE() << "no dialog"; });
    LONG flags = 1;
    EXPECT_EQ(static_cast<IKVBUserInterface*>(alert.Get())->Configure(nullptr, &flags), S_OK);
    EXPECT_EQ(flags, 1);
    ComPtr<CKVBDebugMessage> helper;
    ASSERT_EQ(vlm::CreateObject(helper), S_OK);
    helper->put_Component(nullptr);
    EXPECT_EQ(static_cast<IKVBUserInterface*>(helper.Get())->Configure(nullptr, &flags), S_OK);
    EXPECT_EQ(flags, 1);
}

TEST_F(DebugAlertPage, TheModeIsRebuiltFromTheLists) {
    CKVBActorConfigDialog page;
    // 0x1F3 splits into action 3 and type 15, neither of which is listed, plus the bit 0x100 above
    // both digits. After action 1 is chosen the type is still -1, and -1 AND 0xF is 15, so the
    // result is 15 * 16 + 1 = 0xF1 and the 0x100 is gone.
    page.mode = 0x1F3;
    CKVBPropertySheet sheet("Debug Alert", 1, descriptor, nullptr);
    sheet.AddPage(&page);
    ScopedModalDriver user([](QDialog& window) {
        EXPECT_EQ(Control<QComboBox>(window, IDC_KVB_ALERT_ACTION)->currentIndex(), -1) << "action 3 is none";
        EXPECT_EQ(Control<QComboBox>(window, IDC_KVB_ALERT_TYPE)->currentIndex(), -1) << "type 15 is none";
        Control<QComboBox>(window, IDC_KVB_ALERT_ACTION)->setCurrentIndex(1);
        Click(&window, IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(page.mode, 0xF1) << "((type AND 0xF) * 16) OR (action AND 0xF), the unlisted type as -1";
    EXPECT_STREQ(page.GetHelpPage(), "html/DebugAlert.htm");
    // The map is a flat array of control id and help id pairs, ended by a control id of 0. The low
    // word of each help id repeats the control id: 377 is 0x179, as in 0x80D60179.
    const DWORD* map = page.GetHelpIdMap();
    std::vector<DWORD> pairs;
    for (; map[0] != 0; map += 2)
        pairs.insert(pairs.end(), {map[0], map[1]});
    EXPECT_EQ(pairs, (std::vector<DWORD>{377, 0x80D60179, 376, 0x80D60178, 378, 0x80D6017A, 233, 0x80D600E9,
                                         379, 0x80D6017B, 380, 0x80D6017C}));
}

} // namespace

} // namespace debug_alert_page_test
