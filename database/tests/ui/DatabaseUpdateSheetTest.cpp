// The sheet of Simple Database Access driven offscreen over a real SQLite database: the grid's
// default roles from the table's indexes, the action switch between "Update" and "Result", stored
// rows of a table no longer listed, a table name in another letter case, "Properties..." on another
// database, what OK stores (the action over the whole Flags word, the lists with CR LF) and Cancel
// storing nothing.
#include "database/DataLinkDialog.h"
#include "database/DatabaseUpdate.h"
#include "database/DatabaseUpdateConfig.h"
#include "framework/text/BstrText.h"

#include "database/tests/DatabaseTestSupport.h"
#include "framework/layers/DescriptorText.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/ui/VirtualKeys.h"
#include "platform/ui/WaitCursor.h"

#include <QComboBox>
#include <QTabWidget>

using vlm::ui::testing::Click;

namespace database_update_sheet_test {

using Row = std::vector<std::string>;

class DatabaseUpdateSheet : public ComponentSheet<CKVBDatabaseUpdate, IKVBProcessor> {
protected:
    void SetUp() override {
        connection = SqliteConnection(home.Path() + "/shop.db");
        for (const char* sql : {
                 "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer TEXT, \"Order Date\" TEXT)",
                 "CREATE INDEX by_customer ON orders(customer)",
                 "CREATE TABLE lines(num INTEGER, item INTEGER, note TEXT, PRIMARY KEY(num, item))",
                 "CREATE TABLE pairs(code TEXT, num INTEGER, PRIMARY KEY(code, num))",
                 "CREATE TABLE coded(code TEXT PRIMARY KEY, label TEXT)",
                 "CREATE TABLE legacy(ref INTEGER, title TEXT)",
                 "CREATE INDEX PrimaryKey ON legacy(ref)",
             })
            Exec(connection, sql);
    }
    static QWidget& General(QDialog& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        tabs->setCurrentIndex(0);
        return *tabs->currentWidget();
    }
    static std::vector<Row> GridRows(QWidget& page) {
        vlm::ui::GridCtrl& grid = modifier_sheets::Grid(page, IDC_KVB_DBUPDATE_FIELDS);
        std::vector<Row> rows;
        for (int row = 1; row < grid.GetRowCount(); ++row)
            rows.push_back({grid.GetItemText(row, 0), grid.GetItemText(row, 1), grid.GetItemText(row, 2)});
        return rows;
    }
    static QComboBox& Combo(QWidget& page, int id) { return *Control<QComboBox>(page, id); }
    void Put(const char16_t* name, const std::string& text) {
        vlm::test::PutProperty(Descriptor().Get(), name,
                               vlm::Variant(std::u16string_view(vlm::AnsiToWide(text))));
    }
    std::string Setting(const char16_t* name) {
        vlm::Variant value;
        ComPtr<IKVBPropertyArray> properties;
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        get_CustomProperty(properties.Get(), vlm::WideToAnsi(name).c_str(), value.Get());
        return value.Type() == VT_BSTR ? vlm::WideToAnsi(value.Get()->bstrVal) : std::string();
    }
    bool Has(const char16_t* name) {
        for (const std::u16string& item : vlm::test::Items(Descriptor().Get()))
            if (item.rfind(std::u16string(name) + u"=", 0) == 0)
                return true;
        return false;
    }
    LONG Flags() {
        LONG flags = -1;
        Descriptor()->get_Flags(&flags);
        return flags;
    }
    void NewOn(const std::string& table, LONG flags) {
        New();
        Descriptor()->put_String(KVBBstrText(connection).Get());
        Descriptor()->put_Flags(flags);
        Put(u"TableName", table);
    }

    std::string connection;
};

// Roles from the indexes: an integer primary key is "Autokey" (only the first primary column met),
// any other key column "Key", an indexed column "Search", the rest "Update", or "Result" for Select.
// Variables are the column names without blanks; the table name matches in any letter case.
TEST_F(DatabaseUpdateSheet, TheGridTakesItsDefaultRolesFromTheIndexes) {
    struct Case {
        const char* table;
        LONG action;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"orders",
         1,
         {{"id", "Autokey", "id"},
          {"customer", "Search", "customer"},
          {"Order Date", "Update", "OrderDate"}}},
        {"ORDERS",
         0,
         {{"id", "Autokey", "id"},
          {"customer", "Search", "customer"},
          {"Order Date", "Result", "OrderDate"}}},
        {"lines", 2, {{"num", "Autokey", "num"}, {"item", "Key", "item"}, {"note", "Update", "note"}}},
        {"pairs", 4, {{"code", "Key", "code"}, {"num", "Key", "num"}}},
        {"coded", 3, {{"code", "Key", "code"}, {"label", "Update", "label"}}},
        {"legacy", 0, {{"ref", "Autokey", "ref"}, {"title", "Result", "title"}}},
    };
    for (const Case& c : cases) {
        NewOn(c.table, c.action);
        Configure(1, [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Simple Database Access");
            QWidget& page = General(window);
            EXPECT_EQ(ComboText(page, IDC_KVB_DBUPDATE_TABLE), QString(c.table).toLower().toStdString());
            EXPECT_EQ(Combo(page, IDC_KVB_DBUPDATE_ACTION).currentIndex(), c.action);
            EXPECT_EQ(GridRows(page), c.rows) << c.table;
            EXPECT_TRUE(Click(&window, IDCANCEL));
        });
    }
}

// Select renames every "Update" to "Result" and back; other roles stay. A role cell offers the six
// roles and nothing else. OK stores the action as the whole Flags word and the grid as three CR LF
// lists.
TEST_F(DatabaseUpdateSheet, TheActionRenamesUpdateAndResultAndOkStoresTheGrid) {
    NewOn("orders", 0x71);
    const LONG result = Configure(1, [](QDialog& window) {
        QWidget& page = General(window);
        QComboBox& action = Combo(page, IDC_KVB_DBUPDATE_ACTION);
        EXPECT_EQ(action.currentIndex(), 1);
        action.setCurrentIndex(0);
        EXPECT_EQ(GridRows(page), (std::vector<Row>{{"id", "Autokey", "id"},
                                                    {"customer", "Search", "customer"},
                                                    {"Order Date", "Result", "OrderDate"}}));
        action.setCurrentIndex(4);
        EXPECT_EQ(GridRows(page)[2][1], "Update");
        action.setCurrentIndex(1);
        vlm::ui::GridCtrl& grid = modifier_sheets::Grid(page, IDC_KVB_DBUPDATE_FIELDS);
        grid.EditCell(3, 1, vlm::ui::VK_LBUTTON);
        auto* roles = grid.GetWidget()->findChild<QComboBox*>();
        ASSERT_NE(roles, nullptr);
        EXPECT_FALSE(roles->isEditable());
        std::vector<std::string> offered;
        for (int i = 0; i < roles->count(); ++i)
            offered.push_back(roles->itemText(i).toStdString());
        EXPECT_EQ(offered, (Row{"Unused", "Key", "Autokey", "Search", "Update", "Result"}));
        roles->setCurrentIndex(0);
        emit roles->activated(0);
        EXPECT_EQ(grid.GetItemText(3, 1), "Unused");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Flags(), 1);
    EXPECT_EQ(Setting(u"TableName"), "orders");
    EXPECT_EQ(Setting(u"TableFields"), "id\r\ncustomer\r\nOrder Date\r\n");
    EXPECT_EQ(Setting(u"TableKeys"), "Autokey\r\nSearch\r\nUnused\r\n");
    EXPECT_EQ(Setting(u"TableVariable"), "id\r\ncustomer\r\nOrderDate\r\n");
    EXPECT_EQ(KVBDescriptorText(Descriptor().Get(), &IKVBComponent::get_String), connection);
}

// Stored rows of a table that is gone stay in the grid under the first listed table; choosing a table
// rebuilds the grid from its schema. Cancel stores nothing.
TEST_F(DatabaseUpdateSheet, StoredRowsOutliveAMissingTableUntilAnotherIsChosen) {
    NewOn("archive", 2);
    Put(u"TableFields", "old\r\nstamp\r\n");
    Put(u"TableKeys", "Key\r\nUpdate\r\n");
    Put(u"TableVariable", "Old\r\n(now)\r\n");
    const std::string saved = Saved();
    EXPECT_EQ(
        Configure(
            1,
            [](QDialog& window) {
                QWidget& page = General(window);
                EXPECT_EQ(ComboText(page, IDC_KVB_DBUPDATE_TABLE), "coded");
                EXPECT_EQ(GridRows(page),
                          (std::vector<Row>{{"old", "Key", "Old"}, {"stamp", "Update", "(now)"}}));
                Combo(page, IDC_KVB_DBUPDATE_TABLE).setCurrentText("pairs");
                EXPECT_EQ(GridRows(page), (std::vector<Row>{{"code", "Key", "code"}, {"num", "Key", "num"}}));
                EXPECT_TRUE(Click(&window, IDCANCEL));
            }),
        0);
    EXPECT_EQ(Saved(), saved);
    Configure(1, [](QDialog& window) { EXPECT_TRUE(Click(&window, IDOK)); });
    EXPECT_EQ(Setting(u"TableName"), "coded");
    EXPECT_EQ(Setting(u"TableFields"), "old\r\nstamp\r\n");
    EXPECT_EQ(Setting(u"TableVariable"), "Old\r\n(now)\r\n");
}

// The group of a variable whose line is gone is dropped with it; the others stay.
TEST_F(DatabaseUpdateSheet, OkDropsTheGroupsOfVariablesNoLongerListed) {
    NewOn("coded", 1);
    Put(u"TableFields", "code\r\nlabel\r\n");
    Put(u"TableKeys", "Key\r\nUpdate\r\n");
    Put(u"TableVariable", "Code\r\nLabel\r\n");
    Put(u"KVBCodeGroup", "Stock");
    Put(u"KVBLabelGroup", "Stock");
    Configure(1, [](QDialog& window) {
        modifier_sheets::Grid(General(window), IDC_KVB_DBUPDATE_FIELDS).SetItemText(2, 2, "Title");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Setting(u"TableVariable"), "Code\r\nTitle\r\n");
    EXPECT_TRUE(Has(u"KVBCodeGroup"));
    EXPECT_FALSE(Has(u"KVBLabelGroup"));
}

// A data source that cannot be opened lists nothing: no box at page start, both combos disabled.
TEST_F(DatabaseUpdateSheet, AnUnreachableDataSourceDisablesTheTableAndAction) {
    New();
    Descriptor()->put_String(
        vlm::Bstr(u"Provider=MSDASQL;Extended Properties=\"DRIVER=/nonexistent.so\"").Get());
    vlm::testing::MessageBoxRecorder boxes;
    Configure(1, [](QDialog& window) {
        QWidget& page = General(window);
        EXPECT_FALSE(Combo(page, IDC_KVB_DBUPDATE_TABLE).isEnabled());
        EXPECT_FALSE(Combo(page, IDC_KVB_DBUPDATE_ACTION).isEnabled());
        EXPECT_EQ(GridRows(page).size(), 0u);
        EXPECT_FALSE(vlm::ui::IsWaitCursorShown());
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A data source that cannot be reached while the sheet is open keeps the stored rows and table name
// through OK.
TEST_F(DatabaseUpdateSheet, OkOnAnUnreachableDataSourceKeepsTheStoredMapping) {
    New();
    Descriptor()->put_String(
        vlm::Bstr(u"Provider=MSDASQL;Extended Properties=\"DRIVER=/nonexistent.so\"").Get());
    Put(u"TableName", "orders");
    Put(u"TableFields", "id\r\ncustomer\r\n");
    Put(u"TableKeys", "Autokey\r\nUpdate\r\n");
    Put(u"TableVariable", "Id\r\nCustomer\r\n");
    vlm::testing::MessageBoxRecorder boxes;
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& page = General(window);
                            EXPECT_FALSE(Combo(page, IDC_KVB_DBUPDATE_TABLE).isEnabled());
                            EXPECT_EQ(GridRows(page), (std::vector<Row>{{"id", "Autokey", "Id"},
                                                                        {"customer", "Update", "Customer"}}));
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    EXPECT_EQ(Setting(u"TableName"), "orders");
    EXPECT_EQ(Setting(u"TableFields"), "id\r\ncustomer\r\n");
    EXPECT_EQ(Setting(u"TableKeys"), "Autokey\r\nUpdate\r\n");
    EXPECT_EQ(Setting(u"TableVariable"), "Id\r\nCustomer\r\n");
}

// "Properties..." pointing the page at another database drops the stored rows and lists that
// database's tables; OK stores the new string.
TEST_F(DatabaseUpdateSheet, PropertiesOnAnotherDatabaseListItsTablesAfresh) {
    const std::string other = home.Path() + "/stock.db";
    Exec(SqliteConnection(other), "CREATE TABLE stock(sku TEXT PRIMARY KEY, count INTEGER)");
    NewOn("orders", 1);
    Put(u"TableFields", "id\r\n");
    Put(u"TableKeys", "Key\r\n");
    Put(u"TableVariable", "Id\r\n");
    Configure(1, [&](QDialog& window) {
        if (window.windowTitle() == "Data Link Properties") {
            auto* attributes = Control<QLineEdit>(window, IDC_KVB_DATA_LINK_ATTRIBUTES);
            EXPECT_EQ(attributes->text().toStdString(), "Database=" + home.Path() + "/shop.db");
            attributes->setText(QString::fromStdString("Database=" + other));
            EXPECT_TRUE(Click(&window, IDOK));
            return;
        }
        QWidget& page = General(window);
        EXPECT_EQ(GridRows(page), (std::vector<Row>{{"id", "Key", "Id"}}));
        EXPECT_TRUE(Click(&window, IDC_KVB_DBUPDATE_PROPERTIES));
        EXPECT_EQ(ComboText(page, IDC_KVB_DBUPDATE_TABLE), "stock");
        EXPECT_EQ(GridRows(page), (std::vector<Row>{{"sku", "Key", "sku"}, {"count", "Update", "count"}}));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Setting(u"TableName"), "stock");
    EXPECT_EQ(KVBDescriptorText(Descriptor().Get(), &IKVBComponent::get_String), SqliteConnection(other));
}

} // namespace database_update_sheet_test
