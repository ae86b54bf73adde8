/*
 * Drives the POP3 and IMAP account property sheets, and the Connection page in a sheet by itself,
 * the way a user would, then checks what the account or page holds afterwards. A Kind row supplies
 * the ids and defaults in which the two sheets differ, so one test body can serve both. The usual
 * path is to make an account, put its starting values, hand Configure a callback that works the
 * modal window, and read the account back once Configure returns. The callback has to end by
 * closing the window, and stored values can be checked only after that.
 */
#include "HostLogFake.h"

#include "AccountSheetSupport.h"
#include "accounts/Accounts.h"
#include "accounts/MailAdvancedPage.h"
#include "accounts/MailConnectionPage.h"
#include "framework/holders/BSTRArray.h"
#include "framework/text/BstrText.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTabWidget>

#include <functional>

#include <gtest/gtest.h>

namespace mail_account_sheet_test {

using account_sheet::Configure;
using account_sheet::Control;
using account_sheet::Make;
using account_sheet::Number;
using account_sheet::Text;
using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Selects a tab by its visible title; a title that no tab has leaves the current page as it is.
// Tests call it before they touch a page's controls, and opening a page can itself change what OK
// stores, as the 45000 timeout case shows.
void ShowTab(QWidget& window, const char* title) {
    auto* tabs = window.findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
}

// Returns the titles in tab order, so comparing them with Kind::tabs checks the order of the pages
// as well as their presence.
std::vector<std::string> Tabs(QWidget& window) {
    std::vector<std::string> titles;
    auto* tabs = window.findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i)
        titles.push_back(tabs->tabText(i).toStdString());
    return titles;
}

// The POP3 and IMAP sheets, with the ids their common controls have.
struct Kind {
    const char* name;
    ComPtr<IKVBUser> (*make)();
    const char* caption;
    std::vector<std::string> tabs;
    // Flag bits that the sheet rebuilds on OK; bits outside it, such as 0x100, must come back
    // unchanged. 0x27F includes 0x4 and leaves out 0x400, while 0x6067B does the reverse.
    LONG mask;
    // The rows below are positional, so their numbers must follow this order: in kPop3, 1004 is
    // nameEdit, 1007 is clearHistory and 417 is useDefault. Two swapped ids would still compile.
    int nameEdit, clearHistory, serverEdit, loginEdit, passwordEdit, testButton, portEdit, useDefault;
    // The port that the useDefault button restores, which need not be the one a new account starts
    // with: IMAP restores 143 but starts on 110.
    LONG defaultPort;
};

const Kind kPop3{"pop3",
                 &Make<CKVBUser>,
                 "Internet POP3 Mail Properties",
                 {"General", "Server", "Connection", "Processing", "Scheduler", "Advanced"},
                 0x27F,
                 1004,
                 1007,
                 1009,
                 327,
                 1008,
                 455,
                 1013,
                 417,
                 110};
const Kind kImap{"imap",
                 &Make<CKVBIMAPAccount>,
                 "Internet IMAP Mail Properties",
                 {"General", "Server", "Connection", "Folders", "Processing", "Scheduler", "Advanced"},
                 0x6067B,
                 950,
                 1008,
                 970,
                 971,
                 972,
                 973,
                 960,
                 961,
                 143};

class MailAccountSheet : public testing::Test {
protected:
    // Looks a custom property up by name and returns the Variant. The caller has to read the
    // member that suits the property's type, lVal for the numbers and bstrVal for IMAPFolder. A
    // failed lookup is reported with the name but doesn't stop the test.
    static vlm::Variant Property(IKVBUser* account, const char* name) {
        ComPtr<IKVBPropertyArray> properties;
        account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value;
        EXPECT_EQ(properties->get_ItemByName(KVBBstrText(name).Get(), value.Get()), S_OK) << name;
        return value;
    }
    static LONG History(IKVBUser* account) {
        ComPtr<IKVBBSTRArray> history;
        account->get_UIDs(history.ReleaseAndGetAddressOf());
        // Stays -1 if get_Size doesn't write it, so a failed call can't pass for an empty history
        // of 0.
        LONG size = -1;
        history->get_Size(&size);
        return size;
    }
    // The history is the host's array; the test gives the account one.
    static void GiveHistory(IKVBUser* account, std::initializer_list<const char16_t*> uids) {
        ComPtr<CKVBBSTRArray> history;
        // ASSERT_EQ returns from the enclosing function, so a failure here leaves this helper and
        // the calling test goes on.
        ASSERT_EQ(vlm::CreateObject(history), S_OK);
        for (const char16_t* uid : uids)
            history->put_Item(vlm::Bstr(uid).Get(), nullptr);
        account->put_UIDs(history.Get());
    }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
};

TEST_F(MailAccountSheet, ANewAccountOpensWithTheDefaults) {
    for (const Kind* kind : {&kPop3, &kImap}) {
        SCOPED_TRACE(kind->name);
        ComPtr<IKVBUser> account = kind->make();
        Configure(account.Get(), [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle().toStdString(), kind->caption);
            EXPECT_EQ(Tabs(window), kind->tabs);
            EXPECT_EQ(vlm::ui::FindControl(&window, vlm::ui::ID_APPLY_NOW), nullptr);
            // POP3 shows its inverted bit: a new account (0x200 clear) processes only new messages.
            EXPECT_EQ(Control<QCheckBox>(window, 707)->isChecked(), kind == &kPop3);
            for (int box : {1005, 1006})
                EXPECT_FALSE(Control<QCheckBox>(window, box)->isChecked()) << box;
            // A fresh account has no history to clear, so the button starts disabled.
            EXPECT_FALSE(vlm::ui::FindControl(&window, kind->clearHistory)->isEnabled());
            ShowTab(window, "Server");
            EXPECT_EQ(Control<QLineEdit>(window, kind->passwordEdit)->echoMode(), QLineEdit::Password);
            ShowTab(window, "Advanced");
            // Every new account starts on 110, the IMAP one too.
            EXPECT_EQ(Control<QLineEdit>(window, kind->portEdit)->text(), "110");
            // One slider step is 30 seconds: position 1 is 30000 ms, and the tests below use 3 for
            // 90000 and 4 for 120000.
            EXPECT_EQ(Control<QSlider>(window, kKVBTimeoutSlider)->value(), 1);
            EXPECT_EQ(Control<QLabel>(window, kKVBTimeoutText)->text(), "30 seconds");
            EXPECT_TRUE(Click(&window, IDCANCEL));
        });
    }
}

// Puts a starting mask, toggles boxes, presses OK and compares the whole flag word. The clicks are
// relative to the start: the POP3 box 707 is inverted, so a click from 0x100 | 0x8 unchecks it and
// sets 0x200, while a click from 0x200 | 0x20 checks it and leaves 0x20.
TEST_F(MailAccountSheet, OkRebuildsTheMaskAndKeepsEveryOtherBit) {
    struct Case {
        const Kind* kind;
        LONG start;
        std::vector<int> click; // General boxes the user toggles
        LONG expected;
    };
    // 0x8 | 0x10 on entry: the minutes mode wins and OK leaves only its bit. 0x100 (the host's) and
    // the bits outside the mask stay; 0x4 is inside the POP3 mask but outside the IMAP one.
    const Case cases[] = {
        {&kPop3, 0x100 | 0x4 | 0x8 | 0x10 | 0x80000, {}, 0x100 | 0x8 | 0x80000},
        {&kPop3, 0x100 | 0x8, {707, 1005, 1006}, 0x100 | 0x8 | 0x200 | 0x1 | 0x2},
        {&kPop3, 0x200 | 0x20, {707}, 0x20},
        {&kImap, 0x100 | 0x4 | 0x8 | 0x10, {}, 0x100 | 0x4 | 0x8},
        {&kImap, 0x8, {707, 708, 709, 710, 1005, 1006}, 0x8 | 0x200 | 0x400 | 0x20000 | 0x40000 | 0x1 | 0x2},
        {&kImap, 0x8 | 0x400 | 0x40000 | 0x80, {708, 710}, 0x8 | 0x80},
    };
    // In the last row the clicks on 708 and 710 clear 0x400 and 0x40000, 0x8 remains as the
    // minutes mode, and 0x80 passes through because 0x6067B doesn't contain it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->name << " 0x" << std::hex << c.start);
        ComPtr<IKVBUser> account = c.kind->make();
        account->put_Flags(c.start);
        // Configure returns 1 when the sheet was applied; the invalid port test gets 0 after
        // Cancel.
        EXPECT_EQ(Configure(account.Get(),
                            [&](QDialog& window) {
                                for (int box : c.click)
                                    EXPECT_TRUE(Click(&window, box)) << box;
                                EXPECT_TRUE(Click(&window, IDOK));
                            }),
                  1);
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), c.expected);
        // Checks the table itself: outside the kind's mask, a row's expected value has to equal
        // its start. For the first row both sides give 0x80100.
        EXPECT_EQ(c.expected & ~c.kind->mask, c.start & ~c.kind->mask & ~0x78) << "only mask bits change";
    }
}

// Edits four pages of the IMAP sheet in one session and presses OK once, so values entered on one
// page have to survive the switch to the next.
TEST_F(MailAccountSheet, OkStoresTheTextsPortAndFolderSettings) {
    ComPtr<IKVBUser> account = kImap.make();
    account->put_Port(993);
    account->put_Dialup(vlm::Bstr(u"Office\n").Get());
    Configure(account.Get(), [&](QDialog& window) {
        Control<QLineEdit>(window, kImap.nameEdit)->setText("Work");
        ShowTab(window, "Server");
        Control<QLineEdit>(window, kImap.serverEdit)->setText("mail.example.org");
        Control<QLineEdit>(window, kImap.loginEdit)->setText("me");
        Control<QLineEdit>(window, kImap.passwordEdit)->setText("pw");
        ShowTab(window, "Folders");
        // The folder name can't be typed into this edit, and it is disabled along with 969 and 978
        // until box 967 is checked.
        auto* edit = Control<QLineEdit>(window, 968);
        EXPECT_TRUE(edit->isReadOnly());
        for (int id : {968, 969, 978})
            EXPECT_FALSE(vlm::ui::FindControl(&window, id)->isEnabled()) << id;
        EXPECT_TRUE(Click(&window, 967));
        for (int id : {968, 969, 978})
            EXPECT_TRUE(vlm::ui::FindControl(&window, id)->isEnabled()) << id;
        EXPECT_TRUE(Click(&window, 978));
        ShowTab(window, "Advanced");
        EXPECT_EQ(Control<QLineEdit>(window, kImap.portEdit)->text(), "993");
        // Three steps of 30 seconds: the label follows the slider at once, and OK stores 90000.
        Control<QSlider>(window, kKVBTimeoutSlider)->setValue(3);
        EXPECT_EQ(Control<QLabel>(window, kKVBTimeoutText)->text(), "1 minute 30 seconds");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Name), u"Work");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Server), u"mail.example.org");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Account), u"me");
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Password), u"pw");
    EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Port), 993);
    EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Timeout), 90000);
    EXPECT_EQ(Property(account.Get(), "CheckFolder")->lVal, 1);
    EXPECT_EQ(Property(account.Get(), "CheckSubFolders")->lVal, 1);
    EXPECT_EQ(Property(account.Get(), "IsConnected")->lVal, 0);
    // Copying bstrVal into a u16string makes the comparison one of characters, not of pointers. No
    // folder was picked, so the name is empty even though CheckFolder is 1.
    EXPECT_EQ(std::u16string(Property(account.Get(), "IMAPFolder")->bstrVal), u"");
    // The Connection page was never opened: Dialup comes back as it was.
    EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Dialup), u"Office\n");
}

// 45000 ms lies between position 1 (30000) and position 2 (60000). Opening the Advanced page puts
// the slider on 1 and OK then stores 30000; if the page stays unopened, OK leaves the 45000.
TEST_F(MailAccountSheet, ATimeoutBetweenStepsSettlesOnlyWhenTheAdvancedPageOpens) {
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "opened" : "never opened");
        ComPtr<IKVBUser> account = kPop3.make();
        account->put_Timeout(45000);
        Configure(account.Get(), [&](QDialog& window) {
            if (open) {
                ShowTab(window, "Advanced");
                EXPECT_EQ(Control<QSlider>(window, kKVBTimeoutSlider)->value(), 1);
                EXPECT_EQ(Control<QLabel>(window, kKVBTimeoutText)->text(), "30 seconds");
            }
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Timeout), open ? 30000 : 45000);
    }
}

// The text leaves out a part that is zero and uses the singular for one minute: 90000 gives both
// parts, 120000 just the minutes.
TEST_F(MailAccountSheet, TimeoutTexts) {
    const std::pair<LONG, const char*> cases[] = {
        {30000, "30 seconds"},
        {60000, "1 minute"},
        {90000, "1 minute 30 seconds"},
        {120000, "2 minutes"},
        {150000, "2 minutes 30 seconds"},
        {300000, "5 minutes"},
    };
    for (const auto& [timeout, text] : cases)
        EXPECT_EQ(KVBTimeoutText(timeout), text) << timeout;
}

TEST_F(MailAccountSheet, UseDefaultPutsTheKindsPortBack) {
    for (const Kind* kind : {&kPop3, &kImap}) {
        SCOPED_TRACE(kind->name);
        ComPtr<IKVBUser> account = kind->make();
        // Neither 110 nor 143, so the button has a visible effect for both kinds.
        account->put_Port(2000);
        Configure(account.Get(), [&](QDialog& window) {
            ShowTab(window, "Advanced");
            // Moved off its starting position so that a button that reset the slider would be
            // noticed.
            Control<QSlider>(window, kKVBTimeoutSlider)->setValue(4);
            EXPECT_TRUE(Click(&window, kind->useDefault));
            EXPECT_EQ(Control<QLineEdit>(window, kind->portEdit)->text().toStdString(),
                      std::to_string(kind->defaultPort));
            // The slider is read, not reset, by the button.
            EXPECT_EQ(Control<QSlider>(window, kKVBTimeoutSlider)->value(), 4);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Port), kind->defaultPort);
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Timeout), 120000);
    }
}

// A port that isn't a number makes OK show a message and apply nothing: Configure returns 0 and
// the account keeps 995.
TEST_F(MailAccountSheet, AnInvalidPortKeepsTheSheetOpen) {
    vlm::testing::MessageBoxRecorder boxes;
    ComPtr<IKVBUser> account = kPop3.make();
    account->put_Port(995);
    const LONG applied = Configure(account.Get(), [&](QDialog& window) {
        ShowTab(window, "Advanced");
        Control<QLineEdit>(window, kPop3.portEdit)->setText("pop");
        Click(&window, IDOK);
        EXPECT_TRUE(window.isVisible());
        // The refused OK leaves the modal window open, and Cancel ends it so that Configure can
        // return.
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Port), 995);
}

// Without flag 0x100 the click empties the history of two entries at once and disables the button;
// with it, a message refuses and the history and the button stay as they were. The callback ends
// with Cancel, so an emptied history proves that clearing doesn't wait for OK.
TEST_F(MailAccountSheet, ClearMessagesHistoryActsAtOnceUnlessAMessageIsProcessed) {
    for (const Kind* kind : {&kPop3, &kImap}) {
        for (const bool processing : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind->name << (processing ? " processing" : ""));
            vlm::testing::MessageBoxRecorder boxes;
            ComPtr<IKVBUser> account = kind->make();
            GiveHistory(account.Get(), {u"uid-1", u"uid-2"});
            account->put_Flags(processing ? 0x100 : 0);
            Configure(account.Get(), [&](QDialog& window) {
                EXPECT_TRUE(Click(&window, kind->clearHistory));
                EXPECT_EQ(vlm::ui::FindControl(&window, kind->clearHistory)->isEnabled(), processing);
                EXPECT_TRUE(Click(&window, IDCANCEL));
            });
            EXPECT_EQ(History(account.Get()), processing ? 2 : 0);
            if (processing) {
                ASSERT_EQ(boxes.Boxes().size(), 1u);
                EXPECT_EQ(boxes.Boxes()[0].text,
                          "You can't clear message history, while message in processing.");
                EXPECT_EQ(boxes.Boxes()[0].caption, "Velmora");
            } else {
                EXPECT_TRUE(boxes.Boxes().empty());
            }
        }
    }
}

// The Connection page alone in a sheet, with the system's entries given.
TEST_F(MailAccountSheet, ConnectionPageChecksTheNamedEntriesAndKeepsOnlyThose) {
    // Declared before the sheet that takes its address, so the page outlives it; the results are
    // read from the page after DoModal.
    CKVBMailConnectionPage page(false);
    // A plain byte sort would put C before b, while the list has to show b first.
    page.systemEntries = {"C", "b"};
    // B matches the system's b without regard to case, A has no entry in the system, and the empty
    // name adds none. OK therefore writes back just b, in the system's spelling.
    page.dialup = "A\nB\n\n";
    page.connected = TRUE;
    vlm::ui::PropertySheet sheet("Connection");
    sheet.AddPage(&page);
    // Has to be set up before DoModal, which doesn't return until the window closes.
    ScopedModalDriver user([&](QDialog& window) {
        auto* list = Control<QListWidget>(window, kKVBDialupList);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->text(), "b") << "sorted without case";
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
        EXPECT_TRUE(list->isEnabled());
        // Unchecking the box disables the list and gives connected FALSE, yet the checked entry is
        // still written to dialup.
        EXPECT_TRUE(Click(&window, kKVBDialupCheck));
        EXPECT_FALSE(list->isEnabled());
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(page.dialup, "b\n");
    EXPECT_EQ(page.connected, FALSE);
}

// With an empty list the stored name Gone matches nothing, so dialup comes back empty. The POP3
// page disables both the box and the list, while the IMAP page leaves both enabled.
TEST_F(MailAccountSheet, WithoutDialupEntriesOnlyTheImapBoxStaysEnabled) {
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "imap" : "pop3");
        CKVBMailConnectionPage page(imap);
        page.dialup = "Gone\n";
        page.connected = 2; // indeterminate: the IMAP page counts it as checked
        vlm::ui::PropertySheet sheet("Connection");
        sheet.AddPage(&page);
        ScopedModalDriver user([&](QDialog& window) {
            EXPECT_EQ(vlm::ui::FindControl(&window, kKVBDialupCheck)->isEnabled(), imap);
            EXPECT_EQ(vlm::ui::FindControl(&window, kKVBDialupList)->isEnabled(), imap);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(page.dialup, "");
        EXPECT_EQ(page.connected, 2) << "written back as it was";
    }
}

// Presses the test button when something it needs can't be created. The two flags choose what
// ScopedHostLog offers, and the first line of the text names what failed. Where there is a logger,
// its last line is the box's text behind a prefix with the checker's name.
TEST_F(MailAccountSheet, TestAccountWithoutTheConnectorsReportsTheFailure) {
    struct Case {
        const Kind* kind;
        bool logger, system;
        std::string box;     // the box's text
        std::string logLine; // the last log entry, empty when no logger
    };
    // Repeats the server and port that the account is given below, so these have to change
    // together.
    const std::string pop3Failed = "Connection to mail.invalid:110 failed, view log for details.";
    const std::string imapFailed = "\r\nIMAPConnector connection failed";
    const Case cases[] = {
        {&kPop3, true, true, "Can't create socket connector\r\n" + pop3Failed,
         "2 POP3 Checker: Can't create socket connector\r\n" + pop3Failed},
        {&kPop3, false, true, "Can't create Logger\r\n" + pop3Failed, ""},
        {&kPop3, true, false, "Can't create System Object\r\n" + pop3Failed,
         "2 POP3 Checker: Can't create System Object\r\n" + pop3Failed},
        {&kImap, true, true, "Can't create socket connector" + imapFailed,
         "2 IMAPConnector: Can't create socket connector" + imapFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->name << c.logger << c.system);
        // Lives for one round, so lines logged in an earlier case can't be taken for those of the
        // current one.
        ScopedHostLog host(c.logger, c.system);
        vlm::testing::MessageBoxRecorder boxes;
        ComPtr<IKVBUser> account = c.kind->make();
        // The .invalid domain is reserved and doesn't resolve, so no real mail host is named.
        account->put_Server(vlm::Bstr(u"mail.invalid").Get());
        account->put_Port(110);
        Configure(account.Get(), [&](QDialog& window) {
            ShowTab(window, "Server");
            EXPECT_TRUE(Click(&window, c.kind->testButton));
            // By the time Click returns the wait cursor has to be gone, on the failure path too.
            EXPECT_FALSE(vlm::ui::IsWaitCursorShown());
            EXPECT_TRUE(Click(&window, IDCANCEL));
        });
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        EXPECT_EQ(boxes.Boxes()[0].caption, c.kind == &kPop3 ? "Test Connection" : "VLM Connection");
        // The mask keeps the icon bits, so the check doesn't depend on which buttons the box has.
        EXPECT_EQ(boxes.Boxes()[0].type & MB_ICONMASK, MB_ICONERROR);
        // An empty logLine marks the row without a logger, where no line may have been logged.
        if (c.logLine.empty())
            EXPECT_TRUE(host.logger->lines.empty());
        else
            EXPECT_EQ(host.logger->lines.back(), c.logLine);
    }
}

} // namespace

} // namespace mail_account_sheet_test
