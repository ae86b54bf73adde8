// The data-link dialog as "Properties..." opens it through the data-link object, driven offscreen
// against SQLite's ODBC driver: what it reads from a string, the driver manager's drivers, "Test
// Connection" both ways, the installation-path placeholder kept, the password sealed on OK, and
// Cancel changing nothing.
#include "database/DataLinkDialog.h"
#include "database/ConnectionPassword.h"
#include "database/SelectDataSource.h"

#include "database/tests/DatabaseTestSupport.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace data_link_dialog_test {

using vlm::ui::testing::Click;

// The page the selector belongs to; its window is never shown.
class BarePage final : public vlm::ui::Dialog {
public:
    // The selector receives the page and its connection string here, so a page has to exist for as
    // long as its selector is used.
    BarePage() : vlm::ui::Dialog("Page"), selector(*this, connection) {}
    // Declared before the selector, so the string is constructed when the selector gets it and
    // destroyed only after it.
    std::string connection;
    CKVBSelectDataSource selector;

protected:
    void CreateControls(QWidget*) override {}
};

// Gives null when the control is of another class than the one asked for, which Text relies on to
// tell a combo box from a line edit.
template <class Control> Control* Find(QWidget& window, int id) {
    return qobject_cast<Control*>(vlm::ui::FindControl(&window, id));
}

// Tries a combo box first and falls back to a line edit, so one call reads both kinds: the driver
// and the data source name are combos, the user, password and attributes are line edits.
std::string Text(QWidget& window, int id) {
    if (auto* combo = Find<QComboBox>(window, id))
        return combo->currentText().toStdString();
    return Find<QLineEdit>(window, id)->text().toStdString();
}

class DataLinkDialog : public testing::Test {
protected:
    void SetUp() override {
        // The installation path has to be the temporary home, because the strings under test say
        // "<%VLMROOT%>/shop.db" and the next line creates shop.db there.
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "Path", home.Path());
        Exec(SqliteConnection(home.Path() + "/shop.db"), "CREATE TABLE orders(id INTEGER PRIMARY KEY)");
    }
    // Runs "Properties..." on text with the user being driver; whether the text changed.
    bool EditProperties(std::string& text, const vlm::ui::ModalDriver& driver) {
        // Must be in place before the call below, which opens the modal dialog and returns only
        // once the driver has closed it.
        vlm::ui::testing::ScopedModalDriver user(driver);
        BarePage page;
        return page.selector.EditProperties(text);
    }

    vlm::testing::TempHome home;
    vlm::testing::MessageBoxRecorder boxes;
};

TEST_F(DataLinkDialog, EditsADriverStringTestsItAndSealsThePassword) {
    // Extended Properties and the password are both quoted because their values contain
    // semicolons, which would otherwise end them early.
    std::string text = "Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kSqliteDriverPath) +
                       ";Database=<%VLMROOT%>/shop.db\";User ID=ann;Password=\"se;cret\"";
    const bool changed = EditProperties(text, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Data Link Properties");
        // A DRIVER entry in Extended Properties selects the driver choice and leaves the data
        // source name disabled.
        EXPECT_TRUE(Find<QRadioButton>(window, IDC_KVB_DATA_LINK_USE_DRIVER)->isChecked());
        EXPECT_FALSE(Find<QComboBox>(window, IDC_KVB_DATA_LINK_NAME)->isEnabled());
        EXPECT_EQ(Text(window, IDC_KVB_DATA_LINK_DRIVER), kSqliteDriverPath);
        // The attributes are what remains of Extended Properties after the DRIVER entry, with the
        // placeholder still unexpanded.
        EXPECT_EQ(Text(window, IDC_KVB_DATA_LINK_ATTRIBUTES), "Database=<%VLMROOT%>/shop.db");
        EXPECT_EQ(Text(window, IDC_KVB_DATA_LINK_USER), "ann");
        EXPECT_EQ(Text(window, IDC_KVB_DATA_LINK_PASSWORD), "se;cret");
        auto* drivers = Find<QComboBox>(window, IDC_KVB_DATA_LINK_DRIVER);
        EXPECT_GE(drivers->findText("SQLite"), 0) << "the drivers of odbcinst.ini are offered";
        // The working driver is tested first and a missing one second, which fixes the order of
        // the two recorded boxes checked below. The working path is then put back so that OK
        // stores the original driver.
        EXPECT_TRUE(Click(&window, IDC_KVB_DATA_LINK_TEST));
        drivers->setCurrentText("/nonexistent/odbc-driver.so");
        EXPECT_TRUE(Click(&window, IDC_KVB_DATA_LINK_TEST));
        drivers->setCurrentText(kSqliteDriverPath);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_TRUE(changed);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Data Link");
    EXPECT_EQ(shown[0].text, "Test connection succeeded.");
    EXPECT_EQ(shown[1].caption, "Data Link Error");
    EXPECT_NE(shown[1].text.find("Test connection failed."), std::string::npos);
    EXPECT_NE(shown[1].text.find("Source: ODBC"), std::string::npos) << shown[1].text;
    EXPECT_NE(text.find(kKVBSealedPasswordPrefix), std::string::npos) << text;
    EXPECT_EQ(text.find("se;cret"), std::string::npos);
    // Opened on a copy, since the call rewrites its argument. The result equals the starting
    // string, so sealing changed only the password and kept the placeholder, the quotes and the
    // order of the entries.
    std::string opened = text;
    EXPECT_EQ(KVBOpenConnectionPasswords(opened), "");
    EXPECT_EQ(opened, "Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kSqliteDriverPath) +
                          ";Database=<%VLMROOT%>/shop.db\";User ID=ann;Password=\"se;cret\"");
}

// A data source name is read into its own choice and written back as Data Source; a new data source
// (an empty string) can be set up; Cancel leaves the string alone.
TEST_F(DataLinkDialog, ReadsAndWritesDataSourceNamesAndCancelKeepsTheString) {
    std::string named = "Provider=MSDASQL;Data Source=Orders;User ID=bob";
    EXPECT_TRUE(EditProperties(named, [](QDialog& window) {
        EXPECT_TRUE(Find<QRadioButton>(window, IDC_KVB_DATA_LINK_USE_NAME)->isChecked());
        EXPECT_EQ(Text(window, IDC_KVB_DATA_LINK_NAME), "Orders");
        EXPECT_FALSE(Find<QComboBox>(window, IDC_KVB_DATA_LINK_DRIVER)->isEnabled());
        // The new name contains a blank, yet is expected back without quotes.
        Find<QComboBox>(window, IDC_KVB_DATA_LINK_NAME)->setCurrentText("Order Book");
        EXPECT_TRUE(Click(&window, IDOK));
    }));
    EXPECT_EQ(named, "Provider=MSDASQL;Data Source=Order Book;User ID=bob");

    std::string fresh;
    EXPECT_TRUE(EditProperties(fresh, [](QDialog& window) {
        // An empty string has no driver entry to read, so the test picks the driver choice itself.
        // User and password stay blank, and neither entry appears in the result.
        Find<QRadioButton>(window, IDC_KVB_DATA_LINK_USE_DRIVER)->setChecked(true);
        Find<QComboBox>(window, IDC_KVB_DATA_LINK_DRIVER)->setCurrentText("SQLite");
        Find<QLineEdit>(window, IDC_KVB_DATA_LINK_ATTRIBUTES)->setText("Database=/tmp/x.db");
        EXPECT_TRUE(Click(&window, IDOK));
    }));
    EXPECT_EQ(fresh, "Provider=MSDASQL;Extended Properties=\"DRIVER=SQLite;Database=/tmp/x.db\"");

    std::string kept = named;
    EXPECT_FALSE(EditProperties(kept, [](QDialog& window) {
        Find<QLineEdit>(window, IDC_KVB_DATA_LINK_USER)->setText("eve");
        EXPECT_TRUE(Click(&window, IDCANCEL));
    }));
    EXPECT_EQ(kept, named);
    // Neither OK nor Cancel raises a message box; in these tests boxes come only from the
    // connection test.
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace data_link_dialog_test
