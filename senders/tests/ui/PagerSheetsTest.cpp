// The SMS Sender's and the NotePage Sender's sheets driven offscreen: what they show of the stored
// settings, what OK stores, that Cancel stores nothing, the SNPP port and the NotePager recipient list.
#include "senders/NotePagerConfig.h"
#include "senders/NotePagerSender.h"
#include "senders/SMSSender.h"
#include "senders/SMSSenderPage.h"
#include "senders/tests/ui/SenderSheetSupport.h"

#include "platform/testing/MessageBoxRecorder.h"
#include "platform/win32/Registry.h"

namespace pager_sheets_test {

using vlm::ui::testing::Click;

// As in the Message Sender's test, but without a page, since all these fields are on the sheet's
// single page.
struct TextField {
    const char* key;
    int id;
    const char* stored;
    const char* typed;
};

// The stored message has a line break, so the test also shows that the field takes a text of more
// than one line.
constexpr TextField kSMSFields[] = {
    {"Phone", IDC_KVB_SMS_PHONE, "5551234", "<%Pager%>"},
    {"Message", IDC_KVB_SMS_MESSAGE, "Order 42\nfrom Ann", "New order <%Order%>"},
    {"Server", IDC_KVB_SMS_SERVER, "snpp.example", "<%Gateway%>"},
    {"Username", IDC_KVB_SMS_USER, "rules", "<%User%>"},
};

using SMSSenderSheet = SenderSheet<CKVBSMSSender>;

// The seven settings are the four texts of the table and Port, Method and Password, which are set
// and checked one by one.
TEST_F(SMSSenderSheet, EverySettingShowsAndOkStoresItsSevenSettings) {
    New();
    for (const TextField& field : kSMSFields)
        Store(field.key, field.stored);
    Store("Port", LONG{444});
    Store("Password", "plain secret");
    Store("Method", LONG{0});
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "SMS Sender");
        EXPECT_EQ(TabTitles(window), (std::vector<std::string>{"General"}));
        QWidget& page = Page(window, 0);
        for (const TextField& field : kSMSFields) {
            EXPECT_EQ(EditText(page, field.id), field.stored) << field.key;
            SetText(page, field.id, field.typed);
        }
        // The stored Method 0 is shown as the name of its entry in the list; it is left alone, so
        // OK has to store 0 again.
        EXPECT_EQ(ComboText(page, IDC_KVB_SMS_METHOD), "SNPP Gate");
        EXPECT_EQ(EditText(page, IDC_KVB_SMS_PORT), "444");
        SetText(page, IDC_KVB_SMS_PORT, "4445");
        EXPECT_EQ(EditText(page, IDC_KVB_SMS_PASSWORD), "plain secret");
        // The password is loaded into the field, but the echo mode keeps it from being readable on
        // the screen.
        EXPECT_EQ(Control<QLineEdit>(page, IDC_KVB_SMS_PASSWORD)->echoMode(), QLineEdit::Password);
        SetText(page, IDC_KVB_SMS_PASSWORD, "n3w");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    for (const TextField& field : kSMSFields)
        EXPECT_EQ(StoredText(field.key), "'" + std::string(field.typed) + "'") << field.key;
    EXPECT_EQ(StoredText("Port"), "4445");
    EXPECT_EQ(StoredText("Method"), "0");
    EXPECT_EQ(StoredPassword(), "n3w");

    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& page = Page(window, 0);
                            // Shows that the password stored by the first OK is read back as it
                            // was typed.
                            EXPECT_EQ(EditText(page, IDC_KVB_SMS_PASSWORD), "n3w");
                            SetText(page, IDC_KVB_SMS_PHONE, "changed");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

// A port never set shows the gateways' usual one, which OK then stores; the port is checked on OK; a
// method the list does not hold shows nothing and stays.
TEST_F(SMSSenderSheet, ThePortOffers4444AndIsChecked) {
    // 0 is accepted here, unlike on the Message Sender's page, whose range starts at 1. In the
    // refused case the port was never stored, so "(none)" is expected: the 4444 that was shown
    // does not count as stored.
    const struct Case {
        const char* typed; // nullptr: left as shown
        const char* box;
        const char* after;
    } cases[] = {
        {nullptr, nullptr, "4444"},
        {"0", nullptr, "0"},
        {"65536", "Please enter an integer between 0 and 65535.", "(none)"},
    };
    for (const Case& c : cases) {
        New();
        // 3 has no entry in the list, so the combo box shows an empty text; after OK and after
        // Cancel the stored value still has to be 3.
        Store("Method", LONG{3});
        vlm::testing::MessageBoxRecorder boxes;
        // Copied out while the sheet is open, as its controls can only be read then, and compared
        // after Configure has returned.
        std::string shown, method;
        Configure(1, [&](QDialog& window) {
            QWidget& page = Page(window, 0);
            shown = EditText(page, IDC_KVB_SMS_PORT);
            method = ComboText(page, IDC_KVB_SMS_METHOD);
            if (c.typed)
                SetText(page, IDC_KVB_SMS_PORT, c.typed);
            Click(&window, IDOK);
            // Still visible means that OK was refused; the sheet then has to be cancelled for
            // Configure to return.
            if (window.isVisible())
                Click(&window, IDCANCEL);
        });
        EXPECT_EQ(shown, "4444");
        EXPECT_EQ(method, "");
        EXPECT_EQ(boxes.Boxes().size(), c.box ? 1u : 0u) << (c.typed ? c.typed : "");
        // The EXPECT before this does not stop the test, so the list is checked again before its
        // first element is read.
        if (c.box && !boxes.Boxes().empty()) {
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        }
        EXPECT_EQ(StoredText("Port"), c.after) << (c.typed ? c.typed : "");
        EXPECT_EQ(StoredText("Method"), "3") << "kept";
    }
}

class NotePagerSheet : public SenderSheet<CKVBNotePagerSender> {
protected:
    // Each name is the name of a registry value, not its data. The data is the string "1", whose
    // size of 2 counts the closing null as REG_SZ asks. The key is created if it is not there. The
    // ASSERT leaves only this helper, not the test that called it.
    static void AddNames(const char* subKey, const std::vector<std::string>& names) {
        HKEY key = nullptr;
        const std::string path = std::string(kKVBNotePagerKey) + "\\" + subKey;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        for (const std::string& name : names)
            RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        RegCloseKey(key);
    }
};

TEST_F(NotePagerSheet, TheRecipientListOffersGroupsThenRecipientsAndOkStoresTheThreeTexts) {
    // The name of 270 characters stands before Carl on purpose: the list stops there, so Carl is
    // expected to be missing as well. The groups are added second but have to be offered first.
    AddNames("Recipients", {"Ann", "Bob", std::string(270, 'x'), "Carl"});
    AddNames("Groups", {"Sales", "Night shift"});
    New();
    Store("Recipient", "Dora");
    Store("Sender", "Velmora");
    Store("Message", "Order <%Order%>\nfrom <%From%>");
    std::vector<std::string> offered;
    const LONG flags = Configure(1, [&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "NotePage Sender");
        QWidget& page = Page(window, 0);
        auto* list = Control<QComboBox>(page, IDC_KVB_NOTE_RECIPIENT);
        for (int i = 0; i < list->count(); ++i)
            offered.push_back(list->itemText(i).toStdString());
        EXPECT_EQ(ComboText(page, IDC_KVB_NOTE_RECIPIENT), "Dora") << "a name the program does not list";
        EXPECT_EQ(EditText(page, IDC_KVB_NOTE_SENDER), "Velmora");
        EXPECT_EQ(EditText(page, IDC_KVB_NOTE_MESSAGE), "Order <%Order%>\nfrom <%From%>");
        // Counted from 0, so this is "(G) Night shift". The "(G) " mark is part of the stored
        // recipient, as the items compared below show.
        list->setCurrentIndex(1);
        SetText(page, IDC_KVB_NOTE_SENDER, "<%Shop%>");
        SetText(page, IDC_KVB_NOTE_MESSAGE, "two\nlines");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(offered, (std::vector<std::string>{"(G) Sales", "(G) Night shift", "Ann", "Bob"}))
        << "the list of a key ends at a name longer than the program's buffer";
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Recipient='(G) Night shift'", u"Sender='<%Shop%>'",
                                                    u"Message='two\nlines'"}));

    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            SetText(Page(window, 0), IDC_KVB_NOTE_SENDER, "changed");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

TEST_F(NotePagerSheet, WithoutTheProgramTheListIsEmpty) {
    New();
    // Starts at -1, so the 0 expected later can come only from the list itself and not from a
    // sheet that never ran.
    int count = -1;
    Configure(1, [&](QDialog& window) {
        auto* list = Control<QComboBox>(Page(window, 0), IDC_KVB_NOTE_RECIPIENT);
        count = list->count();
        // The box takes typed text too, so a recipient can be stored when the list has nothing to
        // offer.
        list->setEditText("typed");
        Click(&window, IDOK);
    });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(StoredText("Recipient"), "'typed'");
}

} // namespace pager_sheets_test
