/*
 * Drives the account sheet's Folder page together with the folder dialog its select button opens,
 * and checks when a choice reaches the account's properties. SetUp stores a starting store and
 * folder, Choose runs the sheet with a given behaviour for the dialog, and Folder reads the stored
 * values back. Choose also leaves the folder edit's text in shown, so a test can tell what the
 * page displayed from what was stored.
 */
#include "accounts/Accounts.h"
#include "accounts/MAPIFilesPage.h"
#include "accounts/tests/ui/AccountSheetSupport.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/MAPIFolderDialog.h"
#include "iterators/tests/ui/MAPIStoreFixture.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace mapi_folder_page_test {

using account_sheet::Control;
using vlm::test::EntryIdHex;
using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Converts the value to text in place, so a number would be returned as its digits; a missing or
// inconvertible value gives "(none)".
std::string Stored(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant value;
    if (FAILED(properties->get_ItemByName(KVBBstrText(name).Get(), value.Get())) ||
        FAILED(value.ChangeType(VT_BSTR)))
        return "(none)";
    return vlm::WideToAnsi(value.Get()->bstrVal);
}

class MAPIFolderPage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(account_), S_OK);
        account_->get_CustomProperties(properties_.ReleaseAndGetAddressOf());
        account_->put_Flags(0x4000);
        // Names and ids have to agree: the store displayed as MAIL has the entry id of "B-Mail",
        // and the folder's id lies under that same path.
        for (const auto& [name, text] :
             {std::pair{"ClientDLL", std::string(VLM_MAPI_PROVIDER_PATH)},
              std::pair{"ProfileName", std::string("Work")}, std::pair{"MAPIStorage", std::string("MAIL")},
              std::pair{"MAPIStorageID", EntryIdHex("B-Mail")},
              std::pair{"MAPIFolder", std::string("Orders")},
              std::pair{"MAPIFolderID", EntryIdHex("B-Mail/Orders")}})
            put_CustomProperty(properties_.Get(), name,
                               vlm::Variant(std::u16string_view(vlm::AnsiToWide(text))).Get());
    }
    // The order is store name, store id, folder name, folder id, and the expected lists follow it.
    std::vector<std::string> Folder() {
        return {Stored(properties_.Get(), "MAPIStorage"), Stored(properties_.Get(), "MAPIStorageID"),
                Stored(properties_.Get(), "MAPIFolder"), Stored(properties_.Get(), "MAPIFolderID")};
    }
    // The sheet with the user choosing in the folder dialog (browser) and ending it with okSheet.
    LONG Choose(const std::function<void(QDialog&)>& browser, bool okSheet) {
        // The same callback serves both windows, told apart by title. Clicking select enters it
        // again for the folder dialog, and browser has to end that dialog before the click
        // returns.
        return account_sheet::Configure(account_.Get(), [&](QDialog& window) {
            if (window.windowTitle() == "Select MAPI Storage Folder") {
                browser(window);
                return;
            }
            auto* tabs = window.findChild<QTabWidget*>();
            tabs->setCurrentIndex(3);
            ASSERT_EQ(tabs->tabText(3), "Folder");
            // Holds for every run, so a second Choose on the same account works only if the first
            // left the stored folder unchanged.
            EXPECT_EQ(Control<QLineEdit>(window, IDC_KVB_MAPI_FILES_FOLDER)->text(), "Orders");
            EXPECT_TRUE(Click(&window, IDC_KVB_MAPI_FILES_SELECT));
            // Read before the sheet closes, so it shows the page's choice even when the sheet is
            // then cancelled.
            shown = Control<QLineEdit>(window, IDC_KVB_MAPI_FILES_FOLDER)->text().toStdString();
            Click(&window, okSheet ? IDOK : IDCANCEL);
        });
    }

    vlm::test::MAPIStoreFixture store_;
    vlm::test::ComponentClasses classes_;
    ComPtr<CKVBMAPIAccount> account_;
    ComPtr<IKVBPropertyArray> properties_;
    std::string shown;
};

TEST_F(MAPIFolderPage, SelectChoosesStoreAndFolderAndOkKeepsThem) {
    const LONG flags = Choose(
        [](QDialog& browser) {
            auto* stores = Control<QComboBox>(browser, IDC_KVB_MAPI_STORAGE_LIST);
            EXPECT_TRUE(stores->isEnabled()) << "the account may change its store";
            EXPECT_EQ(stores->currentText(), "MAIL");
            auto* tree = Control<QTreeWidget>(browser, IDC_KVB_MAPI_FOLDER_TREE);
            EXPECT_EQ(tree->currentItem()->text(0), "Orders") << "the account's folder";
            stores->setCurrentIndex(2);
            // Fetched after the store is switched, because the tree now shows the new store's
            // folders; the root's name confirms it.
            QTreeWidgetItem* root = tree->topLevelItem(0);
            ASSERT_EQ(root->text(0), "Personal Folders");
            tree->setCurrentItem(root->child(3));
            Click(&browser, IDOK);
        },
        true);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(shown, "Outbox");
    EXPECT_EQ(Folder(), (std::vector<std::string>{"Personal Folders", EntryIdHex("Personal"), "Outbox",
                                                  EntryIdHex("Personal/Outbox")}));
    EXPECT_TRUE(store_.boxes.empty());
}

// A choice needs OK in both dialogs. The first run cancels the folder dialog and accepts the
// sheet, so the edit still says Orders. The second picks Inbox and cancels the sheet: the edit
// shows Inbox, but the stored values stay the same.
TEST_F(MAPIFolderPage, CancelInEitherDialogKeepsTheFolder) {
    const std::vector<std::string> before = Folder();
    const auto chooseInbox = [](QDialog& browser) {
        auto* tree = Control<QTreeWidget>(browser, IDC_KVB_MAPI_FOLDER_TREE);
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        Click(&browser, IDOK);
    };
    EXPECT_EQ(Choose([](QDialog& browser) { Click(&browser, IDCANCEL); }, true), 1);
    EXPECT_EQ(shown, "Orders");
    EXPECT_EQ(Folder(), before);
    EXPECT_EQ(Choose(chooseInbox, false), 0);
    EXPECT_EQ(shown, "Inbox");
    EXPECT_EQ(Folder(), before);
}

} // namespace

} // namespace mapi_folder_page_test
