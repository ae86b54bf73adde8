// Run Dynamic Library's sheet driven offscreen by a stand-in user: the five-row parameter grid, the
// folder box as the Flags word, what OK stores and that Cancel stores nothing.
#include "programs/RunDynamicLibrary.h"
#include "programs/RunDynamicLibraryConfig.h"

#include "framework/ui/Resources.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

using vlm::ui::testing::Click;

namespace run_dynamic_library_sheet_test {

// The page is covered through its controls, while SortedItems and Flags read the descriptor to see
// what was stored.
class RunDynamicLibrarySheet : public ComponentSheet<CKVBDLLProcessor, IKVBProcessor> {
protected:
    static QWidget& General(QDialog& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(0), "General");
        return *tabs->widget(0);
    }
    // Sorting makes the comparison independent of the order in which the descriptor holds its
    // items; expected lists must therefore be in sorted order too.
    std::vector<std::u16string> SortedItems() {
        std::vector<std::u16string> items = vlm::test::Items(Descriptor().Get());
        std::sort(items.begin(), items.end());
        return items;
    }
    LONG Flags() {
        // Starts at a value no test expects, so a getter that writes nothing shows up as a
        // failure.
        LONG flags = -1;
        Descriptor()->get_Flags(&flags);
        return flags;
    }
};

// Three sheets are opened on the same component: one stores, one is cancelled, and the last starts
// from a flags word set directly.
TEST_F(RunDynamicLibrarySheet, OkStoresTheSettingsAndTheFolderFlagAndCancelNothing) {
    New();
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Run Dynamic Library");
        QWidget& page = General(window);
        vlm::ui::GridCtrl& grid = modifier_sheets::Grid(page, IDC_KVB_RUN_DLL_PARAMETERS);
        EXPECT_EQ(grid.GetItemText(0, 0), "Function Parameters");
        // Five empty strings: the grid has all its rows from the start, even with nothing stored.
        EXPECT_EQ(modifier_sheets::Rows(page, IDC_KVB_RUN_DLL_PARAMETERS), std::vector<std::string>(5));
        // The number of parameters is fixed, so the commands that add and delete rows must be
        // disabled.
        for (const UINT id : {ID_KVB_GRID_ADD, ID_KVB_GRID_DELETE})
            EXPECT_FALSE(vlm::ui::FindControl(&page, static_cast<int>(id))->isEnabled()) << id;
        SetText(page, IDC_KVB_RUN_DLL_NAME, "./libtext.so");
        SetText(page, IDC_KVB_RUN_DLL_FUNCTION, "Join");
        // Grid row 1 is stored as Parameter0 and row 5 as Parameter4, because row 0 is the header.
        grid.SetItemText(1, 0, "<%Subject%>");
        grid.SetItemText(5, 0, "last");
        Control<QCheckBox>(page, IDC_KVB_RUN_DLL_CHANGE_DIRECTORY)->setChecked(true);
        SetText(page, IDC_KVB_RUN_DLL_STATUS, "Joined");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // The ticked box ends up in the descriptor's Flags and not among the items listed below.
    EXPECT_EQ(Flags(), kKVBChangeToLibraryFolder);
    // Rows left empty are stored as empty texts, so a parameter keeps its position: "last" stays
    // the fifth although three before it are empty.
    const std::vector<std::u16string> stored = {
        u"Function='Join'", u"Name='./libtext.so'", u"Parameter0='<%Subject%>'", u"Parameter1=''",
        u"Parameter2=''",   u"Parameter3=''",       u"Parameter4='last'",        u"Status='Joined'"};
    EXPECT_EQ(SortedItems(), stored);

    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& page = General(window);
                            EXPECT_EQ(EditText(page, IDC_KVB_RUN_DLL_FUNCTION), "Join");
                            // The second sheet must put each parameter back into its own row,
                            // including the empty ones between.
                            EXPECT_EQ(modifier_sheets::Rows(page, IDC_KVB_RUN_DLL_PARAMETERS),
                                      (std::vector<std::string>{"<%Subject%>", "", "", "", "last"}));
                            EXPECT_TRUE(
                                Control<QCheckBox>(page, IDC_KVB_RUN_DLL_CHANGE_DIRECTORY)->isChecked());
                            // Changes the box so that Cancel has something to discard; a stored
                            // change would alter the saved text.
                            Control<QCheckBox>(page, IDC_KVB_RUN_DLL_CHANGE_DIRECTORY)->setChecked(false);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);

    // The box writes the whole Flags word: other bits go.
    Descriptor()->put_Flags(0x30);
    Configure(1, [](QDialog& window) {
        Control<QCheckBox>(General(window), IDC_KVB_RUN_DLL_CHANGE_DIRECTORY)->setChecked(false);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // 0x30 was set before the sheet opened, and an unticked box leaves none of it.
    EXPECT_EQ(Flags(), 0);
}

} // namespace run_dynamic_library_sheet_test
