// The Unix mailbox and RFC 822 directory sheets: every setting loaded into its control and stored
// back after OK, the Flags bits each sheet owns, the Files page's enabling, and the lock-files grid.
#include "AccountSheetSupport.h"
#include "accounts/Accounts.h"
#include "accounts/LocalFilesPage.h"
#include "accounts/LockFilesPage.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/GridCtrl.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/testing/UiDriving.h"
#include "platform/win32/CodePage.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace local_store_sheet_test {

using account_sheet::Configure;
using account_sheet::Control;
using account_sheet::Make;
using account_sheet::Number;
using account_sheet::Text;
using vlm::ui::testing::Click;

namespace {

// Makes each tab current in turn and leaves the last one current. Pages that were shown are the
// ones whose controls are loaded and stored; the last test here relies on the opposite case. The
// window must contain a QTabWidget, since the pointer is used unchecked.
void ShowAllTabs(QWidget& window) {
    auto* tabs = window.findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setCurrentIndex(i);
}

// Returns a marker instead of failing, so a comparison can tell a key that was never created
// ("<missing>") from one that holds empty text ("").
std::string Setting(IKVBUser* account, const char* key) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant value;
    if (properties->get_ItemByName(KVBBstrText(key).Get(), value.Get()) != S_OK)
        return "<missing>";
    return value->vt == VT_BSTR ? vlm::WideToAnsi(std::u16string_view(value->bstrVal)) : "<not text>";
}

// Creates or replaces one custom property as text. The widened string and the Variant are
// temporaries that live until the call's full expression ends, so the pointers passed on stay
// valid during the call.
void SetSetting(IKVBUser* account, const char* key, const std::string& text) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    put_CustomProperty(properties.Get(), key, vlm::Variant(std::u16string_view(vlm::AnsiToWide(text))).Get());
}

// Describes one sheet, so that the same test body can run against both kinds. It holds the control
// ids, the key of the mail source and the Flags bits whose values differ between the kinds.
struct LocalKind {
    const char* caption;
    ComPtr<IKVBUser> (*make)();
    const KVBLocalFilesIds& files;
    const char* sourceKey;
    int nameEdit, logBox, removeBox, newBox;
    // Set before the first test's OK and expected to be still set afterwards, as that test clicks
    // no control for it.
    LONG loginBit;
    LONG maskBit; // 0: no mask
    LONG lockBit;
    // A bit outside the sheet's mask that OK keeps.
    LONG foreignBit;
};

// The same value means different things in the two rows: 0x10000 is the lock bit for Unix but the
// mask bit for RFC 822, and 0x20000 is the login bit for one and the lock bit for the other. The
// browse test picks rows by index, Unix at 0 and RFC 822 at 1, so their order matters.
const LocalKind kLocalKinds[] = {
    {"Unix", &Make<CKVBUnixAccount>, kKVBUnixFilesConfigIds, "File", 613, 615, 616, 614, 0x20000, 0, 0x10000,
     0x40000},
    {"RFC 822", &Make<CKVBRFC822Account>, kKVBRFC822FilesConfigIds, "Directory", 585, 586, 587, 593, 0x40000,
     0x10000, 0x20000, 0x80000},
};

class LocalStoreSheet : public testing::Test {
protected:
    // Declared before the classes, so it is built first and destroyed last.
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
};

// Traces Flags through one OK. For Unix, 0x70325 goes in and 0x60322 comes out: unchecking logBox
// drops 0x1, checking removeBox adds 0x2, unchecking lockCheck drops 0x10000, and 0x4 goes without
// a click. For RFC 822, 0xF0325 becomes 0xC0322, the mask bit going too.
TEST_F(LocalStoreSheet, EverySettingLoadsIntoItsControlAndOkStoresTheEdits) {
    for (const LocalKind& kind : kLocalKinds) {
        SCOPED_TRACE(kind.caption);
        ComPtr<IKVBUser> account = kind.make();
        account->put_Name(vlm::Bstr(u"Box").Get());
        SetSetting(account.Get(), kind.sourceKey, "/var/mail/ann");
        SetSetting(account.Get(), "CustomLock", "/tmp/ann.lck");
        // Written for both kinds, but read back just for the kind that has a mask bit.
        SetSetting(account.Get(), "Mask", "*.eml");
        // 0x4 is owned and never set; 0x100 and the foreign bit are kept.
        const LONG kept = 0x100 | kind.foreignBit;
        account->put_Flags(kept | 0x4 | 0x1 | 0x200 | kind.lockBit | kind.maskBit | kind.loginBit | 0x20);
        const LONG flags = Configure(account.Get(), [&](QDialog& window) {
            ShowAllTabs(window);
            EXPECT_EQ(Control<QLineEdit>(window, kind.nameEdit)->text(), "Box");
            EXPECT_TRUE(Control<QCheckBox>(window, kind.logBox)->isChecked());
            EXPECT_TRUE(Control<QCheckBox>(window, kind.newBox)->isChecked());
            EXPECT_FALSE(Control<QCheckBox>(window, kind.removeBox)->isChecked());
            EXPECT_EQ(Control<QLineEdit>(window, kind.files.sourceEdit)->text(), "/var/mail/ann");
            EXPECT_EQ(Control<QLineEdit>(window, kind.files.lockEdit)->text(), "/tmp/ann.lck");
            EXPECT_TRUE(Control<QCheckBox>(window, kind.files.lockCheck)->isChecked());
            EXPECT_TRUE(Control<QLineEdit>(window, kind.files.lockEdit)->isEnabled());
            if (kind.maskBit) {
                EXPECT_EQ(Control<QLineEdit>(window, kind.files.maskEdit)->text(), "*.eml");
                EXPECT_TRUE(Control<QLineEdit>(window, kind.files.maskEdit)->isEnabled());
                // Unchecking keeps the mask text; only the bit goes.
                EXPECT_TRUE(Click(&window, kind.files.maskCheck));
                EXPECT_FALSE(Control<QLineEdit>(window, kind.files.maskEdit)->isEnabled());
            }
            EXPECT_TRUE(Click(&window, kind.files.lockCheck));
            EXPECT_FALSE(Control<QLineEdit>(window, kind.files.lockEdit)->isEnabled());
            // Browsing does not depend on the check box: the button stays enabled while the edit
            // is disabled. The browse test uses this to fill the lock edit of an account whose
            // lock bit was never set.
            EXPECT_TRUE(vlm::ui::FindControl(&window, kind.files.lockBrowse)->isEnabled());
            EXPECT_TRUE(Click(&window, kind.logBox));
            EXPECT_TRUE(Click(&window, kind.removeBox));
            Control<QLineEdit>(window, kind.nameEdit)->setText("Renamed");
            Control<QLineEdit>(window, kind.files.sourceEdit)->setText("/srv/mail/bob");
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(flags, 1);
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), kept | 0x2 | 0x200 | kind.loginBit | 0x20);
        EXPECT_EQ(Text(account.Get(), &IKVBUser::get_Name), u"Renamed");
        EXPECT_EQ(Setting(account.Get(), kind.sourceKey), "/srv/mail/bob");
        // Unchecking lockCheck cleared the bit alone; the path is still stored and would be there
        // if the box were checked again.
        EXPECT_EQ(Setting(account.Get(), "CustomLock"), "/tmp/ann.lck");
        // The test never wrote this key. Empty text rather than "<missing>" shows that the sheet
        // created it.
        EXPECT_EQ(Setting(account.Get(), "LockFiles"), "");
        if (kind.maskBit) {
            EXPECT_EQ(Setting(account.Get(), "Mask"), "*.eml");
        }
    }
}

// Runs the sheet twice on one account, first ended by Cancel and then by OK. The second run also
// proves the first left nothing behind: a leaked bit would show its box checked, and the click
// would then clear it instead of setting it.
TEST_F(LocalStoreSheet, CheckingTheBoxesSetsTheirBitsAndCancelOnlyCreatesTheKeys) {
    for (const LocalKind& kind : kLocalKinds) {
        SCOPED_TRACE(kind.caption);
        ComPtr<IKVBUser> account = kind.make();
        LONG flags = Configure(account.Get(), [&](QDialog& window) {
            ShowAllTabs(window);
            EXPECT_FALSE(Control<QLineEdit>(window, kind.files.lockEdit)->isEnabled());
            EXPECT_TRUE(Click(&window, kind.files.lockCheck));
            if (kind.maskBit) {
                EXPECT_TRUE(Click(&window, kind.files.maskCheck));
            }
            Control<QLineEdit>(window, kind.files.sourceEdit)->setText("/changed");
            EXPECT_TRUE(Click(&window, IDCANCEL));
        });
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), 0x20);
        for (const char* key : {kind.sourceKey, "CustomLock", "LockFiles"})
            EXPECT_EQ(Setting(account.Get(), key), "") << key;
        // Cancel still creates the keys with empty text, but Mask appears just for the kind that
        // has a mask.
        EXPECT_EQ(Setting(account.Get(), "Mask"), kind.maskBit ? "" : "<missing>");

        flags = Configure(account.Get(), [&](QDialog& window) {
            ShowAllTabs(window);
            EXPECT_TRUE(Click(&window, kind.files.lockCheck));
            if (kind.maskBit) {
                EXPECT_TRUE(Click(&window, kind.files.maskCheck));
            }
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(flags, 1);
        // Gives 0x10020 for Unix and 0x30020 for RFC 822, where the mask bit joins the lock bit.
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), 0x20 | kind.lockBit | kind.maskBit);
    }
}

TEST_F(LocalStoreSheet, TheBrowseButtonsFillTheirEditsAndACancelledBrowseChangesNothing) {
    const std::string mailbox = home.Path() + "/ann.mbx", folder = home.Path() + "/drop";
    std::ofstream(mailbox) << "";
    std::filesystem::create_directories(folder);
    // What each file dialog showed, and the file it is answered with (none: cancelled).
    std::vector<std::string> titles;
    // Consumed from the front, one entry for each file dialog, so a test must supply as many
    // entries as it clicks browse buttons.
    std::vector<std::string> answers;
    // Opens a sheet on a new account, lets act work on it and then cancels. Nothing is stored, so
    // results have to be checked inside act while the edits still exist.
    const auto sheet = [&](const LocalKind& kind, const std::function<void(QDialog&)>& act) {
        ComPtr<IKVBUser> account = kind.make();
        SetSetting(account.Get(), kind.sourceKey, folder);
        Configure(account.Get(), [&](QDialog& window) {
            // The callback is entered again for the file dialog that a browse click opens. The
            // cast tells the two windows apart, and the click in act returns after the file dialog
            // has been accepted or rejected.
            if (auto* files = qobject_cast<QFileDialog*>(&window)) {
                titles.push_back(files->windowTitle().toStdString() + " " +
                                 files->nameFilters().join(";").toStdString());
                const std::string answer = answers.front();
                answers.erase(answers.begin());
                if (answer.empty()) {
                    window.reject();
                    return;
                }
                // A directory chooser is accepted as it opened, without selecting anything, so its
                // answer just has to be non-empty.
                if (files->fileMode() != QFileDialog::Directory)
                    files->selectFile(QString::fromStdString(answer));
                window.accept();
                return;
            }
            ShowAllTabs(window);
            act(window);
            Click(&window, IDCANCEL);
        });
    };
    const LocalKind& unix = kLocalKinds[0];
    // The second answer cancels, and the edit must then keep the mailbox chosen by the first. The
    // lock file is never created, so a name that does not exist yet has to be accepted.
    answers = {mailbox, "", home.Path() + "/new.lck"};
    sheet(unix, [&](QDialog& window) {
        auto* source = Control<QLineEdit>(window, unix.files.sourceEdit);
        EXPECT_TRUE(Click(&window, unix.files.sourceBrowse));
        EXPECT_EQ(source->text().toStdString(), mailbox);
        EXPECT_TRUE(Click(&window, unix.files.sourceBrowse));
        EXPECT_EQ(source->text().toStdString(), mailbox) << "cancelled";
        EXPECT_TRUE(Click(&window, unix.files.lockBrowse));
        EXPECT_EQ(Control<QLineEdit>(window, unix.files.lockEdit)->text().toStdString(),
                  home.Path() + "/new.lck");
    });
    // Compared before the RFC 822 run, which appends the directory chooser's title to the same
    // list.
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Choose Mailbox File... Mailbox Files (*.mbx) (*.mbx);All Files (*.*) (*)",
                          "Choose Mailbox File... Mailbox Files (*.mbx) (*.mbx);All Files (*.*) (*)",
                          "Choose Lock Files... Lock Files (*.lck) (*.lck);All Files (*.*) (*)",
                      }));
    // The directory chooser starts at the directory and gives it back with its separator.
    const LocalKind& rfc822 = kLocalKinds[1];
    answers = {"chosen"};
    sheet(rfc822, [&](QDialog& window) {
        EXPECT_TRUE(Click(&window, rfc822.files.sourceBrowse));
        EXPECT_EQ(Control<QLineEdit>(window, rfc822.files.sourceEdit)->text().toStdString(), folder + "/");
    });
}

// The grid page alone: the rows it shows for a text and the text it gives back.
TEST(LockFilesPage, ShowsEachNamedLineAndAnEmptyRowAndGivesBackTrimmedNames) {
    // In the first case the empty line is skipped, leaving two names and the empty row, so 3 rows.
    // A line of spaces is not empty: it takes a row of its own, making 2 with the empty row, and
    // disappears when the names are trimmed on the way back. CRLF input comes back with plain line
    // feeds.
    const struct {
        const char* text;
        int dataRows; // the empty row included
        const char* back;
    } cases[] = {
        {"one.lck\n\n two.lck \n", 3, "one.lck\ntwo.lck\n"},
        {"", 1, ""},
        {"a.lck\r\nb.lck", 3, "a.lck\nb.lck\n"},
        {"   \n", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CKVBLockFilesPage page(kKVBUnixAdvancedConfigIds);
        page.lockFiles = c.text;
        // Has to exist before DoModal, which blocks until this callback clicks OK. The grid checks
        // therefore run inside that call.
        vlm::ui::testing::ScopedModalDriver user([&](QDialog& window) {
            CKVBGridPage& grid = page.GetGrid();
            // Row 0 is the header, so three data rows make a count of 4 and the loop below starts
            // at 1.
            EXPECT_EQ(grid.GetRowCount(), 1 + c.dataRows);
            EXPECT_EQ(grid.GetItemText(0, 0), "Additional Lock Files");
            for (int row = 1; row < grid.GetRowCount(); ++row)
                EXPECT_NE(grid.GetItemState(row, 0) & KVB_CELL_FILE, 0u) << row;
            EXPECT_EQ(grid.GetItemText(grid.GetRowCount() - 1, 0), "");
            EXPECT_TRUE(Click(&window, IDOK));
        });
        vlm::ui::PropertySheet sheet("Unix Compatible Mailbox File Properties");
        sheet.AddPage(&page);
        EXPECT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(page.lockFiles, c.back);
    }
}

// A page never shown gives back what it was given, blank lines included.
TEST_F(LocalStoreSheet, AnUnshownAdvancedPageKeepsTheLockFilesText) {
    ComPtr<IKVBUser> account = Make<CKVBRFC822Account>();
    SetSetting(account.Get(), "LockFiles", "a.lck\n\nb.lck\n");
    // OK is clicked without changing tabs, so the grid never parses the text. Had the page been
    // shown, the blank line would have been dropped, as in the grid test.
    EXPECT_EQ(Configure(account.Get(), [](QDialog& window) { EXPECT_TRUE(Click(&window, IDOK)); }), 1);
    EXPECT_EQ(Setting(account.Get(), "LockFiles"), "a.lck\n\nb.lck\n");
}

} // namespace

} // namespace local_store_sheet_test
