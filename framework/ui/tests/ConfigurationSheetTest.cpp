/*
 * Runs whole configuration sheets with a scripted user and checks three results: the flags word
 * handed back, the component's stored state and the size remembered in the user registry. The
 * fixture's Configure goes through the component's own interface; later tests build a
 * CKVBPropertySheet by hand and pass it to KVBRunConfigurationSheet, to vary the descriptor, the
 * apply step and the flags rule. Bit 0 of the incoming word allows editing, and the outgoing word
 * tells whether OK applied. A driver must be alive before the modal call starts, since that call
 * returns only when the sheet has ended.
 */
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/tests/SheetTestComponent.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

constexpr const char* kSizeKey = "Software\\Orvane\\Velmora\\SheetTestDialog";

// Null when no control has this id or when it is of another type. The tests use the result
// directly, so T has to match the control the page really holds.
template <class T> T* Control(QWidget& window, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&window, id));
}

class ConfigurationSheet : public testing::Test {
protected:
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    // New() runs while the fixture is being constructed, so home and classes have to stay declared
    // above it.
    ComPtr<CKVBSheetTestProcessor> component = New();

    static ComPtr<CKVBSheetTestProcessor> New() {
        ComPtr<CKVBSheetTestProcessor> created;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing.
        EXPECT_EQ(vlm::CreateObject(created), S_OK);
        return created;
    }
    IKVBComponent* Descriptor() const { return component->Descriptor(); }
    // Configure with flags, the user being driver; answers the flags word after it.
    LONG Configure(LONG flags, std::function<void(QDialog&)> driver) {
        // Lives until the return, so it covers the modal call. flags is this call's own copy: it
        // goes in by address and comes back as the result.
        ScopedModalDriver user(std::move(driver));
        EXPECT_EQ(static_cast<IKVBUserInterface*>(component.Get())->Configure(nullptr, &flags), S_OK);
        return flags;
    }
};

TEST_F(ConfigurationSheet, OkSavesWhatTheUserEditedAndEveryPageLoaded) {
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Sheet Test");
        EXPECT_EQ(Control<QSpinBox>(window, IDC_TEST_COUNT)->value(), 7);
        EXPECT_EQ(Control<QLineEdit>(window, IDC_TEST_TITLE)->text(), "first");
        EXPECT_TRUE(Control<QCheckBox>(window, IDC_TEST_ACTIVE)->isChecked());
        EXPECT_EQ(vlm::ui::FindControl(&window, vlm::ui::ID_APPLY_NOW), nullptr) << "no Apply button";
        EXPECT_NE(vlm::ui::FindControl(&window, vlm::ui::IDHELP), nullptr) << "a Help button";
        Control<QSpinBox>(window, IDC_TEST_COUNT)->setValue(-12);
        // Non-ASCII letters, an ampersand and quotes must survive the way into the property list.
        // The listing below puts quotes around the text and leaves the inner ones as they are.
        Control<QLineEdit>(window, IDC_TEST_TITLE)->setText(QString::fromUtf8("Größe & 'more'"));
        Control<QCheckBox>(window, IDC_TEST_ACTIVE)->setChecked(false);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // The caching page was never shown, and is saved all the same.
    EXPECT_EQ(vlm::test::Items(Descriptor()),
              (std::vector<std::u16string>{u"Count=-12", u"Title='Größe & 'more''", u"Active=0",
                                           u"CacheEnable=0", u"CacheSession=1"}));
    vlm::Variant active;
    vlm::test::Properties(Descriptor())->get_ItemByName(vlm::Bstr(u"Active").Get(), active.Get());
    EXPECT_EQ(active.Type(), VT_I4) << "booleans are stored as numbers";
}

TEST_F(ConfigurationSheet, CancelAndClosingChangeNothing) {
    // State is taken once and compared after three different ways out, so a change from one of
    // them cannot go unnoticed.
    const std::vector<std::u16string> before = vlm::test::State(Descriptor());
    const auto edit = [](QDialog& window) {
        Control<QSpinBox>(window, IDC_TEST_COUNT)->setValue(99);
        Control<QLineEdit>(window, IDC_TEST_TITLE)->setText("changed");
    };
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            window.close();
                        }),
              0);
    // The driver edits and returns without pressing a button.
    EXPECT_EQ(Configure(1, edit), 0) << "a sheet left open is cancelled";
    EXPECT_EQ(vlm::test::State(Descriptor()), before);
}

TEST_F(ConfigurationSheet, OkStaysOffWithoutEditFlag) {
    const std::vector<std::u16string> before = vlm::test::State(Descriptor());
    // Bit 0 is clear in 0, 2 and 0x100; other bits must not switch OK on. The word comes back as 0
    // even where it went in as 2 or 0x100.
    for (const LONG given : {0, 2, 0x100}) {
        const LONG flags = Configure(given, [](QDialog& window) {
            EXPECT_FALSE(vlm::ui::FindControl(&window, IDOK)->isEnabled());
            Control<QSpinBox>(window, IDC_TEST_COUNT)->setValue(99);
            EXPECT_FALSE(Click(&window, IDOK));
            // accept() skips the disabled button, so the sheet itself has to refuse it and stay
            // open.
            window.accept(); // Enter
            EXPECT_TRUE(window.isVisible());
        });
        EXPECT_EQ(flags, 0) << given;
    }
    EXPECT_EQ(vlm::test::State(Descriptor()), before);
}

TEST_F(ConfigurationSheet, ResizableSheetRemembersItsSize) {
    QSize natural;
    // The driver presses nothing, so the sheet is cancelled; its size is stored all the same.
    Configure(1, [&](QDialog& window) { natural = window.size(); });
    LONG width = 0, height = 0;
    ASSERT_TRUE(KVBGetUserRegistryLong(kSizeKey, "Width", width));
    ASSERT_TRUE(KVBGetUserRegistryLong(kSizeKey, "Height", height));
    EXPECT_EQ(QSize(width, height), natural);

    ASSERT_TRUE(KVBSetUserRegistryLong(kSizeKey, "Width", natural.width() + 200));
    ASSERT_TRUE(KVBSetUserRegistryLong(kSizeKey, "Height", natural.height() + 100));
    Configure(1, [&](QDialog& window) {
        // The stored numbers are 200 and 100 above the natural size, and the sheet must open at
        // exactly that size. The resize that follows moves on to 300 and 150, so the next check
        // cannot pass on the old numbers.
        EXPECT_EQ(window.size(), natural + QSize(200, 100));
        window.resize(natural + QSize(300, 150));
    });
    ASSERT_TRUE(KVBGetUserRegistryLong(kSizeKey, "Width", width));
    ASSERT_TRUE(KVBGetUserRegistryLong(kSizeKey, "Height", height));
    EXPECT_EQ(QSize(width, height), natural + QSize(300, 150));

    // A stored 0 leaves the natural size.
    ASSERT_TRUE(KVBSetUserRegistryLong(kSizeKey, "Width", 0));
    Configure(1, [&](QDialog& window) { EXPECT_EQ(window.size(), natural); });
}

TEST_F(ConfigurationSheet, WithoutDescriptorPagesKeepTheirMembersAndNoSizeIsKept) {
    vlm::ui::testing::ScopedModalDriver user([](QDialog& window) {
        EXPECT_EQ(Control<QSpinBox>(window, IDC_TEST_COUNT)->value(), 5);
        Click(&window, IDOK);
    });
    CKVBPropertySheet sheet("No Descriptor", 1, nullptr, nullptr);
    sheet.SetResizable(TRUE);
    CKVBSheetTestPage page;
    // With no descriptor to load from, the member's own value must reach the spin box and still be
    // there after OK.
    page.count = 5;
    sheet.AddPage(&page);
    LONG flags = 1;
    EXPECT_EQ(KVBRunConfigurationSheet(sheet, &flags), S_OK);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(page.count, 5);
    EXPECT_EQ(sheet.SizeKey(), "");
    LONG width = 0;
    // The key that kSizeKey would be with nothing in front of "Dialog"; an empty size key must not
    // end up writing there.
    EXPECT_FALSE(KVBGetUserRegistryLong("Software\\Orvane\\Velmora\\Dialog", "Width", width));
}

TEST_F(ConfigurationSheet, TheComponentsOwnApplyRunsOnOKAlone) {
    for (const int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        vlm::ui::testing::ScopedModalDriver user([&](QDialog& window) { Click(&window, button); });
        CKVBPropertySheet sheet("Own Apply", 1, nullptr, nullptr);
        CKVBSheetTestPage page;
        sheet.AddPage(&page);
        int applied = 0;
        LONG flags = 1;
        // The callback counts its runs: one after OK, none after Cancel, with the flags word
        // saying the same.
        EXPECT_EQ(KVBRunConfigurationSheet(sheet, &flags, [&] { ++applied; }), S_OK);
        EXPECT_EQ(flags, button == IDOK ? 1 : 0);
        EXPECT_EQ(applied, button == IDOK ? 1 : 0);
    }
}

// A sheet whose OK applies only on a flags word of exactly 1, and whose word is 2 when nothing was
// applied; the common rule beside it takes any word with bit 0.
TEST_F(ConfigurationSheet, ASheetsOwnFlagsRuleDecidesWhatOKApplies) {
    // The word 3 shows the difference. It has bit 0 set but is not exactly 1, so under the strict
    // rule OK applies nothing and 2 comes back; under the common rule OK applies and the word
    // becomes 1, not 3.
    const struct {
        bool exactlyOne;
        LONG entry;
        int button;
        LONG flags;
        int applied;
    } cases[] = {
        {true, 1, IDOK, 1, 1},  {true, 3, IDOK, 2, 0},      {true, 1, IDCANCEL, 2, 0},
        {false, 3, IDOK, 1, 1}, {false, 1, IDCANCEL, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.exactlyOne << " " << c.entry << " " << c.button);
        vlm::ui::testing::ScopedModalDriver user([&](QDialog& window) { Click(&window, c.button); });
        CKVBPropertySheet sheet("Own Rule", c.entry, nullptr, nullptr);
        CKVBSheetTestPage page;
        sheet.AddPage(&page);
        int applied = 0;
        // The same word goes to the sheet's constructor and to the run; the run then overwrites
        // this copy with its answer.
        LONG flags = c.entry;
        const KVBSheetFlags rule{.applyOnlyOnExactlyOne = c.exactlyOne, .notApplied = c.exactlyOne ? 2 : 0};
        EXPECT_EQ(KVBRunConfigurationSheet(
                      sheet, &flags, [&] { ++applied; }, rule),
                  S_OK);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(applied, c.applied);
    }
}

} // namespace
