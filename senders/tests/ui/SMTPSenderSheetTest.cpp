// The SMTP Sender's sheet driven offscreen by a stand-in user: every setting shown and stored, the
// inverted 8-bit box, the time-limit steps, the port check, the password sealed, the variable menus,
// the help topics, and Cancel storing nothing.
#include "senders/SMTPAdvancedPage.h"
#include "senders/SMTPMessagePage.h"
#include "senders/SMTPSender.h"
#include "senders/SenderAuthPage.h"
#include "senders/SenderServerPage.h"
#include "senders/tests/ui/SenderSheetSupport.h"

#include "framework/ui/tests/FakeRule.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/testing/MessageBoxRecorder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QSlider>

namespace smtp_sender_sheet_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::HelpRecorder;
using vlm::ui::testing::MenuRecorder;

// The values are tab positions, so they must follow the order of the titles that the first test
// checks.
enum PageIndex { kMessage = 0, kAdvanced = 1, kServer = 2, kAuth = 3 };

// A text setting, the field that shows it, what it holds before and what the user types.
struct TextField {
    const char* key;
    int page;
    int id;
    const char* stored;
    const char* typed;
};

// A text setting added here is picked up by the tests that store, show, retype, cancel and fill in
// variables. The empty BCC covers a field that starts blank, and Body and Headers cover several
// lines. The <%...%> texts must be stored as typed, not replaced by values.
constexpr TextField kTextFields[] = {
    {"From", kMessage, IDC_KVB_SMTP_FROM, "Rules <rules@velmora.example>", "<%Sender%>"},
    {"To", kMessage, IDC_KVB_SMTP_TO, "desk@shop.example; ann@shop.example", "<%Customer%>"},
    {"Subject", kMessage, IDC_KVB_SMTP_SUBJECT, "Order <%Order%>", "Re: <%Subject%>"},
    {"Body", kMessage, IDC_KVB_SMTP_BODY, "line one\nline two", "Dear <%Name%>,\n\nthanks."},
    {"CC", kAdvanced, IDC_KVB_SMTP_CC, "audit@shop.example", "boss@shop.example"},
    {"BCC", kAdvanced, IDC_KVB_SMTP_BCC, "", "archive@shop.example"},
    {"Headers", kAdvanced, IDC_KVB_SMTP_HEADERS, "X-Priority: 1", "X-Order: <%Order%>\nReply-To: a@b"},
    {"Helo", kServer, IDC_KVB_SENDER_HELO, "velmora.example", "rules.example"},
    {"Server", kServer, IDC_KVB_SENDER_SERVER, "127.0.0.1", "<%Relay%>"},
    {"Account", kAuth, IDC_KVB_SENDER_ACCOUNT, "rules", "<%User%>"},
};

class SMTPSenderSheet : public SenderSheet<CKVBSMTPProcessor> {
protected:
    // Gives the settings values that a new sender does not have, apart from the empty BCC, so a
    // page that showed its default instead of the stored value would be noticed. The password goes
    // in unsealed on purpose.
    void StoreEverySetting() {
        for (const TextField& field : kTextFields)
            Store(field.key, field.stored);
        Store("Attaches", "/srv/a.pdf\n/srv/<%Order%>.csv\n");
        Store("Port", LONG{2525});
        Store("Timeout", LONG{90000});
        Store("Require", LONG{1});
        Store("DefaultEncoding", LONG{28591});
        Store("DefaultTextEncoding", LONG{2});
        Store("Allow8BitHeaders", LONG{1});
        Store("Password", "plain secret");
    }
    static QSlider* Slider(QWidget& server) { return Control<QSlider>(server, IDC_KVB_SENDER_TIMEOUT); }
    static std::string TimeoutText(QWidget& server) {
        return Control<QLabel>(server, IDC_KVB_SENDER_TIMEOUT_TEXT)->text().toStdString();
    }
    // Reads the number kept with the list entry, not its text. With nothing selected the data is
    // an invalid QVariant and the result is 0.
    static LONG SelectedCodePage(QWidget& message) {
        auto* list = Control<QComboBox>(message, IDC_KVB_SMTP_CODE_PAGE);
        return static_cast<LONG>(list->currentData().toULongLong());
    }
    static void SelectCodePage(QWidget& message, LONG codePage) {
        auto* list = Control<QComboBox>(message, IDC_KVB_SMTP_CODE_PAGE);
        // The value is wrapped as qulonglong, the same type SelectedCodePage reads back, so that
        // findData can match it. A code page that is not in the list gives -1.
        const int index = list->findData(QVariant::fromValue(static_cast<qulonglong>(codePage)));
        // A failed ASSERT leaves this helper but not the test that called it, so the list then
        // simply keeps its old selection.
        ASSERT_GE(index, 0) << codePage;
        list->setCurrentIndex(index);
    }
};

TEST_F(SMTPSenderSheet, EverySettingShowsInItsFieldAndOkStoresWhatTheUserChose) {
    New();
    StoreEverySetting();
    // Configure returns 1 when OK ended the sheet and 0 when Cancel did.
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "SMTP Sender");
        EXPECT_EQ(TabTitles(window),
                  (std::vector<std::string>{"Message", "Advanced", "Server", "Authentication"}));
        // The old text is checked and replaced in one pass over the pages. The typed text then has
        // to survive the page changes that follow until OK stores it.
        for (const TextField& field : kTextFields) {
            QWidget& page = Page(window, field.page);
            EXPECT_EQ(EditText(page, field.id), field.stored) << field.key;
            SetText(page, field.id, field.typed);
        }
        QWidget& message = Page(window, kMessage);
        EXPECT_EQ(ComboText(message, IDC_KVB_SMTP_TEXT_ENCODING), "Base 64");
        EXPECT_EQ(SelectedCodePage(message), 28591);
        EXPECT_FALSE(Checked(message, IDC_KVB_SMTP_ALLOW_8BIT)) << "a stored 1 forbids 8-bit headers";
        // Index 1 is stored as the number 1, as the stored 2 showed "Base 64" just before.
        Select(message, IDC_KVB_SMTP_TEXT_ENCODING, 1);
        SelectCodePage(message, 1252);
        // Ticking the box allows 8-bit headers and must store 0, the opposite of the stored 1.
        Control<QAbstractButton>(message, IDC_KVB_SMTP_ALLOW_8BIT)->setChecked(true);

        QWidget& advanced = Page(window, kAdvanced);
        CKVBGridPage& grid = Grid(advanced, IDC_KVB_SMTP_ATTACHES);
        EXPECT_EQ(grid.GetItemText(0, 0), "Attached Files");
        EXPECT_EQ(Rows(grid), (std::vector<std::string>{"/srv/a.pdf", "/srv/<%Order%>.csv", ""}));
        // Row 0 is the heading and the stored paths fill rows 1 and 2, so row 3 is the empty last
        // row. Text written there becomes a third attachment.
        grid.SetItemText(3, 0, "/srv/<%Name%>.txt");

        QWidget& server = Page(window, kServer);
        EXPECT_EQ(EditText(server, IDC_KVB_SENDER_PORT), "2525");
        SetText(server, IDC_KVB_SENDER_PORT, "587");
        // The slider counts steps of 30000 ms, so the stored 90000 stands at 3. Position 7, set
        // next, must be stored as 210000.
        EXPECT_EQ(Slider(server)->value(), 3);
        Slider(server)->setValue(7);

        QWidget& auth = Page(window, kAuth);
        EXPECT_TRUE(Checked(auth, IDC_KVB_SENDER_REQUIRE_AUTH));
        EXPECT_EQ(EditText(auth, IDC_KVB_SENDER_PASSWORD), "plain secret")
            << "a password stored in the clear";
        EXPECT_EQ(Control<QLineEdit>(auth, IDC_KVB_SENDER_PASSWORD)->echoMode(), QLineEdit::Password);
        SetText(auth, IDC_KVB_SENDER_PASSWORD, "n3w <%Secret%>");
        // The box was ticked, so this click clears it and Require is stored as 0. The account and
        // password are typed before it, since clearing the box disables them; their text must be
        // stored all the same.
        EXPECT_TRUE(Click(&auth, IDC_KVB_SENDER_REQUIRE_AUTH));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    for (const TextField& field : kTextFields)
        EXPECT_EQ(StoredText(field.key), "'" + std::string(field.typed) + "'") << field.key;
    EXPECT_EQ(StoredText("Attaches"), "'/srv/a.pdf\n/srv/<%Order%>.csv\n/srv/<%Name%>.txt\n'");
    EXPECT_EQ(StoredText("Port"), "587");
    EXPECT_EQ(StoredText("Timeout"), "210000");
    EXPECT_EQ(StoredText("Require"), "0");
    EXPECT_EQ(StoredText("DefaultEncoding"), "1252");
    EXPECT_EQ(StoredText("DefaultTextEncoding"), "1");
    EXPECT_EQ(StoredText("Allow8BitHeaders"), "0");
    // StoredText shows text in single quotes, and the substr takes off the first and last
    // character to leave the sealed text itself.
    EXPECT_TRUE(vlm::accounts::IsSealedPasswordText(
        StoredText("Password").substr(1, StoredText("Password").size() - 2)));
    EXPECT_EQ(StoredPassword(), "n3w <%Secret%>");

    // Shown again: the sealed password in the clear, and Cancel keeps every stored byte.
    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            // Require was stored as 0 in the first run, so the password edit is
                            // disabled now but must still show the opened password.
                            QWidget& auth = Page(window, kAuth);
                            EXPECT_EQ(EditText(auth, IDC_KVB_SENDER_PASSWORD), "n3w <%Secret%>");
                            EXPECT_FALSE(Enabled(auth, IDC_KVB_SENDER_PASSWORD));
                            // Changes the text fields on all four pages, so the comparison after
                            // Cancel would catch a page that stores when it is left.
                            for (const TextField& field : kTextFields)
                                SetText(Page(window, field.page), field.id, "changed");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

// What a new sender stores when OK is pressed at once, in the order the sheet writes its settings.
TEST_F(SMTPSenderSheet, ANewSenderStoresEverySettingInTheSheetsOrder) {
    New();
    Configure(1, [](QDialog& window) {
        QWidget& message = Page(window, kMessage);
        EXPECT_TRUE(Checked(message, IDC_KVB_SMTP_ALLOW_8BIT));
        EXPECT_EQ(ComboText(message, IDC_KVB_SMTP_TEXT_ENCODING), "None");
        // The sender stores no code page yet, and the list must then select the system's ANSI code
        // page. OK stores that real number, as the expected DefaultEncoding below shows.
        EXPECT_EQ(SelectedCodePage(message), static_cast<LONG>(GetACP())) << "0 stands for the default";
        EXPECT_TRUE(Click(&window, IDOK));
    });
    std::vector<std::u16string> items = Items();
    // An ASSERT, since items.back() on an empty list would be undefined.
    ASSERT_EQ(items.size(), 18u);
    // "Password=" is 9 characters long. The rest is the sealed text, which is not compared as it
    // stands; StoredPassword opens it at the end instead.
    items.back() = items.back().substr(0, 9);
    EXPECT_EQ(items,
              (std::vector<std::u16string>{u"Port=25", u"From=''", u"To=''", u"Subject=''", u"Body=''",
                                           u"DefaultEncoding=" + vlm::AnsiToWide(std::to_string(GetACP())),
                                           u"DefaultTextEncoding=0", u"Allow8BitHeaders=0", u"Headers=''",
                                           u"Attaches=''", u"CC=''", u"BCC=''", u"Helo=''", u"Server=''",
                                           u"Timeout=0", u"Require=0", u"Account=''", u"Password="}))
        << "a Server page never shown keeps the time limit 0";
    EXPECT_EQ(StoredPassword(), "");
}

TEST_F(SMTPSenderSheet, TheEightBitBoxReadsTheOppositeWayOfItsSetting) {
    // The box is ticked for a stored 0 and clear for any other number. A stored 5 therefore shows
    // a clear box, and OK writes it back as 1 even though nothing was clicked.
    const struct Case {
        LONG stored;
        bool checked;
        bool click;
        const char* after;
    } cases[] = {{0, true, false, "0"},
                 {0, true, true, "1"},
                 {1, false, false, "1"},
                 {1, false, true, "0"},
                 {5, false, false, "1"}};
    for (const Case& c : cases) {
        New();
        Store("Allow8BitHeaders", c.stored);
        bool checked = false;
        Configure(1, [&](QDialog& window) {
            QWidget& message = Page(window, kMessage);
            checked = Checked(message, IDC_KVB_SMTP_ALLOW_8BIT);
            // The state was read before this click, so checked tells how the stored value is shown
            // and not what the click made of it.
            if (c.click)
                Click(&message, IDC_KVB_SMTP_ALLOW_8BIT);
            Click(&window, IDOK);
        });
        EXPECT_EQ(checked, c.checked) << c.stored;
        EXPECT_EQ(StoredText("Allow8BitHeaders"), c.after) << c.stored << " " << c.click;
    }
}

TEST_F(SMTPSenderSheet, TheTimeLimitMovesInStepsOfThirtySeconds) {
    // A stored time is cut down to whole steps of 30000 ms and then held between 1 and 10: 100000
    // gives 3 and is stored back as 90000, and 900000 gives 10, which is 300000. A 0 or a negative
    // time shows as 1, so OK stores 30000 once the Server page has been shown.
    const struct Case {
        LONG stored;
        int position; // 0: left where it was shown
        int shownAt;
        const char* text;
        const char* after;
    } cases[] = {
        {0, 0, 1, "30 seconds", "30000"},
        {30000, 2, 1, "1 minute", "60000"},
        {90000, 0, 3, "1 minute 30 seconds", "90000"},
        {100000, 0, 3, "1 minute 30 seconds", "90000"},
        {60000, 4, 2, "2 minutes", "120000"},
        {60000, 5, 2, "2 minutes 30 seconds", "150000"},
        {300000, 0, 10, "5 minutes", "300000"},
        {900000, 0, 10, "5 minutes", "300000"},
        {-30000, 0, 1, "30 seconds", "30000"},
    };
    for (const Case& c : cases) {
        New();
        Store("Timeout", c.stored);
        int shownAt = 0;
        std::string text;
        Configure(1, [&](QDialog& window) {
            QWidget& server = Page(window, kServer);
            shownAt = Slider(server)->value();
            EXPECT_EQ(Slider(server)->minimum(), 1);
            EXPECT_EQ(Slider(server)->maximum(), 10);
            // The slider starts at 1, so 0 cannot be a real position and is free to mean that the
            // slider is not touched.
            if (c.position != 0)
                Slider(server)->setValue(c.position);
            // Read after the move, so the text must follow the slider. For 60000 moved to 5 it
            // reads "2 minutes 30 seconds".
            text = TimeoutText(server);
            Click(&window, IDOK);
        });
        EXPECT_EQ(shownAt, c.shownAt) << c.stored;
        EXPECT_EQ(text, c.text) << c.stored << " " << c.position;
        EXPECT_EQ(StoredText("Timeout"), c.after) << c.stored << " " << c.position;
    }
}

TEST_F(SMTPSenderSheet, ThePortIsCheckedWhenThePageIsLeftAndUseDefaultPutsTwentyFive) {
    // 0 and 65535 are the ends of the accepted range, and 65536 and -1 lie just outside it. Text
    // that is not a number gets a different message. A refused port leaves the stored 2525 alone.
    const struct Case {
        const char* typed;
        const char* box; // nullptr: taken
        const char* after;
    } cases[] = {
        {"0", nullptr, "0"},
        {"65535", nullptr, "65535"},
        {"65536", "Please enter an integer between 0 and 65535.", "2525"},
        {"-1", "Please enter an integer between 0 and 65535.", "2525"},
        {"smtp", "Please enter an integer.", "2525"},
    };
    for (const Case& c : cases) {
        New();
        Store("Port", LONG{2525});
        // Made anew for each case and before the sheet opens, so the boxes counted below belong to
        // this case alone.
        vlm::testing::MessageBoxRecorder boxes;
        int activeAfterOk = -1;
        Configure(1, [&](QDialog& window) {
            QWidget& server = Page(window, kServer);
            SetText(server, IDC_KVB_SENDER_PORT, c.typed);
            Click(&window, IDOK);
            // Read straight after OK, while the sheet's widgets are still there. For a refused
            // port it must still be the Server page.
            activeAfterOk = window.findChild<QTabWidget*>()->currentIndex();
            // After a refused port the sheet stays open, and it has to be cancelled here for
            // Configure to return. After an accepted port OK has already closed it.
            if (window.isVisible())
                Click(&window, IDCANCEL);
        });
        if (c.box) {
            // Stops the test unless there is exactly one box, because the next check reads the
            // first entry.
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.typed;
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
            EXPECT_EQ(activeAfterOk, kServer) << "the page stays";
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.typed;
        }
        EXPECT_EQ(StoredText("Port"), c.after) << c.typed;
    }

    New();
    Store("Port", LONG{2525});
    Configure(1, [](QDialog& window) {
        QWidget& server = Page(window, kServer);
        // The button only fills the edit. Cancel follows, so the stored port must still be 2525.
        EXPECT_TRUE(Click(&server, IDC_KVB_SENDER_DEFAULT_PORT));
        EXPECT_EQ(EditText(server, IDC_KVB_SENDER_PORT), "25");
        Click(&window, IDCANCEL);
    });
    EXPECT_EQ(StoredText("Port"), "2525") << "only OK stores the port";
}

TEST_F(SMTPSenderSheet, RequireAuthenticationEnablesTheAccountAndPassword) {
    New();
    // The low 16 bits of 0x10000 are all zero, so the box must show clear although the number
    // itself is not 0.
    Store("Require", LONG{0x10000});
    std::vector<bool> enabled;
    Configure(1, [&](QDialog& window) {
        QWidget& auth = Page(window, kAuth);
        enabled.push_back(Checked(auth, IDC_KVB_SENDER_REQUIRE_AUTH));
        // Each pass notes the state of both edits and then clicks. With the box state noted first
        // this gives five entries: box clear, both edits disabled, then both enabled after the
        // first click. The second click clears the box again, so OK stores 0.
        for (int click = 0; click < 2; ++click) {
            for (const int id : {IDC_KVB_SENDER_ACCOUNT, IDC_KVB_SENDER_PASSWORD})
                enabled.push_back(Enabled(auth, id));
            Click(&auth, IDC_KVB_SENDER_REQUIRE_AUTH);
        }
        Click(&window, IDOK);
    });
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true, true})) << "only the low 16 bits count";
    EXPECT_EQ(StoredText("Require"), "0");
}

TEST_F(SMTPSenderSheet, TheEditsOfferTheRulesVariablesAsPlaceholders) {
    New();
    ComPtr<FakeRule> rule = MakeRule({{"Customer", std::nullopt}}, {{{"OrderId", std::nullopt}}});
    // Opens the context menu of one edit, picks OrderId under Variables and returns how many menus
    // came up. A result of 1 means the edit showed its own menu just once.
    const auto pick = [](QWidget& page, int id) {
        MenuRecorder recorder([](const vlm::ui::PopupMenu& menu) {
            return vlm::ui::testing::CommandAt(menu, {"Variables", "OrderId"});
        });
        QWidget* target = vlm::ui::FindControl(&page, id);
        // A QTextEdit receives its mouse and context menu events through its viewport, so the
        // event must be sent there and not to the edit.
        if (auto* text = qobject_cast<QTextEdit*>(target))
            target = text->viewport();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        // sendEvent returns after the event has been handled, so the recorder has seen the menu by
        // the time its count is read.
        QApplication::sendEvent(target, &click);
        return recorder.menus.size();
    };
    Configure(
        1,
        [&](QDialog& window) {
            // A new sender does not require authentication, so Account and Password start
            // disabled, and Qt drops a context menu event for a disabled widget. The box has to be
            // ticked before the menus are opened.
            EXPECT_TRUE(Click(&Page(window, kAuth), IDC_KVB_SENDER_REQUIRE_AUTH));
            for (const TextField& field : kTextFields)
                EXPECT_EQ(pick(Page(window, field.page), field.id), 1u) << field.key;
            EXPECT_EQ(pick(Page(window, kAuth), IDC_KVB_SENDER_PASSWORD), 1u);
            Click(&window, IDOK);
        },
        static_cast<IKVBRule*>(rule.Get()));
    // The edits of a new sender are empty, so the stored text is just the placeholder that was
    // picked. The password is opened first, as it is stored sealed.
    for (const TextField& field : kTextFields)
        EXPECT_EQ(StoredText(field.key), "'<%OrderId%>'") << field.key;
    EXPECT_EQ(StoredPassword(), "<%OrderId%>");
}

TEST_F(SMTPSenderSheet, EveryPageNamesItsHelpTopicAndItsControlsHelpIds) {
    // The dialog number goes into the help id of a control, and the topic is the end of the path
    // that the Help button asks for.
    const struct Case {
        int page;
        const char* topic;
        int dialog;
        int control;
    } cases[] = {
        {kMessage, "html/SMTPSender.htm#headers", 239, IDC_KVB_SMTP_SUBJECT},
        {kAdvanced, "html/SMTPSender.htm#body", 240, IDC_KVB_SMTP_HEADERS},
        {kServer, "html/SMTPSender.htm#server", 241, IDC_KVB_SENDER_PORT},
        {kAuth, "html/SMTPSender.htm#authentication", 242, IDC_KVB_SENDER_ACCOUNT},
    };
    New();
    HelpRecorder help;
    Configure(1, [&](QDialog& window) {
        for (const Case& c : cases) {
            QWidget& page = Page(window, c.page);
            // The recorder lives through all four pages, so the checks count from here: one
            // request from the Help button and one more from OnHelpInfo.
            const std::size_t before = help.requests.size();
            EXPECT_TRUE(Click(&window, vlm::ui::IDHELP)) << c.page;
            ASSERT_EQ(help.requests.size(), before + 1);
            const std::string& path = help.requests.back().path;
            // Only the end of the path is compared, because what comes before the topic depends on
            // where the help files are. The path must be at least as long as the topic, or substr
            // throws.
            EXPECT_EQ(path.substr(path.size() - std::string(c.topic).size()), c.topic);
            auto* kitPage = dynamic_cast<CKVBPropertyPage*>(vlm::ui::Window::FromWidget(&page));
            ASSERT_NE(kitPage, nullptr);
            EXPECT_TRUE(kitPage->OnHelpInfo(vlm::ui::FindControl(&page, c.control)));
            ASSERT_EQ(help.requests.size(), before + 2);
            // The id has the top bit set, the dialog number from bit 16 up and the control id in
            // the low bits. For the Message page, 239 is 0xEF, which gives 0x80EF0000 combined
            // with the control id.
            EXPECT_EQ(static_cast<DWORD>(help.requests.back().helpId),
                      0x80000000u | (static_cast<DWORD>(c.dialog) << 16) | static_cast<DWORD>(c.control))
                << c.page;
        }
        Click(&window, IDCANCEL);
    });
}

TEST_F(SMTPSenderSheet, ASheetOpenedWithoutTheOkFlagStoresNothing) {
    New();
    StoreEverySetting();
    const std::string saved = Saved();
    // The flags are 0 here, where the other tests pass 1.
    EXPECT_EQ(Configure(0,
                        [](QDialog& window) {
                            SetText(Page(window, kMessage), IDC_KVB_SMTP_FROM, "x");
                            // Click reports false because OK cannot be pressed in such a sheet.
                            // The sheet is still open after it and has to be closed with Cancel.
                            EXPECT_FALSE(Click(&window, IDOK));
                            Click(&window, IDCANCEL);
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

} // namespace smtp_sender_sheet_test
