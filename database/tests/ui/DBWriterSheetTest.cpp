// The sheet of Database Access driven offscreen: the general page's grid and boxes as the Flags word
// and "SQLVariables" store them, the inverted advanced boxes, the groups of former output variables,
// the installation path in the connection string, and Cancel storing nothing.
#include "database/DBWriter.h"
#include "database/DBWriterConfig.h"

#include "framework/layers/DescriptorText.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/RegistryValues.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QCheckBox>
#include <QTabWidget>

#include <algorithm>

using vlm::ui::testing::Click;

namespace db_writer_sheet_test {

class DBWriterSheet : public ComponentSheet<CKVBDBWriter, IKVBProcessor> {
protected:
    static QWidget& Page(QDialog& sheet, int index) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        tabs->setCurrentIndex(index);
        return *tabs->currentWidget();
    }
    static vlm::ui::GridCtrl& Columns(QWidget& page) {
        return modifier_sheets::Grid(page, IDC_KVB_DB_WRITER_COLUMNS);
    }
    std::u16string Item(const char16_t* name) {
        for (const std::u16string& item : vlm::test::Items(Descriptor().Get()))
            if (item.rfind(std::u16string(name) + u"=", 0) == 0)
                return item;
        return u"";
    }
    LONG Flags() {
        LONG flags = -1;
        Descriptor()->get_Flags(&flags);
        return flags;
    }
    void Put(const char16_t* name, const char16_t* text) {
        vlm::test::PutProperty(Descriptor().Get(), name, vlm::Variant(std::u16string_view(text)));
    }
};

// Flags 3 opens with both boxes ticked and the variables headed "Input Variables"; OK stores 3 again,
// with the column sides lower-cased and a row without a column dropped.
TEST_F(DBWriterSheet, TheBoxesAndTheGridGoBackAsFlagsAndLines) {
    New();
    Descriptor()->put_Flags(3);
    Put(u"SQLVariables", u"X = Total\r\nbroken\r\n");
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Database Access");
        QWidget& general = Page(window, 0);
        EXPECT_TRUE(Control<QCheckBox>(general, IDC_KVB_DB_WRITER_DOUBLE_QUOTES)->isChecked());
        EXPECT_TRUE(Control<QCheckBox>(general, IDC_KVB_DB_WRITER_DYNAMIC)->isChecked());
        vlm::ui::GridCtrl& grid = Columns(general);
        EXPECT_EQ(grid.GetItemText(0, 0), "Database Columns");
        EXPECT_EQ(grid.GetItemText(0, 1), "Input Variables");
        ASSERT_EQ(grid.GetRowCount(), 3);
        EXPECT_EQ(grid.GetItemText(1, 0), "total");
        EXPECT_EQ(grid.GetItemText(1, 1), "X");
        grid.SetItemText(2, 1, "y");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Flags(), 3);
    EXPECT_EQ(Item(u"SQLVariables"), u"SQLVariables='X=total\n'");
}

TEST_F(DBWriterSheet, DynamicBindingSwitchesTheHeadingAndDropsTheOutputVariablesGroups) {
    New();
    Put(u"SQLVariables", u"Total=total\n");
    Put(u"KVBTotalGroup", u"Money");
    Configure(1, [](QDialog& window) {
        QWidget& general = Page(window, 0);
        auto* dynamic = Control<QCheckBox>(general, IDC_KVB_DB_WRITER_DYNAMIC);
        EXPECT_EQ(Columns(general).GetItemText(0, 1), "Output Variables");
        dynamic->click();
        EXPECT_EQ(Columns(general).GetItemText(0, 1), "Input Variables");
        dynamic->click();
        EXPECT_EQ(Columns(general).GetItemText(0, 1), "Output Variables");
        dynamic->click();
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Flags(), 2);
    EXPECT_EQ(Item(u"KVBTotalGroup"), u"");
}

// A new component shows the three abilities ticked; a cleared box is stored as 1.
TEST_F(DBWriterSheet, TheAdvancedBoxesShowTheStoredValuesInverted) {
    New();
    Configure(1, [](QDialog& window) {
        QWidget& advanced = Page(window, 2);
        for (const int id :
             {IDC_KVB_DB_WRITER_CAN_UPDATE, IDC_KVB_DB_WRITER_CAN_INSERT, IDC_KVB_DB_WRITER_CAN_DELETE})
            EXPECT_TRUE(Control<QCheckBox>(advanced, id)->isChecked()) << id;
        Control<QCheckBox>(advanced, IDC_KVB_DB_WRITER_CAN_DELETE)->setChecked(false);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Item(u"CheckUpdate"), u"CheckUpdate=0");
    EXPECT_EQ(Item(u"CheckInsert"), u"CheckInsert=0");
    EXPECT_EQ(Item(u"CheckDelete"), u"CheckDelete=1");
}

// The page shows the installation path and OK stores the placeholder again; with no path the string
// keeps its placeholder both ways. Cancel stores nothing.
TEST_F(DBWriterSheet, TheInstallationPathIsShownAndStoredBackAsItsPlaceholder) {
    for (const std::string path : {"/opt/velmora", ""}) {
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "Path", path);
        New();
        Descriptor()->put_String(vlm::Bstr(u"Driver=SQLite3;Database=<%VLMROOT%>/orders.db").Get());
        std::string shown;
        Configure(1, [&](QDialog& window) {
            auto& page =
                dynamic_cast<CKVBDBWriterConfigDialog&>(*vlm::ui::Window::FromWidget(&Page(window, 0)));
            shown = page.connection;
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(shown, path.empty() ? "Driver=SQLite3;Database=<%VLMROOT%>/orders.db"
                                      : "Driver=SQLite3;Database=/opt/velmora/orders.db");
        EXPECT_EQ(KVBDescriptorText(Descriptor().Get(), &IKVBComponent::get_String),
                  "Driver=SQLite3;Database=<%VLMROOT%>/orders.db")
            << path;
    }
    const std::string saved = Saved();
    EXPECT_EQ(
        Configure(1,
                  [](QDialog& window) {
                      SetText(Page(window, 0), IDC_KVB_DB_WRITER_SQL, "DELETE FROM orders");
                      Control<QCheckBox>(Page(window, 2), IDC_KVB_DB_WRITER_CAN_DELETE)->setChecked(false);
                      EXPECT_TRUE(Click(&window, IDCANCEL));
                  }),
        0);
    EXPECT_EQ(Saved(), saved);
}

} // namespace db_writer_sheet_test
