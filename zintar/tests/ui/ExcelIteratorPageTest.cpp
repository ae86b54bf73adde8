// The Excel Iterator sheet driven offscreen over the spreadsheet stand-in: the flags word the page
// encodes, the settings and the iteration variable written back with their groups (the "Group" button
// included), what is enabled when, and Cancel writing nothing.
#include "zintar/ExcelIteratorConfig.h"
#include "zintar/tests/ui/ExcelPageTestSupport.h"

#include <QCheckBox>

namespace excel_iterator_page_test {

using excel_page_test::Entries;
using excel_page_test::Page;
using excel_page_test::Rows;
using excel_page_test::SetText;
using vlm::ui::testing::Click;
using vlm::ui::testing::CommandAt;
using vlm::ui::testing::MenuRecorder;

// Prepares iterators for the tests, which work the sheet inside a Configure callback and check the
// component after it has closed. The name of the iteration variable is not a custom value but the
// Number property of IKVBIterator, so the two helpers read and set it through that interface.
class ExcelIteratorPage : public excel_page_test::ExcelPageFixture {
protected:
    // An iterator on a workbook of sheets "Data" (headings Name, Email) and "Other".
    ComPtr<IUnknown> OnBook() {
        // The rows go to Data, and the path is set only once the file exists, so both sheet and
        // column lists are filled when the page opens.
        const std::string book = Book("book.xlsx");
        WriteBook(book, {{"'Name'", "'Email'"}, {"'a'", "'b'"}});
        ComPtr<IUnknown> iterator = New(CLSID_KVBExcelIterator);
        SetPath(iterator.Get(), book);
        return iterator;
    }
    // Despite its name, the property holds text: the name of the variable that receives the
    // iteration, such as Row or Step.
    static std::string Number(IUnknown* component) {
        ComPtr<IKVBIterator> iterator;
        QueryInterfaceTo(component, iterator);
        vlm::Bstr number;
        iterator->get_Number(number.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(number.View());
    }
    static void PutNumber(IUnknown* component, const char16_t* name) {
        ComPtr<IKVBIterator> iterator;
        QueryInterfaceTo(component, iterator);
        // The temporary string lives until the end of this statement, so its pointer stays valid
        // for the whole call.
        iterator->put_Number(vlm::Bstr(name).Get());
    }
};

// One setting of the controls and the word it must give. There is no action here, so the condition
// takes the lowest four bits, range adds 0x10 and where adds 0x20.
struct FlagsCase {
    const char* name;
    int condition;
    bool range, where;
    LONG flags;
};

// Bits the page does not know (0x40, 0x100) are not kept.
TEST_F(ExcelIteratorPage, TheFlagsWordIsEncodedFromTheControls) {
    const ComPtr<IUnknown> iterator = OnBook();
    for (const FlagsCase& c : {
             // The second case is condition 2 plus 0x10 plus 0x20, so 0x32. The fourth keeps
             // condition 3 although where is off, and in the last -1 is cut to 0xF, which with the
             // range bit gives 0x1F.
             FlagsCase{"every row", 0, false, false, 0x0},
             FlagsCase{"where equal in a range", 2, true, true, 0x32},
             FlagsCase{"where not empty", 1, false, true, 0x21},
             FlagsCase{"not equal, the condition off", 3, false, false, 0x3},
             FlagsCase{"no condition selected", -1, true, false, 0x1F},
         }) {
        SCOPED_TRACE(c.name);
        // Set before each case because the component is shared. 0x140 is 0x100 plus 0x40, two bits
        // outside this page's layout, and OK has to drop both.
        DescriptorOf(iterator.Get())->put_Flags(0x140);
        Configure(iterator.Get(), [&](QDialog& window) {
            QWidget& page = Page(window, 0);
            Control<QCheckBox>(page, IDC_KVB_XLITER_RANGE_ON)->setChecked(c.range);
            Control<QCheckBox>(page, IDC_KVB_XLITER_WHERE)->setChecked(c.where);
            Select(page, IDC_KVB_XLITER_CONDITION, c.condition);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(Flags(iterator.Get()), c.flags);
    }
}

TEST_F(ExcelIteratorPage, OkWritesTheSettingsAndMovesTheIterationVariablesGroup) {
    const ComPtr<IUnknown> iterator = OnBook();
    const ComPtr<IKVBComponent> descriptor = DescriptorOf(iterator.Get());
    PutCustom(descriptor.Get(), "Variables", TextValue("Name\nMail\n"));
    PutCustom(descriptor.Get(), "KVBMailGroup", TextValue("Contacts"));
    // Row is the iteration variable and is not in the Variables list, but its group is stored
    // under the same kind of key.
    PutCustom(descriptor.Get(), "KVBRowGroup", TextValue("Counters"));
    // Decodes to range on, where on and condition 2, which the checks in the callback expect to
    // find in the controls.
    DescriptorOf(iterator.Get())->put_Flags(0x32);
    PutNumber(iterator.Get(), u"Row");
    EXPECT_EQ(
        Configure(
            iterator.Get(),
            [](QDialog& window) {
                EXPECT_EQ(window.windowTitle(), "Excel Iterator");
                QWidget& page = Page(window, 0);
                EXPECT_EQ(Entries(page, IDC_KVB_XLITER_SHEET), (std::vector<std::string>{"Data", "Other"}));
                EXPECT_EQ(Entries(page, IDC_KVB_XLITER_COLUMN), (std::vector<std::string>{"Name", "Email"}));
                EXPECT_TRUE(Checked(page, IDC_KVB_XLITER_RANGE_ON));
                EXPECT_TRUE(Checked(page, IDC_KVB_XLITER_WHERE));
                EXPECT_EQ(excel_page_test::Selected(page, IDC_KVB_XLITER_CONDITION), 2);
                EXPECT_EQ(Rows(page, IDC_KVB_XLITER_VARIABLES),
                          (std::vector<std::string>{"Name", "Mail", ""}));
                // Row 0 is the grid's heading, so row 2 is Mail. Clearing its text removes the
                // variable, and its group must go with it.
                excel_page_test::Grid(page, IDC_KVB_XLITER_VARIABLES).SetItemText(2, 0, "");
                // The sheet is chosen before the column, because the column list belongs to the
                // selected sheet.
                Select(page, IDC_KVB_XLITER_SHEET, 1);
                Select(page, IDC_KVB_XLITER_COLUMN, 0);
                SetText(page, IDC_KVB_XLITER_EQUAL, "<%Sender%>");
                SetText(page, IDC_KVB_XLITER_RANGE, "A2:B40");
                // Renames the iteration variable from Row to Step. The group Counters has to move
                // from the key KVBRowGroup to KVBStepGroup, and the old key must not stay behind.
                SetText(page, IDC_KVB_XLITER_NUMBER, "Step");
                EXPECT_TRUE(Click(&window, IDOK));
            }),
        1);
    EXPECT_EQ(Custom(iterator.Get(), "Variables"), "Name\n");
    EXPECT_FALSE(HasCustom(iterator.Get(), "KVBMailGroup"));
    EXPECT_EQ(Custom(iterator.Get(), "Equal"), "<%Sender%>");
    // The iterator keeps its range as the custom value SheetRange.
    EXPECT_EQ(Custom(iterator.Get(), "SheetRange"), "A2:B40");
    EXPECT_EQ(CustomLong(iterator.Get(), "Sheet"), 1);
    EXPECT_EQ(CustomLong(iterator.Get(), "SheetAction"), 0);
    EXPECT_EQ(Number(iterator.Get()), "Step");
    EXPECT_EQ(Custom(iterator.Get(), "KVBStepGroup"), "Counters") << "a renamed variable keeps its group";
    EXPECT_FALSE(HasCustom(iterator.Get(), "KVBRowGroup"));

    // The "Group" button files the iteration variable.
    Configure(iterator.Get(), [](QDialog& window) {
        QWidget& page = Page(window, 0);
        // The recorder must exist before the button is clicked, since it answers the popup menu in
        // the user's place. It picks the entry for placing the variable directly in the group
        // Variables.
        MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
            return CommandAt(menu, {"Variables", "<Place Here>"});
        });
        EXPECT_TRUE(Click(&page, IDC_KVB_XLITER_GROUP));
        EXPECT_EQ(menus.menus.size(), 1u);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // The group moved over from Row is replaced, and the entry is still found under the name Step
    // that the earlier OK stored.
    EXPECT_EQ(Custom(iterator.Get(), "KVBStepGroup"), "Variables");

    // Only the variable's name is changed before Cancel, so a result of Step shows that the typed
    // name was dropped.
    EXPECT_EQ(Configure(iterator.Get(),
                        [](QDialog& window) {
                            SetText(Page(window, 0), IDC_KVB_XLITER_NUMBER, "Other");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Number(iterator.Get()), "Step");
    EXPECT_EQ(Custom(iterator.Get(), "Equal"), "<%Sender%>");
}

TEST_F(ExcelIteratorPage, ControlsFollowThePathAndTheCondition) {
    const ComPtr<IUnknown> plain = New(CLSID_KVBExcelIterator);
    Configure(plain.Get(), [](QDialog& window) {
        QWidget& page = Page(window, 0);
        // No path is set, so every control that needs a workbook must be off, including the
        // variable name and the grid.
        for (int id : {IDC_KVB_XLITER_SHEET, IDC_KVB_XLITER_WHERE, IDC_KVB_XLITER_COLUMN,
                       IDC_KVB_XLITER_CONDITION, IDC_KVB_XLITER_EQUAL, IDC_KVB_XLITER_RANGE_ON,
                       IDC_KVB_XLITER_RANGE, IDC_KVB_XLITER_NUMBER, IDC_KVB_XLITER_VARIABLES})
            EXPECT_FALSE(Enabled(page, id)) << id;
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLITER_GROUP)) << "the Group button keeps its state";
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });

    const ComPtr<IUnknown> iterator = OnBook();
    Configure(iterator.Get(), [](QDialog& window) {
        QWidget& page = Page(window, 0);
        // A path alone is enough for the variable name, while the condition also needs the where
        // box.
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLITER_NUMBER));
        EXPECT_FALSE(Enabled(page, IDC_KVB_XLITER_CONDITION));
        EXPECT_TRUE(Click(&page, IDC_KVB_XLITER_WHERE));
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLITER_CONDITION));
        // A new iterator starts on condition 0, so checking where enables the condition list but
        // not yet the comparison text.
        EXPECT_FALSE(Enabled(page, IDC_KVB_XLITER_EQUAL)) << "Empty compares with nothing";
        // Index 2 is the equal condition, which needs a text to compare with.
        Select(page, IDC_KVB_XLITER_CONDITION, 2);
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLITER_EQUAL));
        EXPECT_TRUE(Click(&page, IDC_KVB_XLITER_RANGE_ON));
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLITER_RANGE));
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
}

} // namespace excel_iterator_page_test
