// The Attachments Writer's sheet, driven offscreen by a stand-in user: what a new writer shows, the live
// sample, what OK stores and Cancel keeps, the grid's variables with their groups, and the identifier
// length's range.
#include "framework/ui/Resources.h"
#include "output/AttachmentsWriter.h"
#include "output/AttachmentsWriterConfig.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"
#include "platform/ui/VirtualKeys.h"

#include <QTabWidget>

#include <algorithm>

namespace {

using vlm::ui::testing::Click;
using vlm::ui::testing::CommandAt;
using vlm::ui::testing::MenuRecorder;

// Helpers shared by the tests. Store puts custom properties on the component's descriptor before
// the sheet opens, the static helpers read and drive an open sheet, and Properties lists what the
// descriptor holds once the sheet has closed.
class AttachmentsWriterSheet : public ComponentSheet<CKVBAttachProcessor, IKVBProcessor> {
protected:
    // Brings the tab to the front before handing out its widget, so a test works on the page a
    // user would see. Index 0 is General and 1 is Advanced.
    static QWidget& Page(QDialog& sheet, int index) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        tabs->setCurrentIndex(index);
        return *tabs->widget(index);
    }
    // Goes from the control's widget to the framework window behind it; the cast gives null, and
    // the check fails, when that window is no grid page.
    static CKVBGridPage& Grid(QWidget& page) {
        auto* grid = dynamic_cast<CKVBGridPage*>(
            vlm::ui::Window::FromWidget(vlm::ui::FindControl(&page, IDC_KVB_ATTACH_VARIABLES)));
        EXPECT_NE(grid, nullptr);
        return *grid;
    }
    // Skips row 0, which holds the column's title. The blank row at the end is included, so a grid
    // of two variables gives three entries.
    static std::vector<std::string> Rows(CKVBGridPage& grid) {
        std::vector<std::string> rows;
        for (int row = 1; row < grid.GetRowCount(); ++row)
            rows.push_back(grid.GetItemText(row, 0));
        return rows;
    }
    static std::string Sample(QWidget& advanced) { return EditText(advanced, IDC_KVB_ATTACH_SAMPLE); }
    static QComboBox* Picture(QWidget& advanced, int id) { return Control<QComboBox>(advanced, id); }

    void Store(const char* name, const std::string& text) {
        ComPtr<IKVBPropertyArray> properties;
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        put_CustomProperty(properties.Get(), name, value.Get());
    }
    // Makes a numeric property, listed bare as in DirID=255, where the text overload gives one
    // listed in quotes. A plain int such as 1 ends up here.
    void Store(const char* name, LONG number) {
        ComPtr<IKVBPropertyArray> properties;
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(number);
        put_CustomProperty(properties.Get(), name, value.Get());
    }
    // Sorted, so the expected lists don't depend on the order in which the sheet stores its
    // settings. Capitals sort before small letters, which puts DirCheckID ahead of DirCheckTime.
    std::vector<std::u16string> Properties() {
        std::vector<std::u16string> items = vlm::test::Items(Descriptor().Get());
        std::sort(items.begin(), items.end());
        return items;
    }
};

TEST_F(AttachmentsWriterSheet, ANewWriterShowsNothingSetAndOkStoresTheSeventeenSettings) {
    New();
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Attachments Writer");
        auto* tabs = window.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "General");
        EXPECT_EQ(tabs->tabText(1), "Advanced");
        QWidget& general = Page(window, 0);
        EXPECT_EQ(EditText(general, IDC_KVB_ATTACH_FOLDER), "");
        CKVBGridPage& grid = Grid(general);
        EXPECT_EQ(grid.GetItemText(0, 0), "Variable List for File Names");
        // The one empty entry is the blank row where a first variable would be typed.
        EXPECT_EQ(Rows(grid), (std::vector<std::string>{""}));
        EXPECT_EQ(EditText(general, IDC_KVB_ATTACH_STORE), "");
        QWidget& advanced = Page(window, 1);
        for (const int id :
             {IDC_KVB_ATTACH_DIR_CHECK_DATE, IDC_KVB_ATTACH_DIR_CHECK_TIME, IDC_KVB_ATTACH_DIR_CHECK_ID,
              IDC_KVB_ATTACH_FILE_CHECK_DATE, IDC_KVB_ATTACH_FILE_CHECK_TIME, IDC_KVB_ATTACH_FILE_CHECK_ID})
            EXPECT_FALSE(Checked(advanced, id)) << id;
        // Each field stays disabled while the check box that belongs to it is clear.
        for (const int id : {IDC_KVB_ATTACH_DIR_DATE, IDC_KVB_ATTACH_DIR_TIME, IDC_KVB_ATTACH_DIR_ID,
                             IDC_KVB_ATTACH_FILE_DATE, IDC_KVB_ATTACH_FILE_TIME, IDC_KVB_ATTACH_FILE_ID})
            EXPECT_FALSE(Enabled(advanced, id)) << id;
        for (const int id : {IDC_KVB_ATTACH_DIR_DATE, IDC_KVB_ATTACH_FILE_DATE}) {
            EXPECT_EQ(Picture(advanced, id)->currentIndex(), 0);
            EXPECT_EQ(Picture(advanced, id)->currentText(), "");
            EXPECT_EQ(Picture(advanced, id)->count(), 7) << "the empty picture and the six dates";
        }
        // The empty picture and four times.
        EXPECT_EQ(Picture(advanced, IDC_KVB_ATTACH_DIR_TIME)->count(), 5);
        // Nothing is set, so the folder's name between the two slashes is empty and the file name
        // has no additions.
        EXPECT_EQ(Sample(advanced), "//filename.ext");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // The whole list is compared, so a setting too many fails as well as one missing. Untouched
    // settings are written too, as 0 or as empty text.
    EXPECT_EQ(Properties(),
              (std::vector<std::u16string>{u"DirCheckDate=0", u"DirCheckID=0", u"DirCheckTime=0",
                                           u"DirDate=''", u"DirID=0", u"DirPrefix=''", u"DirTime=''",
                                           u"FileCheckDate=0", u"FileCheckID=0", u"FileCheckTime=0",
                                           u"FileDate=''", u"FileID=0", u"FilePrefix=''", u"FileTime=''",
                                           u"OutputDirName=''", u"OutputVariables=''", u"StoreName=''"}));
}

// The sample follows every change: check boxes enable their fields, a picture typed or picked, the
// identifier drawn again only for a new length. A stored picture missing from its list comes first.
TEST_F(AttachmentsWriterSheet, TheSampleFollowsTheAdvancedPage) {
    New();
    Store("DirPrefix", std::string("In"));
    // Quotes in a date picture mark literal text, so this one gives "dd.MM.yy" itself and the
    // sample doesn't change with the day of the run.
    Store("DirDate", std::string("'dd.MM.yy'"));
    Store("DirCheckDate", 1);
    // Only the picture is stored, not FileCheckTime, so the time is selected in its list but is
    // absent from the first sample.
    Store("FileTime", std::string("hhmmss"));
    Configure(1, [](QDialog& window) {
        QWidget& advanced = Page(window, 1);
        QComboBox* dirDate = Picture(advanced, IDC_KVB_ATTACH_DIR_DATE);
        EXPECT_EQ(dirDate->itemText(0), "'dd.MM.yy'");
        EXPECT_EQ(dirDate->currentIndex(), 0);
        // Still seven, as for a new writer: the stored picture stands where the empty one would,
        // ahead of the six dates.
        EXPECT_EQ(dirDate->count(), 7);
        QComboBox* fileTime = Picture(advanced, IDC_KVB_ATTACH_FILE_TIME);
        EXPECT_EQ(fileTime->currentText(), "HHmmss") << "an entry equal but for letter case";
        // The four times alone. A stored picture that matches an entry selects it and adds nothing
        // in front.
        EXPECT_EQ(fileTime->count(), 4);
        EXPECT_TRUE(Enabled(advanced, IDC_KVB_ATTACH_DIR_DATE));
        // The prefix "In" and the literal "dd.MM.yy" make the folder's name; the file name has no
        // part switched on yet.
        EXPECT_EQ(Sample(advanced), "/Indd.MM.yy/filename.ext");

        dirDate->setEditText("'d'");
        SetText(advanced, IDC_KVB_ATTACH_FILE_PREFIX, "x_");
        Control<QAbstractButton>(advanced, IDC_KVB_ATTACH_FILE_CHECK_TIME)->setChecked(true);
        // An entry is picked first and then typed over, and the typed text is what counts: its
        // literal "t" follows "filename" in the sample.
        fileTime->setCurrentIndex(fileTime->findText("HH.mm.ss"));
        fileTime->setEditText("'t'");
        EXPECT_EQ(Sample(advanced), "/Ind/x_filenamet.ext");

        Control<QAbstractButton>(advanced, IDC_KVB_ATTACH_FILE_CHECK_ID)->setChecked(true);
        EXPECT_TRUE(Enabled(advanced, IDC_KVB_ATTACH_FILE_ID));
        SetText(advanced, IDC_KVB_ATTACH_FILE_ID, "8");
        // The identifier's characters can't be foretold, so only the length is checked: 20
        // characters without it, 28 with it.
        const std::string eight = Sample(advanced);
        ASSERT_EQ(eight.size(), std::string("/Ind/x_filenamet.ext").size() + 8) << eight;
        SetText(advanced, IDC_KVB_ATTACH_FILE_ID, "8");
        Control<QAbstractButton>(advanced, IDC_KVB_ATTACH_DIR_CHECK_TIME)->setChecked(false);
        // Whole strings are compared, because an identifier drawn again at the same length would
        // leave the size at 28.
        EXPECT_EQ(Sample(advanced), eight) << "the same length keeps its identifier";
        SetText(advanced, IDC_KVB_ATTACH_FILE_ID, "6");
        // Down from 28 characters to 26, as the identifier shrinks from 8 to 6.
        EXPECT_EQ(Sample(advanced).size(), eight.size() - 2);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    const std::vector<std::u16string> stored = Properties();
    // The outer quotes come from the listing and the inner ones belong to the picture, hence ''d''
    // for a typed 'd'. FileID is the last length entered.
    for (const char16_t* item : {u"DirDate=''d''", u"FilePrefix='x_'", u"FileCheckTime=1", u"FileTime=''t''",
                                 u"FileCheckID=1", u"FileID=6", u"DirCheckDate=1"})
        EXPECT_NE(std::find(stored.begin(), stored.end(), item), stored.end()) << vlm::WideToAnsi(item);
}

// OK stores the General page, the grid's names one a line; Cancel stores nothing.
TEST_F(AttachmentsWriterSheet, OkStoresTheGeneralPageAndCancelNothing) {
    New();
    Store("OutputVariables", std::string("First\nSecond\n"));
    Configure(1, [](QDialog& window) {
        QWidget& general = Page(window, 0);
        CKVBGridPage& grid = Grid(general);
        EXPECT_EQ(Rows(grid), (std::vector<std::string>{"First", "Second", ""}));
        // The blank last row is checked too, since a name typed there must be a variable like the
        // others. The mask leaves other state bits free to differ.
        for (int row = 1; row < grid.GetRowCount(); ++row)
            EXPECT_EQ(grid.GetItemState(row, 0) & KVB_CELL_VARIABLE, KVB_CELL_VARIABLE) << row;
        // Clearing row 1 moves no rows, so row 3 is still the blank one. On OK the emptied row is
        // dropped and the spaces around "Third" are trimmed, which leaves "Second" and "Third".
        grid.SetItemText(1, 0, "");
        grid.SetItemText(3, 0, " Third ");
        SetText(general, IDC_KVB_ATTACH_FOLDER, "/data/<%Customer%>");
        SetText(general, IDC_KVB_ATTACH_STORE, "All");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    const std::vector<std::u16string> stored = Properties();
    for (const char16_t* item :
         {u"OutputVariables='Second\nThird\n'", u"OutputDirName='/data/<%Customer%>'", u"StoreName='All'"})
        EXPECT_NE(std::find(stored.begin(), stored.end(), item), stored.end()) << vlm::WideToAnsi(item);
    // Taken after OK, as the state that the cancelled round below has to leave untouched.
    const std::string saved = Saved();

    // Both pages are edited before Cancel, so neither may store on its own. The result is 0 here
    // and 1 after OK.
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            SetText(Page(window, 0), IDC_KVB_ATTACH_FOLDER, "elsewhere");
                            SetText(Page(window, 1), IDC_KVB_ATTACH_DIR_PREFIX, "x");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

// A renamed variable takes its group along, a removed one loses it, one filed on the page gets the group
// chosen, and the store variable's group moves with its name.
TEST_F(AttachmentsWriterSheet, VariableGroupsFollowTheVariables) {
    New();
    Store("OutputVariables", std::string("First\nSecond\nKept\n"));
    Store("StoreName", std::string("All"));
    // A variable's group is a property named after the variable, KVB + name + Group, so renaming a
    // variable has to move the property as well.
    Store("KVBFirstGroup", std::string("Files"));
    Store("KVBSecondGroup", std::string("Files"));
    Store("KVBKeptGroup", std::string("Files"));
    Store("KVBAllGroup", std::string("Paths"));
    Configure(1, [](QDialog& window) {
        QWidget& general = Page(window, 0);
        CKVBGridPage& grid = Grid(general);
        // Rows 1 to 3 hold First, Second and Kept, and row 4 is the blank one. They cover a
        // rename, a removal, a variable left alone and a new one.
        grid.SetItemText(1, 0, "Primary");
        grid.SetItemText(2, 0, "");
        grid.SetItemText(4, 0, "Extra");
        grid.SetFocusCell(4, 0);
        // Opens the cell for editing, which has to come before the search for the in-place button
        // below.
        grid.EditCell(4, 0, vlm::ui::VK_RETURN);
        QWidget* button = nullptr;
        for (QWidget* child : grid.GetWidget()->findChildren<QWidget*>())
            if (vlm::ui::ControlId(child) == IDC_KVB_INPLACE_BUTTON)
                button = child;
        ASSERT_NE(button, nullptr);
        {
            // The recorder must exist before the click, because the menu is answered while the
            // click is being handled. It chooses <Place Here> in the Variables group, and the
            // block ends its life right after.
            MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
                return CommandAt(menu, {"Variables", "<Place Here>"});
            });
            qobject_cast<QAbstractButton*>(button)->click();
            EXPECT_EQ(menus.menus.size(), 1u);
        }
        // Closes the cell's editor before the test moves on to another control and OK.
        grid.EndEditing();
        SetText(general, IDC_KVB_ATTACH_STORE, "Everything");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    const std::vector<std::u16string> stored = Properties();
    const auto has = [&](const char16_t* item) {
        return std::find(stored.begin(), stored.end(), item) != stored.end();
    };
    EXPECT_TRUE(has(u"OutputVariables='Primary\nKept\nExtra\n'"));
    EXPECT_TRUE(has(u"KVBPrimaryGroup='Files'"));
    EXPECT_TRUE(has(u"KVBKeptGroup='Files'"));
    // The group is the submenu that was chosen from, not one stored beforehand.
    EXPECT_TRUE(has(u"KVBExtraGroup='Variables'"));
    EXPECT_TRUE(has(u"KVBEverythingGroup='Paths'"));
    // Groups are moved, not copied: the entries under the old names must be gone.
    for (const char16_t* gone : {u"KVBFirstGroup='Files'", u"KVBSecondGroup='Files'", u"KVBAllGroup='Paths'"})
        EXPECT_FALSE(has(gone)) << vlm::WideToAnsi(gone);
}

// Tries a value just past each end of the range, then the upper limit itself. A refused OK shows a
// message and leaves the sheet open, so the same run can correct the value.
TEST_F(AttachmentsWriterSheet, AnIdentifierLengthOutsideItsRangeKeepsThePageOpen) {
    New();
    vlm::testing::MessageBoxRecorder boxes;
    const LONG flags = Configure(1, [](QDialog& window) {
        QWidget& advanced = Page(window, 1);
        // The length field is enabled only while this box is checked.
        Control<QAbstractButton>(advanced, IDC_KVB_ATTACH_DIR_CHECK_ID)->setChecked(true);
        for (const char* text : {"256", "-1"}) {
            SetText(advanced, IDC_KVB_ATTACH_DIR_ID, text);
            Click(&window, IDOK);
            EXPECT_TRUE(window.isVisible()) << text;
        }
        SetText(advanced, IDC_KVB_ATTACH_DIR_ID, "255");
        Click(&window, IDOK);
    });
    EXPECT_EQ(flags, 1);
    // One message for each refused value, and none for 255.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter an integer between 0 and 255.");
    const std::vector<std::u16string> stored = Properties();
    EXPECT_NE(std::find(stored.begin(), stored.end(), u"DirID=255"), stored.end());
}

// Needs no open sheet: the two pages are constructed and their help maps read directly.
TEST_F(AttachmentsWriterSheet, EachControlHasItsHelp) {
    CKVBAttachConfigDialog general;
    CKVBAttachAdvancedConfigDialog advanced;
    // The map is a flat run of pairs, control then help number, ended by a zero control. A control
    // that isn't listed gives 0, which matches none of the numbers expected below.
    const auto help = [](const DWORD* map, DWORD control) {
        for (; map[0] != 0; map += 2)
            if (map[0] == control)
                return map[1];
        return DWORD{0};
    };
    EXPECT_EQ(help(general.GetHelpIdMap(), IDC_KVB_ATTACH_VARIABLES), 0x840C01B5u);
    EXPECT_EQ(help(general.GetHelpIdMap(), IDC_KVB_ATTACH_GROUP), 0x840C0469u);
    EXPECT_EQ(help(advanced.GetHelpIdMap(), IDC_KVB_ATTACH_DIR_BOX), 0x840C01B2u);
    EXPECT_EQ(help(advanced.GetHelpIdMap(), IDC_KVB_ATTACH_SAMPLE), 0x840D01CBu);
}

} // namespace
