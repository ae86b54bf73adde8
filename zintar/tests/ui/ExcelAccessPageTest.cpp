// The Excel Access sheet driven offscreen over the spreadsheet stand-in: the worksheet and condition
// column lists read from a workbook openpyxl wrote, the flags word the page encodes, what is enabled
// when, the variables and their groups written back, Cancel writing nothing, and workbooks that cannot
// be read answered with a message.
#include "zintar/ExcelAccessConfig.h"
#include "zintar/ExcelIteratorConfig.h"
#include "zintar/tests/ui/ExcelPageTestSupport.h"

#include "framework/layers/DescriptorText.h"
#include "framework/ui/CachingPage.h"

#include <QCheckBox>
#include <QFileDialog>

#include <fstream>

namespace excel_access_page_test {

using excel_page_test::Entries;
using excel_page_test::Page;
using excel_page_test::Rows;
using excel_page_test::Selected;
using excel_page_test::SetText;
using vlm::ui::testing::Click;

// Drives one component through its property sheet. A test prepares the component, passes Configure
// a callback that works the controls while the sheet is open, and then reads the component again.
// Each callback ends by clicking OK or Cancel itself, and Configure answers 1 after OK and 0 after
// Cancel. What the controls show is therefore checked inside the callback, and what was stored is
// checked after it.
class ExcelAccessPage : public excel_page_test::ExcelPageFixture {
protected:
    // A component on a workbook of sheets "Data" (headings Name, Email, an empty C1, then Later) and
    // "Other" (heading other).
    ComPtr<IUnknown> OnBook() {
        // The workbook is written before its path is set, so the page finds a readable file as
        // soon as a test opens it. Cells are Python expressions: text carries its own quotes, and
        // None leaves the cell empty.
        const std::string book = Book("book.xlsx");
        WriteBook(book, {{"'Name'", "'Email'", "None", "'Later'"}, {"'a'", "'b'"}});
        ComPtr<IUnknown> access = New(CLSID_KVBExcelAccess);
        SetPath(access.Get(), book);
        return access;
    }
    // Reads the stored cell range through the component's processor interface, where it is the
    // CustomString property and not one of the named custom values that Custom reads. The result
    // is narrowed so that it compares with plain literals.
    static std::string RangeText(IUnknown* access) {
        ComPtr<IKVBProcessor> processor;
        QueryInterfaceTo(access, processor);
        vlm::Bstr text;
        processor->get_CustomString(text.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(text.View());
    }
};

TEST_F(ExcelAccessPage, SheetNamesAndHeadingsComeFromTheWorkbook) {
    const ComPtr<IUnknown> access = OnBook();
    // SheetAction holds the index of the condition column, despite its name. The 1 stored here is
    // what makes Email the selected heading below.
    PutCustom(DescriptorOf(access.Get()).Get(), "SheetAction", vlm::Variant(int32_t{1}));
    EXPECT_EQ(
        Configure(
            access.Get(),
            [](QDialog& window) {
                EXPECT_EQ(window.windowTitle(), "Excel Access");
                QWidget& page = Page(window, 0);
                EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_SHEET), (std::vector<std::string>{"Data", "Other"}));
                // No Sheet value was stored beforehand, so the first sheet is the one shown.
                EXPECT_EQ(Selected(page, IDC_KVB_XLACCESS_SHEET), 0);
                // The empty C1 ends the list, so Later is left out although D1 has text.
                EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_COLUMN),
                          (std::vector<std::string>{"Name", "Email"}));
                EXPECT_EQ(Selected(page, IDC_KVB_XLACCESS_COLUMN), 1);
                // Another sheet brings its own headings; the chosen column must be one of them.
                Select(page, IDC_KVB_XLACCESS_SHEET, 1);
                EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_COLUMN), (std::vector<std::string>{"other"}));
                // Index 1 was selected on Data, but Other has a single heading, so the selection
                // has to fall back to 0.
                EXPECT_EQ(Selected(page, IDC_KVB_XLACCESS_COLUMN), 0);
                EXPECT_TRUE(Click(&window, IDOK));
            }),
        1);
    // Both indexes must be saved together, since a column index only means something for its
    // sheet. Sheet becomes 1, and SheetAction goes from the stored 1 to 0.
    EXPECT_EQ(CustomLong(access.Get(), "Sheet"), 1);
    EXPECT_EQ(CustomLong(access.Get(), "SheetAction"), 0);
    // A readable workbook must not raise any message box, neither on opening nor on changing the
    // sheet.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(ExcelAccessPage, HeadingsEndAtTheFirstCellWithoutText) {
    const std::string book = Book("headings.xlsx");
    // Each sheet is given as its top left cell and its rows. Data puts the number 5 in B1 between
    // two texts, and Blank starts at B1 so that its A1 stays empty.
    Python(excel_component_test::kWriteWorkbook,
           {book, "{'Data': ('A1', [['Name', 5, 'After']]), 'Blank': ('B1', [['x']])}"});
    const ComPtr<IUnknown> access = New(CLSID_KVBExcelAccess);
    SetPath(access.Get(), book);
    Configure(access.Get(), [](QDialog& window) {
        QWidget& page = Page(window, 0);
        // A number ends the list just as an empty cell does: 5 is not turned into a heading, and
        // After behind it is not reached.
        EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_COLUMN), std::vector<std::string>{"Name"});
        // This is the counterpart of the check on Blank: with one heading to choose, the condition
        // box can be used.
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_WHERE));
        // A1 empty: no condition column, so no condition.
        Select(page, IDC_KVB_XLACCESS_SHEET, 1);
        EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_COLUMN), std::vector<std::string>{});
        EXPECT_FALSE(Enabled(page, IDC_KVB_XLACCESS_WHERE));
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
}

// One setting of the controls and the word it must give. The action fills the lowest four bits,
// combine adds 0x10, range 0x20 and where 0x40, and the condition fills four bits from bit 16 up.
struct FlagsCase {
    const char* name;
    // Index in the action list: 0 reads, 1 appends, 2 replaces, 3 replaces or appends. With -1
    // nothing is selected.
    int action;
    bool combine, range, where;
    // Index in the condition list, where 0 is Empty and -1 means no selection.
    int condition;
    LONG flags;
};

// Bits the page does not know (0x100, 0x1000000) are not kept.
TEST_F(ExcelAccessPage, TheFlagsWordIsEncodedFromTheControls) {
    const ComPtr<IUnknown> access = OnBook();
    for (const FlagsCase& c : {
             // The third case adds up as action 2, range 0x20, where 0x40 and condition 3 shifted
             // to 0x30000, together 0x30062. In the last case each -1 is cut to its four bits,
             // giving 0xF for the action and 0xF0000 for the condition, so a missing selection
             // does not spill into the neighbouring bits.
             FlagsCase{"read", 0, false, false, false, 0, 0x0},
             FlagsCase{"read combined", 0, true, false, false, 0, 0x10},
             FlagsCase{"replace where not equal in a range", 2, false, true, true, 3, 0x30062},
             FlagsCase{"replace or append where equal", 3, false, false, true, 2, 0x20043},
             FlagsCase{"append keeps the boxes it disables", 1, true, true, true, 1, 0x10071},
             FlagsCase{"nothing selected", -1, false, false, false, -1, 0xF000F},
         }) {
        SCOPED_TRACE(c.name);
        // The component is shared by all cases, so the word is set anew each time. This clears
        // what the previous case saved and plants two foreign bits that OK has to drop.
        DescriptorOf(access.Get())->put_Flags(0x1000100);
        Configure(access.Get(), [&](QDialog& window) {
            QWidget& page = Page(window, 0);
            Control<QCheckBox>(page, IDC_KVB_XLACCESS_COMBINE)->setChecked(c.combine);
            Control<QCheckBox>(page, IDC_KVB_XLACCESS_RANGE_ON)->setChecked(c.range);
            Control<QCheckBox>(page, IDC_KVB_XLACCESS_WHERE)->setChecked(c.where);
            Select(page, IDC_KVB_XLACCESS_CONDITION, c.condition);
            // The action is chosen last because append disables the boxes and the condition. They
            // already hold their values by then, and the expected 0x10071 shows that disabled
            // controls are still encoded.
            Select(page, IDC_KVB_XLACCESS_ACTION, c.action);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(Flags(access.Get()), c.flags);
    }
}

TEST_F(ExcelAccessPage, ControlsFollowThePathTheActionAndTheCondition) {
    // Without a path there is no workbook to choose from, so everything that depends on one must
    // be off.
    const ComPtr<IUnknown> plain = New(CLSID_KVBExcelAccess);
    Configure(plain.Get(), [](QDialog& window) {
        QWidget& page = Page(window, 0);
        for (int id : {IDC_KVB_XLACCESS_SHEET, IDC_KVB_XLACCESS_ACTION, IDC_KVB_XLACCESS_WHERE,
                       IDC_KVB_XLACCESS_COLUMN, IDC_KVB_XLACCESS_CONDITION, IDC_KVB_XLACCESS_EQUAL,
                       IDC_KVB_XLACCESS_RANGE_ON, IDC_KVB_XLACCESS_RANGE, IDC_KVB_XLACCESS_COMBINE,
                       IDC_KVB_XLACCESS_VARIABLES})
            EXPECT_FALSE(Enabled(page, id)) << id;
        // Browse has to stay usable here, because it is the way to get a path from the empty
        // state.
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_BROWSE));
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });

    const ComPtr<IUnknown> access = OnBook();
    Configure(access.Get(), [](QDialog& window) {
        QWidget& page = Page(window, 0);
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_COMBINE));
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_VARIABLES));
        // The range text depends on its own check box, not just on the path, so it stays disabled
        // until the box is clicked.
        EXPECT_FALSE(Enabled(page, IDC_KVB_XLACCESS_RANGE));
        EXPECT_TRUE(Click(&page, IDC_KVB_XLACCESS_RANGE_ON));
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_RANGE));
        // The column and the condition likewise wait for the where box, even though the headings
        // are already listed.
        EXPECT_FALSE(Enabled(page, IDC_KVB_XLACCESS_COLUMN));
        EXPECT_TRUE(Click(&page, IDC_KVB_XLACCESS_WHERE));
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_COLUMN));
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_CONDITION));
        // With where on, the comparison text depends on the condition as well: index 0 turns it
        // off and index 1 turns it on again.
        Select(page, IDC_KVB_XLACCESS_CONDITION, 0);
        EXPECT_FALSE(Enabled(page, IDC_KVB_XLACCESS_EQUAL)) << "Empty compares with nothing";
        Select(page, IDC_KVB_XLACCESS_CONDITION, 1);
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_EQUAL));
        Select(page, IDC_KVB_XLACCESS_ACTION, 1);
        // Both the range and the where box are still checked from the steps above, so this shows
        // that append overrides them instead of relying on them being off.
        for (int id : {IDC_KVB_XLACCESS_RANGE_ON, IDC_KVB_XLACCESS_RANGE, IDC_KVB_XLACCESS_WHERE,
                       IDC_KVB_XLACCESS_COLUMN, IDC_KVB_XLACCESS_CONDITION, IDC_KVB_XLACCESS_EQUAL,
                       IDC_KVB_XLACCESS_COMBINE})
            EXPECT_FALSE(Enabled(page, id)) << "append: " << id;
        // Leaving append must bring the condition back without reopening the page, while combine
        // stays off for any action but 0.
        Select(page, IDC_KVB_XLACCESS_ACTION, 2);
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_WHERE));
        EXPECT_FALSE(Enabled(page, IDC_KVB_XLACCESS_COMBINE)) << "only reading combines";
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
}

TEST_F(ExcelAccessPage, OkWritesTheSettingsBackAndCancelNothing) {
    const ComPtr<IUnknown> access = OnBook();
    const ComPtr<IKVBComponent> descriptor = DescriptorOf(access.Get());
    // Variables is one text with a line break after each name. A variable's group is kept apart
    // from it, under a key made of KVB, the name and Group, so the page has to keep the two in
    // step.
    PutCustom(descriptor.Get(), "Variables", TextValue("Name\nMail\n"));
    PutCustom(descriptor.Get(), "KVBNameGroup", TextValue("People"));
    PutCustom(descriptor.Get(), "KVBMailGroup", TextValue("Contacts"));
    EXPECT_EQ(Configure(access.Get(),
                        [](QDialog& window) {
                            QWidget& page = Page(window, 0);
                            // The grid offers one empty row after the stored names, which is where
                            // a new variable is typed.
                            EXPECT_EQ(Rows(page, IDC_KVB_XLACCESS_VARIABLES),
                                      (std::vector<std::string>{"Name", "Mail", ""}));
                            vlm::ui::GridCtrl& grid = excel_page_test::Grid(page, IDC_KVB_XLACCESS_VARIABLES);
                            // Row 0 of the grid is its heading, so the variables start at row 1.
                            // Row 2 below is therefore Mail, and row 3 is the empty row.
                            EXPECT_EQ(grid.GetItemText(0, 0), "Data Variables");
                            // A name of blanks only counts as empty and removes Mail, while the
                            // blanks after Phone are trimmed. Both show in the saved text, which
                            // closes up to Name and Phone.
                            grid.SetItemText(2, 0, "  ");
                            grid.SetItemText(3, 0, "Phone  ");
                            // The where and range boxes are left unchecked, yet both texts must be
                            // stored. Switching a condition off does not lose what was typed for
                            // it.
                            SetText(page, IDC_KVB_XLACCESS_EQUAL, "<%Sender%>");
                            SetText(page, IDC_KVB_XLACCESS_RANGE, "B2:D20");
                            // The caching settings sit on the sheet's second page, and the same OK
                            // has to save both pages.
                            Control<QCheckBox>(Page(window, 1), IDC_KVB_CACHE_ENABLE)->setChecked(true);
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    EXPECT_EQ(Custom(access.Get(), "Variables"), "Name\nPhone\n");
    // Name is still listed, so its group must survive the rewriting of the list.
    EXPECT_EQ(Custom(access.Get(), "KVBNameGroup"), "People");
    EXPECT_FALSE(HasCustom(access.Get(), "KVBMailGroup")) << "a variable no longer listed loses its group";
    EXPECT_EQ(Custom(access.Get(), "Equal"), "<%Sender%>");
    EXPECT_EQ(RangeText(access.Get()), "B2:D20");
    EXPECT_EQ(CustomLong(access.Get(), "CacheEnable"), 1);

    // The second round changes a text and a selection, so that Cancel is tested on two kinds of
    // control.
    EXPECT_EQ(Configure(access.Get(),
                        [](QDialog& window) {
                            QWidget& page = Page(window, 0);
                            SetText(page, IDC_KVB_XLACCESS_EQUAL, "other");
                            Select(page, IDC_KVB_XLACCESS_ACTION, 3);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Custom(access.Get(), "Equal"), "<%Sender%>");
    // Had Cancel saved the selected action 3, the word would be 3. The 0 is what the first OK
    // stored with no box checked.
    EXPECT_EQ(Flags(access.Get()), 0);
}

// The stored sheet and column stay what they were: the workbook may only be away for now.
TEST_F(ExcelAccessPage, AMissingWorkbookIsToldAndKeepsTheStoredChoices) {
    const ComPtr<IUnknown> access = New(CLSID_KVBExcelAccess);
    const std::string missing = Book("missing.xlsx");
    SetPath(access.Get(), missing);
    // Neither index is a default value, so writing back an empty or first selection would show up
    // after OK.
    PutCustom(DescriptorOf(access.Get()).Get(), "Sheet", vlm::Variant(int32_t{2}));
    PutCustom(DescriptorOf(access.Get()).Get(), "SheetAction", vlm::Variant(int32_t{3}));
    Configure(access.Get(), [](QDialog& window) {
        QWidget& page = Page(window, 0);
        // With no workbook to read, the list stays empty and does not show the stored index 2.
        EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_SHEET), std::vector<std::string>{});
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_ACTION)) << "the page still works as a form";
        EXPECT_TRUE(Click(&window, IDOK));
    });
    const std::vector<vlm::MessageBoxRequest> shown = boxes.Boxes();
    // An assertion that stops the test, because the lines below index into the list and need
    // exactly one box.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "COleDispatchException");
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix and leaves the code after it open.
    EXPECT_EQ(shown[0].text.rfind("Excel Access Config::UpdateSheet COleDispatchException. Code: ", 0), 0u)
        << shown[0].text;
    // OK was clicked while the lists were empty, so the page must tell an unfilled list from a
    // choice and leave both numbers alone.
    EXPECT_EQ(CustomLong(access.Get(), "Sheet"), 2);
    EXPECT_EQ(CustomLong(access.Get(), "SheetAction"), 3);
    EXPECT_EQ(KVBDescriptorText(DescriptorOf(access.Get()).Get(), &IKVBComponent::get_String), missing);
}

TEST_F(ExcelAccessPage, BrowsingOpensTheChosenWorkbookAndRefusesAnUnreadableOne) {
    WriteBook(Book("book.xlsx"), {{"'Name'"}});
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // page tries to open the file.
    std::ofstream(Book("broken.xlsx")) << "not a workbook";
    const ComPtr<IUnknown> access = New(CLSID_KVBExcelAccess);
    // Runs one round of the file dialog from inside the open sheet. The driver must be in place
    // before Browse is clicked, because it answers the dialog that the click opens.
    const auto choose = [this](QDialog& window, const char* name) {
        QString title;
        vlm::ui::testing::ScopedModalDriver files([&](QDialog& dialog) {
            auto& chooser = static_cast<QFileDialog&>(dialog);
            title = chooser.windowTitle();
            // The directory is set first, since the file is then named relative to it.
            chooser.setDirectory(QString::fromStdString(home.Path()));
            chooser.selectFile(name);
            dialog.accept();
        });
        EXPECT_TRUE(Click(&Page(window, 0), IDC_KVB_XLACCESS_BROWSE));
        EXPECT_EQ(title, "Open Excel File");
    };
    Configure(access.Get(), [&](QDialog& window) {
        QWidget& page = Page(window, 0);
        choose(window, "book.xlsx");
        EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_SHEET), (std::vector<std::string>{"Data", "Other"}));
        EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_COLUMN), std::vector<std::string>{"Name"});
        EXPECT_TRUE(Enabled(page, IDC_KVB_XLACCESS_ACTION));
        choose(window, "broken.xlsx");
        // The lists filled from the first workbook must be emptied, or the user could pick a sheet
        // that the new file does not have.
        EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_SHEET), std::vector<std::string>{});
        EXPECT_EQ(Entries(page, IDC_KVB_XLACCESS_COLUMN), std::vector<std::string>{});
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // One box in total means that opening without a path and choosing book.xlsx were both silent,
    // and that the unreadable file was reported once.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "COleDispatchException");
    // The unreadable path is still saved by OK: the page reports the problem but does not go back
    // to the earlier workbook.
    EXPECT_EQ(KVBDescriptorText(DescriptorOf(access.Get()).Get(), &IKVBComponent::get_String),
              Book("broken.xlsx"));
}

// Each control's help id carries its page's dialog id: 1073 for Excel Access, 1074 for the iterator.
TEST(ExcelPageHelp, ControlHelpIdsCarryTheDialogId) {
    // Walks the map as pairs of control id and help id, ended by a control id of 0. A control that
    // is not in the map also gives 0.
    const auto helpOf = [](CKVBPropertyPage& page, int control) {
        for (const DWORD* entry = page.GetHelpIdMap(); entry[0] != 0; entry += 2)
            if (entry[0] == static_cast<DWORD>(control))
                return entry[1];
        return DWORD{0};
    };
    // Both pages are only constructed and not shown, as the help map and the help page can be read
    // without a window or a component.
    CKVBExcelAccessConfig access;
    // The upper half is 0x8000 plus the dialog id: 0x431 is 1073, which gives 0x8431. For the
    // iterator 0x432 is 1074, which gives 0x8432.
    EXPECT_EQ(helpOf(access, IDC_KVB_XLACCESS_BOOK_LABEL), 0x84310321u);
    EXPECT_EQ(helpOf(access, IDC_KVB_XLACCESS_COMBINE), 0x8431032Au);
    EXPECT_STREQ(access.GetHelpPage(), "html/ExcelAccess.htm");
    CKVBExcelIteratorConfig iterator;
    EXPECT_EQ(helpOf(iterator, IDC_KVB_XLITER_BOOK_LABEL), 0x843200C9u);
    EXPECT_EQ(helpOf(iterator, IDC_KVB_XLITER_GROUP), 0u) << "the Group button has no popup help";
    EXPECT_STREQ(iterator.GetHelpPage(), "html/ExcelIterator.htm");
}

} // namespace excel_access_page_test
