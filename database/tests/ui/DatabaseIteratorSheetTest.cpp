// The Database Iterator's sheet driven offscreen: what the general page shows and stores, blank rows
// dropped, the group of a variable no longer listed removed, the caching page's boxes, and Cancel
// storing nothing.
#include "database/DatabaseIterator.h"
#include "database/DatabaseIteratorConfig.h"

#include "framework/layers/DescriptorText.h"
#include "framework/ui/CachingPage.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QCheckBox>
#include <QTabWidget>

using vlm::ui::testing::Click;

namespace database_iterator_sheet_test {

class DatabaseIteratorSheet : public ComponentSheet<CKVBDatabaseIterator, IKVBIterator> {
protected:
    // Selects the tab as well as returning its page, so a later call for another index changes the
    // current page. Index 0 is the general page and 1 the caching page.
    static QWidget& Page(QDialog& sheet, int index) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        tabs->setCurrentIndex(index);
        return *tabs->currentWidget();
    }
    // Returns the whole "name=value" text, or an empty string if the item is not stored. Searching
    // backwards from position 0 is a prefix test, and the "=" keeps a name from matching a longer
    // one.
    std::u16string Item(const char16_t* name) {
        for (const std::u16string& item : vlm::test::Items(Descriptor().Get()))
            if (item.rfind(std::u16string(name) + u"=", 0) == 0)
                return item;
        return u"";
    }
    void Put(const char16_t* name, const char16_t* text) {
        vlm::test::PutProperty(Descriptor().Get(), name, vlm::Variant(std::u16string_view(text)));
    }
    // Read through the iterator interface instead of the descriptor's items; a null string counts
    // as empty.
    std::string Number() {
        ComPtr<IKVBIterator> iterator;
        QueryInterfaceTo(component.Get(), iterator);
        vlm::Bstr number;
        iterator->get_Number(number.ReleaseAndGetAddressOf());
        return number.Get() ? vlm::WideToAnsi(number.Get()) : std::string();
    }
};

TEST_F(DatabaseIteratorSheet, OkStoresThePageAndDropsTheGroupsOfRemovedVariables) {
    New();
    Put(u"SQLString", u"SELECT id, name FROM items");
    Put(u"SQLVariables", u"Id\nName\n");
    // The group item's name is built around the variable's, so this one belongs to Name and has to
    // go when Name does.
    Put(u"KVBNameGroup", u"Items");
    ComPtr<IKVBIterator> iterator;
    ASSERT_EQ(QueryInterfaceTo(component.Get(), iterator), S_OK);
    iterator->put_Number(vlm::Bstr(u"Row").Get());
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Database Iterator");
        QWidget& general = Page(window, 0);
        EXPECT_EQ(EditText(general, IDC_KVB_DBITER_SQL), "SELECT id, name FROM items");
        EXPECT_EQ(EditText(general, IDC_KVB_DBITER_NUMBER), "Row");
        EXPECT_EQ(modifier_sheets::Grid(general, IDC_KVB_DBITER_VARIABLES).GetItemText(0, 0),
                  "Output Variables");
        // The empty last row is the spare one for a further variable.
        EXPECT_EQ(modifier_sheets::Rows(general, IDC_KVB_DBITER_VARIABLES),
                  (std::vector<std::string>{"Id", "Name", ""}));
        vlm::ui::GridCtrl& grid = modifier_sheets::Grid(general, IDC_KVB_DBITER_VARIABLES);
        // Row 0 holds the heading, so row 2 is Name and row 3 the spare row. Blanking Name and
        // filling the spare row leaves Id and "Price  ", stored as "Id\nPrice\n" with the trailing
        // blanks trimmed.
        grid.SetItemText(2, 0, "   ");
        grid.SetItemText(3, 0, "Price  ");
        SetText(general, IDC_KVB_DBITER_NUMBER, "N");
        // Set on the second page to show that a single OK stores both pages.
        Control<QCheckBox>(Page(window, 1), IDC_KVB_CACHE_ENABLE)->setChecked(true);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Item(u"SQLVariables"), u"SQLVariables='Id\nPrice\n'");
    EXPECT_EQ(Item(u"KVBNameGroup"), u"");
    EXPECT_EQ(Item(u"CacheEnable"), u"CacheEnable=1");
    EXPECT_EQ(Number(), "N");

    // Taken after the successful OK, so the comparison below covers the edited state. Cancel makes
    // Configure return 0 where OK gave 1, and the changed SQL text must not reach the component.
    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            SetText(Page(window, 0), IDC_KVB_DBITER_SQL, "DELETE FROM items");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

} // namespace database_iterator_sheet_test
