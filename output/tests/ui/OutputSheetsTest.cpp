// The sheets of the File Writer, the template processors and the Data Sender, driven offscreen by a
// stand-in user: what they show of the stored settings, what OK stores and that Cancel stores nothing.
#include "output/AutomationData.h"
#include "output/AutomationDataConfig.h"
#include "output/FileTemplateProcessor.h"
#include "output/FileWriter.h"
#include "output/FileWriterConfig.h"
#include "output/TemplateProcessorConfig.h"
#include "output/VariableTemplateProcessor.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QRadioButton>
#include <QTabWidget>

using vlm::ui::testing::Click;

namespace {

// Brings the page to the front before returning it, as a user would have to do before touching its
// controls. The index counts from 0 in tab order.
QWidget& OutputSheetPage(QDialog& sheet, int index) {
    auto* tabs = sheet.findChild<QTabWidget*>();
    EXPECT_NE(tabs, nullptr);
    tabs->setCurrentIndex(index);
    return *tabs->widget(index);
}

// The getter is passed as a member pointer, so one helper can read any string property of the
// descriptor. The result is a copy that outlives the BSTR, which is freed on return.
std::u16string OutputSheetText(IKVBComponent* descriptor, HRESULT (IKVBComponent::*get)(BSTR*)) {
    vlm::Bstr text;
    (descriptor->*get)(text.ReleaseAndGetAddressOf());
    return std::u16string(text.View());
}

class FileWriterSheet : public ComponentSheet<CKVBFileLineProcessor, IKVBProcessor> {
protected:
    // The writer's line template is the CustomString of its processor interface and not a property
    // of the descriptor, so the component has to be asked for that interface first.
    std::u16string Custom() {
        ComPtr<IKVBProcessor> processor;
        QueryInterfaceTo(component.Get(), processor);
        vlm::Bstr text;
        processor->get_CustomString(text.ReleaseAndGetAddressOf());
        return std::u16string(text.View());
    }
};

// Nothing is edited here. The test fixes the state a new writer opens with, and that OK alone
// writes the mode shown into the flags.
TEST_F(FileWriterSheet, ANewWriterShowsAppendAndOkStoresIt) {
    New();
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "File Writer");
        auto* tabs = window.findChild<QTabWidget*>();
        EXPECT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "General");
        EXPECT_EQ(tabs->tabText(1), "Advanced");
        QWidget& general = OutputSheetPage(window, 0);
        EXPECT_TRUE(Checked(general, IDC_KVB_FILE_WRITER_APPEND));
        EXPECT_FALSE(Checked(general, IDC_KVB_FILE_WRITER_OVERWRITE));
        EXPECT_FALSE(Checked(general, IDC_KVB_FILE_WRITER_UNIQUE));
        // These fields belong to the unique file names and stay disabled while that box is clear;
        // the next test checks it and finds the first three enabled.
        for (const int id : {IDC_KVB_FILE_WRITER_PREFIX, IDC_KVB_FILE_WRITER_EXTENSION,
                             IDC_KVB_FILE_WRITER_OUTPUT, IDC_KVB_FILE_WRITER_GROUP})
            EXPECT_FALSE(Enabled(general, id)) << id;
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    LONG stored = 0;
    Descriptor()->get_Flags(&stored);
    // 0x200 is the append bit, and no other bit is set.
    EXPECT_EQ(stored, 0x200);
}

// The first session changes both pages and ends with OK; the second changes fields again and ends
// with Cancel, after which the saved state must be the one the first session left.
TEST_F(FileWriterSheet, OkStoresEveryFieldAndCancelNothing) {
    New();
    // 0x400 is the overwrite mode, which the page must show as checked. 0x1 belongs to none of the
    // choices on the page and is there to prove that OK leaves such bits alone.
    Descriptor()->put_Flags(0x400 | 0x1);
    const LONG flags = Configure(1, [](QDialog& window) {
        QWidget& general = OutputSheetPage(window, 0);
        EXPECT_TRUE(Checked(general, IDC_KVB_FILE_WRITER_OVERWRITE));
        SetText(general, IDC_KVB_FILE_WRITER_NAME, "/data/<%Folder%>");
        SetText(general, IDC_KVB_FILE_WRITER_TEMPLATE, "<%Order%>;<%From%>\n");
        // The box has to be checked before the three fields are filled, because it is what enables
        // them.
        Control<QAbstractButton>(general, IDC_KVB_FILE_WRITER_UNIQUE)->setChecked(true);
        for (const int id :
             {IDC_KVB_FILE_WRITER_PREFIX, IDC_KVB_FILE_WRITER_EXTENSION, IDC_KVB_FILE_WRITER_OUTPUT})
            EXPECT_TRUE(Enabled(general, id)) << id;
        SetText(general, IDC_KVB_FILE_WRITER_PREFIX, "ord-");
        SetText(general, IDC_KVB_FILE_WRITER_EXTENSION, "csv");
        SetText(general, IDC_KVB_FILE_WRITER_OUTPUT, "Written");
        // Append and Overwrite exclude each other, so checking this one also takes back the
        // overwrite mode set at the start.
        Control<QRadioButton>(general, IDC_KVB_FILE_WRITER_APPEND)->setChecked(true);
        // The edits on the General page are still pending when the tab changes; the one OK below
        // has to store both pages.
        QWidget& advanced = OutputSheetPage(window, 1);
        SetText(advanced, IDC_KVB_FILE_WRITER_NEW_TEMPLATE, "Order;From\n");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    LONG stored = 0;
    Descriptor()->get_Flags(&stored);
    // 0x200 for append, 0x100 for unique names and the foreign 0x1 add up to 0x301. The overwrite
    // bit 0x400 is gone.
    EXPECT_EQ(stored, 0x301) << "other bits stay";
    // The settings end up in three places: the file name in the descriptor's String, the template
    // in the processor's CustomString and the remaining texts in the custom properties.
    EXPECT_EQ(OutputSheetText(Descriptor().Get(), &IKVBComponent::get_String), u"/data/<%Folder%>");
    EXPECT_EQ(Custom(), u"<%Order%>;<%From%>\n");
    // The whole list is compared, so an extra or missing property or a different order fails as
    // well. NewTemplate is the text from the Advanced page.
    EXPECT_EQ(vlm::test::Items(Descriptor().Get()),
              (std::vector<std::u16string>{u"Prefix='ord-'", u"Extension='csv'", u"Output='Written'",
                                           u"NewTemplate='Order;From\n'"}));

    // Taken after the OK session, so the comparison at the end covers the complete saved component
    // and not just the two fields that the cancelled session touches.
    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& general = OutputSheetPage(window, 0);
                            SetText(general, IDC_KVB_FILE_WRITER_NAME, "elsewhere");
                            Control<QAbstractButton>(general, IDC_KVB_FILE_WRITER_UNIQUE)->setChecked(false);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

class VariableTemplateSheet : public ComponentSheet<CKVBVariableTemplateProcessor, IKVBProcessor> {};
class FileTemplateSheet : public ComponentSheet<CKVBFileTemplateProcessor, IKVBProcessor> {};

// The shared run for both template processors, which differ only in the title and in the control
// that takes the text: the template itself or the name of its file. Either way the text ends up in
// CustomString and the variable's name in the descriptor's String.
template <class Sheet> void TemplateSheetStoresNameAndTemplate(Sheet& sheet, const char* title, int textId) {
    sheet.New();
    ComPtr<IKVBComponent> descriptor = sheet.Descriptor();
    // Stored before the sheet opens, so that the page can be seen to load the name and not merely
    // to accept a new one.
    descriptor->put_String(vlm::Bstr(u"Before").Get());
    const LONG flags = sheet.Configure(1, [&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), title);
        QWidget& page = OutputSheetPage(window, 0);
        EXPECT_EQ(EditText(page, IDC_KVB_TEMPLATE_NAME), "Before");
        SetText(page, IDC_KVB_TEMPLATE_NAME, "Letter");
        SetText(page, textId, "Dear <%Name%>,\n");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // The descriptor was fetched before the sheet ran, so this also shows that OK writes into the
    // existing object and does not replace it.
    EXPECT_EQ(OutputSheetText(descriptor.Get(), &IKVBComponent::get_String), u"Letter");
    ComPtr<IKVBProcessor> processor;
    QueryInterfaceTo(sheet.component.Get(), processor);
    vlm::Bstr text;
    processor->get_CustomString(text.ReleaseAndGetAddressOf());
    EXPECT_EQ(std::u16string(text.View()), u"Dear <%Name%>,\n");

    const std::string saved = sheet.Saved();
    EXPECT_EQ(sheet.Configure(1,
                              [&](QDialog& window) {
                                  SetText(OutputSheetPage(window, 0), IDC_KVB_TEMPLATE_NAME, "Other");
                                  EXPECT_TRUE(Click(&window, IDCANCEL));
                              }),
              0);
    EXPECT_EQ(sheet.Saved(), saved);
}

TEST_F(VariableTemplateSheet, OkStoresTheNameAndTheTemplateAndCancelNothing) {
    TemplateSheetStoresNameAndTemplate(*this, "Set Value By Template", IDC_KVB_TEMPLATE_TEXT);
}

TEST_F(FileTemplateSheet, OkStoresTheNameAndTheFileNameAndCancelNothing) {
    TemplateSheetStoresNameAndTemplate(*this, "Set Value By File Template", IDC_KVB_TEMPLATE_FILE);
}

class DataSenderSheet : public ComponentSheet<CKVBAutomationData, IKVBProcessor> {
protected:
    static CKVBGridPage& Grid(QWidget& page) {
        auto* grid = dynamic_cast<CKVBGridPage*>(
            vlm::ui::Window::FromWidget(vlm::ui::FindControl(&page, IDC_KVB_AUTOMATION_DATA_GRID)));
        EXPECT_NE(grid, nullptr);
        return *grid;
    }
    // Writes one custom property as a string value. Names and Values are each a single text with
    // CR LF after every entry, not an array.
    void Store(const char* name, const char* text) {
        ComPtr<IKVBPropertyArray> properties;
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        put_CustomProperty(properties.Get(), name, value.Get());
    }
};

TEST_F(DataSenderSheet, TheGridShowsThePairsAndOkKeepsTheCompleteRows) {
    New();
    Store("Names", "Order\r\nFrom\r\n");
    Store("Values", "<%Order%>\r\n<%From%>\r\n");
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Data Sender");
        QWidget& page = OutputSheetPage(window, 0);
        CKVBGridPage& grid = Grid(page);
        EXPECT_EQ(grid.GetColumnCount(), 2);
        EXPECT_EQ(grid.GetItemText(0, 0), "Data Names");
        EXPECT_EQ(grid.GetItemText(0, 1), "Data Values");
        // The heading, two stored pairs and the blank row for a new one make four. The reads below
        // count on these positions.
        ASSERT_EQ(grid.GetRowCount(), 4);
        EXPECT_EQ(grid.GetItemText(1, 0), "Order");
        EXPECT_EQ(grid.GetItemText(1, 1), "<%Order%>");
        EXPECT_EQ(grid.GetItemText(2, 0), "From");
        EXPECT_EQ(grid.GetItemText(2, 1), "<%From%>");
        EXPECT_EQ(grid.GetItemText(3, 0), "");
        grid.SetItemText(2, 1, "");      // a row without a value is dropped
        grid.SetItemText(3, 0, "Total"); // a new complete row
        grid.SetItemText(3, 1, "<%Sum%>");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // From lost its value, so its name has to go too. Removing it from one list only would shift
    // the entries after it and pair Total with the wrong value.
    EXPECT_EQ(
        vlm::test::Items(Descriptor().Get()),
        (std::vector<std::u16string>{u"Names='Order\r\nTotal\r\n'", u"Values='<%Order%>\r\n<%Sum%>\r\n'"}));

    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            Grid(OutputSheetPage(window, 0)).SetItemText(1, 0, "Changed");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

} // namespace

namespace {

// Each page's controls carry 0x80000000 + dialog × 0x10000 + control id; the Set Value By Template page
// takes the name field's ids from dialog 218.
TEST(OutputSheetHelpIds, EveryControlHasItsDialogsHelpId) {
    // The pages are only constructed and never shown, as the help id map can be read without a
    // window.
    CKVBFileLineProcessorConfigDialog general;
    CKVBFileLineAdvancedPage advanced;
    CKVBVariableTemplateProcessorConfigDialog variableTemplate;
    CKVBFileTemplateProcessorConfigDialog fileTemplate;
    CKVBAutomationDataDialog dataSender;
    // The expected number of controls is listed next to each page because the loop below checks
    // only the entries it finds and would not notice a missing one.
    const struct Case {
        CKVBPropertyPage* page;
        int dialog;
        std::size_t controls;
    } cases[] = {
        {&general, IDD_KVB_FILE_WRITER, 10},
        {&advanced, IDD_KVB_FILE_WRITER_ADVANCED, 1},
        {&variableTemplate, IDD_KVB_VARIABLE_TEMPLATE, 5},
        {&fileTemplate, IDD_KVB_FILE_TEMPLATE, 6},
        {&dataSender, IDD_KVB_AUTOMATION_DATA, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        std::size_t count = 0;
        // The map is a flat array of pairs, control id and then help id, and a control id of 0
        // ends it. Hence the step of two and the separate count.
        for (const DWORD* pair = c.page->GetHelpIdMap(); pair[0] != 0; pair += 2, ++count) {
            // The name field and its label on the Set Value By Template page are the exception:
            // their help ids are built with the file template dialog's number.
            const bool sharedName =
                c.dialog == IDD_KVB_VARIABLE_TEMPLATE &&
                (pair[0] == IDC_KVB_TEMPLATE_NAME_LABEL || pair[0] == IDC_KVB_TEMPLATE_NAME);
            const DWORD dialog = sharedName ? IDD_KVB_FILE_TEMPLATE : static_cast<DWORD>(c.dialog);
            EXPECT_EQ(pair[1], 0x80000000u + dialog * 0x10000u + pair[0]) << pair[0];
        }
        EXPECT_EQ(count, c.controls);
    }
    // The same rule with its numbers written out: dialog 218 is 0xDA, so 0x80000000 + 0xDA0000 +
    // 0x14A gives 0x80DA014A. Indexes 1 and 3 are the help ids of the first two pairs.
    EXPECT_EQ(variableTemplate.GetHelpIdMap()[1], 0x80DA014Au);
    EXPECT_EQ(variableTemplate.GetHelpIdMap()[3], 0x80DA014Bu);
}

} // namespace
