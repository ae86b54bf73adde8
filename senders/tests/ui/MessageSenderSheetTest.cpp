// The Message Sender's sheet driven offscreen: its four pages load and store every setting through
// their property tables, each check box enables its field, the port takes 1 to 65535 only, and Cancel
// stores nothing.
#include "senders/MessageSender.h"
#include "senders/MessageSenderConfig.h"
#include "senders/SenderAuthPage.h"
#include "senders/SenderServerPage.h"
#include "senders/tests/ui/SenderSheetSupport.h"

#include "platform/testing/MessageBoxRecorder.h"

#include <QSlider>

namespace message_sender_sheet_test {

using vlm::ui::testing::Click;

// The values are tab positions, handed to Page as they stand, so they have to follow the order of
// the tabs. The first test checks that order through the tab titles.
enum PageIndex { kGeneral = 0, kServer = 1, kAuth = 2, kAdvanced = 3 };

// The stored text is put into the component before the sheet opens, and the typed one replaces it
// on the sheet. The two have to differ in each row, or a field that OK failed to store would go
// unnoticed.
struct TextField {
    const char* key;
    int page;
    int id;
    const char* stored;
    const char* typed;
};

// Port, Timeout and Password have no row because they are checked in other ways: two are numbers
// and the password is read back with StoredPassword. BCC starts empty, so an empty stored text is
// covered too.
constexpr TextField kTextFields[] = {
    {"From", kGeneral, IDC_KVB_SENDER_FROM, "Rules <rules@velmora.example>", "<%Sender%>"},
    {"To", kGeneral, IDC_KVB_SENDER_TO, "desk@shop.example", "<%Desk%>"},
    {"Subject", kGeneral, IDC_KVB_SENDER_SUBJECT, "Fwd: order", "Fwd: <%Subject%>"},
    {"Sender", kGeneral, IDC_KVB_SENDER_SENDER, "bounce@shop.example", "<bounce@velmora.example>"},
    {"Recipient", kGeneral, IDC_KVB_SENDER_RECIPIENT, "desk@shop.example", "<%Rcpt%>"},
    {"Helo", kServer, IDC_KVB_SENDER_HELO, "velmora.example", "rules.example"},
    {"Server", kServer, IDC_KVB_SENDER_SERVER, "mail.shop.example", "<%Relay%>"},
    {"Account", kAuth, IDC_KVB_SENDER_ACCOUNT, "rules", "<%User%>"},
    {"Headers", kAdvanced, IDC_KVB_SENDER_HEADERS, "X-Forwarded-By: Velmora", "Reply-To: <%From%>"},
    {"CC", kAdvanced, IDC_KVB_SENDER_CC, "audit@shop.example", "boss@shop.example"},
    {"BCC", kAdvanced, IDC_KVB_SENDER_BCC, "", "archive@shop.example"},
};

// A check box, the flag it stores and the field it enables.
struct Flag {
    const char* key;
    int page;
    int check;
    // With 0 the tests check only the flag itself and skip the enabled state.
    int field; // 0: none
};

constexpr Flag kFlags[] = {
    {"CheckFrom", kGeneral, IDC_KVB_SENDER_CHECK_FROM, IDC_KVB_SENDER_FROM},
    {"CheckTo", kGeneral, IDC_KVB_SENDER_CHECK_TO, IDC_KVB_SENDER_TO},
    {"CheckSubject", kGeneral, IDC_KVB_SENDER_CHECK_SUBJECT, IDC_KVB_SENDER_SUBJECT},
    {"CheckSender", kGeneral, IDC_KVB_SENDER_CHECK_SENDER, IDC_KVB_SENDER_SENDER},
    {"CheckRecipient", kGeneral, IDC_KVB_SENDER_CHECK_RECIPIENT, IDC_KVB_SENDER_RECIPIENT},
    {"CreateResent", kGeneral, IDC_KVB_SENDER_CREATE_RESENT, 0},
    {"RemoveTransport", kGeneral, IDC_KVB_SENDER_REMOVE_TRANSPORT, 0},
    {"CheckAuth", kAuth, IDC_KVB_SENDER_REQUIRE_AUTH, IDC_KVB_SENDER_ACCOUNT},
    {"CheckCC", kAdvanced, IDC_KVB_SENDER_CHECK_CC, IDC_KVB_SENDER_CC},
    {"CheckBCC", kAdvanced, IDC_KVB_SENDER_CHECK_BCC, IDC_KVB_SENDER_BCC},
};

using MessageSenderSheet = SenderSheet<CKVBMessageSender>;

// Every flag is stored set and shown checked, each field enabled; the user types into every field and
// clears every box, which disables its field and keeps its text.
TEST_F(MessageSenderSheet, EverySettingShowsInItsFieldAndOkStoresWhatTheUserChose) {
    New();
    // All settings are stored before the sheet is opened, since the test expects it to show them
    // from the start.
    for (const TextField& field : kTextFields)
        Store(field.key, field.stored);
    for (const Flag& flag : kFlags)
        Store(flag.key, LONG{1});
    Store("Port", LONG{2525});
    Store("Timeout", LONG{120000});
    Store("Password", "plain secret");
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Message Sender");
        EXPECT_EQ(TabTitles(window),
                  (std::vector<std::string>{"General", "Server", "Authentication", "Advanced"}));
        // This loop has to run before the one over the flags: here each box is still checked, so
        // each field can be typed into, and the next loop disables the fields.
        for (const TextField& field : kTextFields) {
            QWidget& page = Page(window, field.page);
            EXPECT_EQ(EditText(page, field.id), field.stored) << field.key;
            SetText(page, field.id, field.typed);
        }
        for (const Flag& flag : kFlags) {
            QWidget& page = Page(window, flag.page);
            EXPECT_TRUE(Checked(page, flag.check)) << flag.key;
            if (flag.field) {
                EXPECT_TRUE(Enabled(page, flag.field)) << flag.key;
            }
            // The click turns the flag from 1 to 0, so afterwards all flags are expected as "0",
            // while the texts typed into the now disabled fields are still stored.
            EXPECT_TRUE(Click(&page, flag.check));
            if (flag.field) {
                EXPECT_FALSE(Enabled(page, flag.field)) << flag.key;
            }
        }
        QWidget& server = Page(window, kServer);
        EXPECT_EQ(EditText(server, IDC_KVB_SENDER_PORT), "2525");
        // 120000 / 30000 = 4. Position 1, set below, has to come back as 30000.
        EXPECT_EQ(Control<QSlider>(server, IDC_KVB_SENDER_TIMEOUT)->value(), 4);
        SetText(server, IDC_KVB_SENDER_PORT, "465");
        Control<QSlider>(server, IDC_KVB_SENDER_TIMEOUT)->setValue(1);
        QWidget& auth = Page(window, kAuth);
        EXPECT_EQ(EditText(auth, IDC_KVB_SENDER_PASSWORD), "plain secret");
        SetText(auth, IDC_KVB_SENDER_PASSWORD, "other");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // StoredText gives texts in single quotes and numbers without them, so the quotes are added to
    // the typed text here and left out for the flags, the port and the limit.
    for (const TextField& field : kTextFields)
        EXPECT_EQ(StoredText(field.key), "'" + std::string(field.typed) + "'") << field.key;
    for (const Flag& flag : kFlags)
        EXPECT_EQ(StoredText(flag.key), "0") << flag.key;
    EXPECT_EQ(StoredText("Port"), "465");
    EXPECT_EQ(StoredText("Timeout"), "30000");
    EXPECT_EQ(StoredPassword(), "other");

    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            // The boxes were stored clear, so these clicks check them all again.
                            // That also enables the From field before it is changed, and Cancel
                            // has to drop both kinds of change.
                            for (const Flag& flag : kFlags)
                                Click(&Page(window, flag.page), flag.check);
                            SetText(Page(window, kGeneral), IDC_KVB_SENDER_FROM, "changed");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

// A new sender: the pages store in their order, the flags as longs; the Server page never shown keeps
// the time limit 0, and one shown stores its first step.
TEST_F(MessageSenderSheet, ANewSenderStoresThePagesTablesInPageOrder) {
    // Each round starts with a new component, and the two differ only in whether the Server page
    // is opened before OK.
    for (const bool showServer : {false, true}) {
        New();
        Configure(1, [&](QDialog& window) {
            for (const Flag& flag : kFlags)
                if (flag.page == kGeneral && flag.field) {
                    // On a new sender the boxes are clear, so their fields have to be disabled
                    // from the start, without a click.
                    EXPECT_FALSE(Enabled(Page(window, kGeneral), flag.field)) << flag.key;
                }
            // Making the page current creates its controls. The slider then stands at its first
            // step, so OK stores 1 * 30000 for Timeout; without the page the limit stays 0.
            if (showServer)
                Page(window, kServer);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        std::vector<std::u16string> items = Items();
        // ASSERT, because the next line indexes the list and needs the item at 18 to be there.
        ASSERT_EQ(items.size(), 24u);
        // Item 18 is the password. "Password=" has 9 characters, so the cut keeps the key and
        // leaves the value after it out of the comparison.
        items[18] = items[18].substr(0, 9);
        // Port leads the list although it is edited on the Server page. The settings after it
        // follow the tabs: General up to CheckTo, then Server, Authentication and Advanced.
        EXPECT_EQ(items, (std::vector<std::u16string>{
                             u"Port=25",        u"From=''",
                             u"Recipient=''",   u"Sender=''",
                             u"Subject=''",     u"To=''",
                             u"CreateResent=0", u"RemoveTransport=0",
                             u"CheckFrom=0",    u"CheckRecipient=0",
                             u"CheckSender=0",  u"CheckSubject=0",
                             u"CheckTo=0",      u"Helo=''",
                             u"Server=''",      showServer ? u"Timeout=30000" : u"Timeout=0",
                             u"CheckAuth=0",    u"Account=''",
                             u"Password=",      u"Headers=''",
                             u"CC=''",          u"BCC=''",
                             u"CheckBCC=0",     u"CheckCC=0"}))
            << showServer;
    }
}

// Mended: the port is checked as the SMTP Sender's page checks it, from 1 since a run with 0 only fails.
TEST_F(MessageSenderSheet, ThePortTakesOneTo65535Only) {
    // The cases take both ends of the range, the first number outside each end, and a text that is
    // no number, which gets a message of its own. A null box means that the port is accepted. A
    // refused port leaves the new sender's 25.
    const struct Case {
        const char* typed;
        const char* box;
        const char* after;
    } cases[] = {
        {"1", nullptr, "1"},
        {"65535", nullptr, "65535"},
        {"0", "Please enter an integer between 1 and 65535.", "25"},
        {"65536", "Please enter an integer between 1 and 65535.", "25"},
        {"x25", "Please enter an integer.", "25"},
    };
    for (const Case& c : cases) {
        New();
        // A new recorder for each case, so that the count below holds only this case's boxes.
        vlm::testing::MessageBoxRecorder boxes;
        Configure(1, [&](QDialog& window) {
            SetText(Page(window, kServer), IDC_KVB_SENDER_PORT, c.typed);
            Click(&window, IDOK);
            // A refused port keeps the sheet open with the Server page in front; it then has to be
            // cancelled, or Configure would not return. An accepted port has already closed the
            // sheet.
            if (window.isVisible()) {
                EXPECT_EQ(window.findChild<QTabWidget*>()->currentIndex(), kServer) << c.typed;
                Click(&window, IDCANCEL);
            }
        });
        if (c.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.typed;
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.typed;
        }
        EXPECT_EQ(StoredText("Port"), c.after) << c.typed;
    }
}

// The topics stand in tab order, because the page index picks the expected topic for each request.
TEST_F(MessageSenderSheet, EveryPageNamesItsHelpTopic) {
    const char* topics[] = {"html/MessageSender.htm#general", "html/MessageSender.htm#server",
                            "html/MessageSender.htm#authentication", "html/MessageSender.htm#advanced"};
    New();
    vlm::ui::testing::HelpRecorder help;
    Configure(1, [&](QDialog& window) {
        for (int page = 0; page < 4; ++page) {
            // Help is asked for on the window and not on a page, so the page in front decides the
            // topic and has to be switched before the click.
            Page(window, page);
            EXPECT_TRUE(Click(&window, vlm::ui::IDHELP)) << page;
        }
        Click(&window, IDCANCEL);
    });
    ASSERT_EQ(help.requests.size(), 4u);
    for (int page = 0; page < 4; ++page) {
        const std::string& path = help.requests[page].path;
        // Only the end of the path is compared, so the folder before "html/" may be anything. The
        // path has to be at least as long as the topic for this subtraction.
        EXPECT_EQ(path.substr(path.size() - std::string(topics[page]).size()), topics[page]);
    }
}

} // namespace message_sender_sheet_test
