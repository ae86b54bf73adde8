/*
 * Runs four tests over the complete property sheets of six account kinds, using real account
 * objects. Each kind is a row of kKinds, which supplies a maker for fresh accounts, the control
 * ids, the tab titles and the flag bits, so the test bodies stay free of special cases. A test
 * prepares an account through its interface, lets Configure open the sheet for a callback that
 * acts as the user, and reads the account back afterwards. Callbacks must select a tab before
 * using its controls, since Shown searches the current page.
 */
#include "AccountSheetSupport.h"
#include "accounts/Accounts.h"
#include "accounts/BrokerConfigPage.h"
#include "accounts/MailGeneralPage.h"
#include "accounts/ProcessingConfigPage.h"
#include "accounts/SchedulerConfigPage.h"
#include "framework/holders/BSTRArray.h"
#include "framework/text/BstrText.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/Command.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>

#include <gtest/gtest.h>

namespace account_sheet_test {

using account_sheet::Configure;
using account_sheet::Control;
using account_sheet::Make;
using account_sheet::Number;
using account_sheet::Text;
using vlm::ui::testing::Click;

namespace {

// Tabs are found by title because their positions differ from kind to kind: Scheduler is the sixth
// tab for some and the fifth for others. A title that isn't there changes nothing, so the page
// already shown stays current.
void ShowTab(QWidget& window, const char* title) {
    auto* tabs = window.findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
}

// The page shown: the kinds reuse control ids across their pages (the MAPI kinds' General and Broker
// pages both have a control 854 or 822), so controls are looked up in it.
QWidget& Shown(QWidget& window) {
    return *window.findChild<QTabWidget*>()->currentWidget();
}

std::vector<std::string> TabTitles(QWidget& window) {
    auto* tabs = window.findChild<QTabWidget*>();
    std::vector<std::string> titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.push_back(tabs->tabText(i).toStdString());
    return titles;
}

constexpr const char* kBrokerTab = "Broker";
constexpr const char* kProcessingTab = "Processing";
constexpr const char* kSchedulerTab = "Scheduler";
// The bits of the General page, which a sheet closed untouched keeps (shown and stored back), and the
// host's "processing" bit.
constexpr LONG kGeneralBits = 0x1 | 0x2 | 0x200;
constexpr LONG kProcessingBit = 0x100;

// The id tables are held by reference, so a row names the pages' own tables and does not copy
// them. SCOPED_TRACE prints the caption in each loop, which tells a failing kind from the others.
struct Kind {
    const char* caption;
    // Points to an instance of Make, so every call returns a new account and no state passes from
    // one kind or test to the next.
    ComPtr<IKVBUser> (*make)();
    // The bit that the Broker page's check box sets and clears. It must not appear in ownBits, or
    // the tests could not tell the two apart.
    LONG loginBit;
    // Bits of the kind's own pages (and other kinds' login bits) that its shared pages leave alone.
    LONG ownBits;
    const KVBBrokerConfigIds& broker;
    const KVBProcessingConfigIds& processing;
    const KVBSchedulerConfigIds& scheduler;
    std::vector<std::string> tabs;
    const KVBMailGeneralIds& general;
};

// Four kinds share the login bit 0x10000, while Unix uses 0x20000 and RFC 822 uses 0x40000. Where
// ownBits holds another kind's login bit, the tests show that a sheet neither reads it as its own
// nor clears it. A new kind needs its tabs listed in display order, as the titles are compared as
// a sequence.
const Kind kKinds[] = {
    {"Unix Compatible Mailbox File Properties",
     &Make<CKVBUnixAccount>,
     0x20000,
     0x10000,
     kKVBUnixLoginConfigIds,
     kKVBUnixAccountProcessingConfigIds,
     kKVBUnixSchedulerConfigIds,
     {"General", "Broker", "Files", "Advanced", "Processing", "Scheduler"},
     kKVBUnixGeneralConfigIds},
    {"RFC822 Compilant Files Properties",
     &Make<CKVBRFC822Account>,
     0x40000,
     0x10000 | 0x20000,
     kKVBRFC822ServerConfigIds,
     kKVBRFC822ProcessingConfigIds,
     kKVBRFC822SchedulerConfigIds,
     {"General", "Broker", "Files", "Advanced", "Processing", "Scheduler"},
     kKVBRFC822GeneralConfigIds},
    {"Qualcomm Eudora Folder Properties",
     &Make<CKVBEudoraAccount>,
     0x10000,
     0x20000 | 0x40000,
     kKVBEudoraAccountLoginIds,
     kKVBEudoraAccountProcessingIds,
     kKVBEudoraAccountSchedulerIds,
     {"General", "Broker", "Files", "Processing", "Scheduler"},
     kKVBEudoraAccountGeneralIds},
    {"Outlook Express Folder Properties",
     &Make<CKVBOE56Account>,
     0x10000,
     0x20000 | 0x40000,
     kKVBOE56LoginConfigIds,
     kKVBOE56ProcessingConfigIds,
     kKVBOE56SchedulerConfigIds,
     {"General", "Broker", "Files", "Processing", "Scheduler"},
     kKVBOE56GeneralConfigIds},
    {"MAPI Message Store Properties",
     &Make<CKVBMAPIAccount>,
     0x10000,
     0x400 | 0x800 | 0x2000 | 0x4000 | 0x80000,
     kKVBMAPILoginConfigIds,
     kKVBMAPIProcessingConfigIds,
     kKVBMAPISchedulerConfigIds,
     {"General", "Broker", "MAPI", "Folder", "Processing", "Scheduler"},
     kKVBMAPIGeneralConfigIds},
    {"Simple MAPI Inbox Folder Properties",
     &Make<CKVBSimpleMAPI>,
     0x10000,
     0x400 | 0x800 | 0x2000 | 0x4000,
     kKVBSimpleMAPIConfigServerIds,
     kKVBSimpleMAPIConfigProcessingIds,
     kKVBSimpleMAPIConfigSchedulerIds,
     {"General", "Broker", "MAPI", "Processing", "Scheduler"},
     kKVBSimpleMAPIConfigGeneralIds},
};

// Members are built in order and destroyed in reverse, so the temporary home is there before the
// component classes and goes after them.
class AccountSheet : public testing::Test {
protected:
    // The temporary Bstr lives until the call has returned, so the setter has a valid string for
    // as long as it runs.
    static void Put(IKVBUser* account, HRESULT (IKVBUser::*put)(BSTR), const char16_t* text) {
        (account->*put)(vlm::Bstr(text).Get());
    }
    // A custom property that must hold a number.
    static LONG Property(IKVBUser* account, const char* name) {
        ComPtr<IKVBPropertyArray> properties;
        account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value;
        EXPECT_EQ(properties->get_ItemByName(KVBBstrText(name).Get(), value.Get()), S_OK) << name;
        // Asking for VT_I4 makes sure that the union is read through the member that was set.
        EXPECT_EQ(value->vt, VT_I4) << name;
        return value->lVal;
    }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
};

TEST_F(AccountSheet, OkStoresTheSharedPagesAndKeepsEveryOtherBit) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.caption);
        ComPtr<IKVBUser> account = kind.make();
        ASSERT_TRUE(account);
        Put(account.Get(), &IKVBUser::put_Account, u"old");
        Put(account.Get(), &IKVBUser::put_Password, u"secret");
        // Two mode bits: the minutes one wins and OK leaves only the chosen one.
        const LONG kept = kGeneralBits | kProcessingBit | kind.ownBits;
        // For the Unix kind kept is 0x10303, so the account starts with 0x1031B.
        account->put_Flags(kept | 0x8 | 0x10);
        const LONG flags = Configure(account.Get(), [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle().toStdString(), kind.caption);
            EXPECT_EQ(TabTitles(window), kind.tabs);
            // There must be no Apply button, so the account can't be changed from the sheet before
            // OK.
            EXPECT_EQ(vlm::ui::FindControl(&window, vlm::ui::ID_APPLY_NOW), nullptr);
            QWidget* help = vlm::ui::FindControl(&window, vlm::ui::IDHELP);
            ASSERT_NE(help, nullptr);

            ShowTab(window, kBrokerTab);
            EXPECT_TRUE(help->isEnabled());
            // The fields are filled even while the login is off, as the text check below shows,
            // but the box must follow the kind's own bit alone.
            EXPECT_FALSE(Control<QCheckBox>(Shown(window), kind.broker.enable)->isChecked())
                << "the kind's other bits are not its login bit";
            EXPECT_EQ(Control<QLineEdit>(Shown(window), kind.broker.loginEdit)->text(), "old");
            EXPECT_TRUE(Click(&Shown(window), kind.broker.enable));
            Control<QLineEdit>(Shown(window), kind.broker.loginEdit)->setText("new");

            ShowTab(window, kProcessingTab);
            EXPECT_TRUE(help->isEnabled());
            EXPECT_TRUE(Click(&Shown(window), kind.processing.waitCheck));

            ShowTab(window, kSchedulerTab);
            EXPECT_TRUE(help->isEnabled());
            // Index 0 is the minutes mode, 0x8, chosen although 0x10 is set as well. Clicking
            // index 1 below then moves to hours.
            EXPECT_TRUE(Control<QRadioButton>(Shown(window), kind.scheduler.modeRadios[0])->isChecked());
            EXPECT_TRUE(Click(&Shown(window), kind.scheduler.modeRadios[1]));
            EXPECT_TRUE(Click(&window, IDOK));
        });
        // Configure sets this to 1 when the sheet is closed with OK and to 0 when it is cancelled.
        EXPECT_EQ(flags, 1);
        // Continuing the Unix example: 0x8 is gone, while 0x10 and the login bit 0x20000 are set,
        // which gives 0x30313.
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), kept | 0x10 | kind.loginBit);
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Account), u"new");
        // The password was never edited, so storing the Broker page has to write the same text
        // back.
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Password), u"secret");
        // 0x8 is the wait box, the one box clicked on the Processing page. The messages limit was
        // never set and so reads 0.
        EXPECT_EQ(Property(account.Get(), "LimitFlags"), 0x8);
        EXPECT_EQ(Property(account.Get(), "LimitMessages"), 0);
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_ShedTime2), 1);
    }
}

// Every kind's General page: the name, and the history cleared at once (kept by Cancel), but not
// while a message of the account is being processed.
TEST_F(AccountSheet, TheGeneralPageRenamesAndClearsTheHistoryAtOnce) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.caption);
        // Each kind is tried idle and then processing, with a new account and history each time,
        // because the first round empties its history.
        for (const bool processing : {false, true}) {
            ComPtr<IKVBUser> account = kind.make();
            Put(account.Get(), &IKVBUser::put_Name, u"Old");
            ComPtr<CKVBBSTRArray> history;
            ASSERT_EQ(vlm::CreateObject(history), S_OK);
            history->put_Item(vlm::Bstr(u"uid-1").Get(), nullptr);
            // The test keeps its own pointer to the array, so it can see afterwards whether the
            // sheet emptied that same object.
            account->put_UIDs(history.Get());
            account->put_Flags(0x20 | (processing ? kProcessingBit : 0));
            vlm::testing::MessageBoxRecorder boxes;
            EXPECT_EQ(Configure(account.Get(),
                                [&](QDialog& window) {
                                    QWidget& page = Shown(window);
                                    EXPECT_EQ(Control<QLineEdit>(page, kind.general.nameEdit)->text(), "Old");
                                    Control<QLineEdit>(page, kind.general.nameEdit)->setText("New");
                                    EXPECT_TRUE(Click(&page, kind.general.clearHistory));
                                    // The operands are the wrong way round at first sight: being
                                    // different from !processing means being equal to processing.
                                    // After a successful clear the button is disabled, and after a
                                    // refused one it stays enabled.
                                    EXPECT_NE(
                                        vlm::ui::FindControl(&page, kind.general.clearHistory)->isEnabled(),
                                        !processing);
                                    EXPECT_TRUE(Click(&window, IDCANCEL));
                                }),
                      0);
            LONG size = -1;
            history->get_Size(&size);
            // Cancel does not bring the history back, since the click cleared it at once. While a
            // message is processed the entry stays and one message box is shown instead.
            EXPECT_EQ(size, processing ? 1 : 0);
            EXPECT_EQ(boxes.Boxes().size(), processing ? 1u : 0u);
            // The new name, unlike the cleared history, waits for OK and so is lost with Cancel.
            EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Name), u"Old");
        }
    }
}

TEST_F(AccountSheet, UncheckingTheLoginClearsOnlyTheKindsLoginBit) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.caption);
        ComPtr<IKVBUser> account = kind.make();
        ASSERT_TRUE(account);
        const LONG kept = kProcessingBit | kind.ownBits;
        // The account starts with the login on and daily mode, 0x40. For Unix that is 0x10100 |
        // 0x20000 | 0x40 = 0x30140.
        account->put_Flags(kept | kind.loginBit | 0x40);
        // The Scheduler never shown still writes its mode's bit back.
        const LONG flags = Configure(account.Get(), [&](QDialog& window) {
            ShowTab(window, kBrokerTab);
            EXPECT_TRUE(Control<QCheckBox>(Shown(window), kind.broker.enable)->isChecked());
            EXPECT_TRUE(vlm::ui::FindControl(&Shown(window), kind.broker.loginEdit)->isEnabled());
            // The box opens checked, so this one click turns the login off.
            EXPECT_TRUE(Click(&Shown(window), kind.broker.enable));
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(flags, 1);
        // The Unix account ends at 0x10140: its login bit is gone, and 0x10000, the login bit of
        // other kinds, is still there.
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), kept | 0x40);
    }
}

TEST_F(AccountSheet, CancelChangesNothingButCreatesTheLimitKeys) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.caption);
        ComPtr<IKVBUser> account = kind.make();
        ASSERT_TRUE(account);
        Put(account.Get(), &IKVBUser::put_Account, u"user");
        account->put_ShedTime2(5);
        // The login bit is set at the start, so the click on the box below would clear it if
        // Cancel stored anything.
        const LONG start = kProcessingBit | kind.ownBits | kind.loginBit | 0x20;
        account->put_Flags(start);
        const LONG flags = Configure(account.Get(), [&](QDialog& window) {
            ShowTab(window, kBrokerTab);
            Click(&Shown(window), kind.broker.enable);
            // By now the click has turned the login off, but setText still works on a disabled
            // field, so there is an edit to throw away.
            Control<QLineEdit>(Shown(window), kind.broker.loginEdit)->setText("changed");
            ShowTab(window, kProcessingTab);
            Click(&Shown(window), kind.processing.waitCheck);
            ShowTab(window, kSchedulerTab);
            Click(&Shown(window), kind.scheduler.modeRadios[2]);
            EXPECT_TRUE(Click(&window, IDCANCEL));
        });
        EXPECT_EQ(flags, 0);
        // Comparing the whole word covers the login, the mode and the kind's own bits in one
        // check.
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), start);
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Account), u"user");
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_ShedTime2), 5);
        // The account had no limits set, yet all three keys exist after Cancel, each with the
        // number 0. Opening the sheet is therefore not free of effects on the custom properties.
        for (const char* key : {"LimitFlags", "LimitMessages", "LimitTime"})
            EXPECT_EQ(Property(account.Get(), key), 0) << key;
    }
}

} // namespace

} // namespace account_sheet_test
