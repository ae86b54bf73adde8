// The drivers' sheets driven offscreen by a stand-in user: what they show of the stored settings, the
// time-limit slider and its text, what OK stores and that Cancel stores nothing; and the pages rendered
// by velmora configure --snapshot.
#include "senders/CheckvaneConfig.h"
#include "senders/CheckvaneProcessor.h"
#include "senders/LocatorDrivers.h"
#include "senders/SendwickConfig.h"
#include "senders/SendwickProcessor.h"

#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <filesystem>
#include <fstream>

using vlm::ui::testing::Click;

namespace driver_sheets_test {

// The page, made current so that its controls exist.
QWidget& Page(QDialog& sheet, int index, const char* caption) {
    // These checks are EXPECT because the function returns a value, and the ASSERT macros return
    // without one. A failed check is recorded and the code goes on.
    auto* tabs = sheet.findChild<QTabWidget*>();
    EXPECT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(index), caption);
    tabs->setCurrentIndex(index);
    return *tabs->widget(index);
}

std::string LabelText(QWidget& page, int id) {
    return Control<QLabel>(page, id)->text().toStdString();
}

// The slider positions with the text beside them and the limit they store.
struct SliderRow {
    int position;
    const char* text;
    // In milliseconds, 30000 for each step: position 3 is 3 * 30000 = 90000.
    LONG stored;
};
// The rows take in both ends of the slider, the singular "1 minute" and the plural, and whole
// minutes as well as minutes with seconds.
constexpr SliderRow kSliderRows[] = {
    {1, "30 seconds", 30000},
    {2, "1 minute", 60000},
    {3, "1 minute 30 seconds", 90000},
    {4, "2 minutes", 120000},
    {5, "2 minutes 30 seconds", 150000},
    {10, "5 minutes", 300000},
};

// Moves the slider through the rows, each text checked, and leaves it at the last row.
void CheckSlider(QWidget& page, int slider, int text) {
    // The range is checked first because QSlider::setValue clamps to it: with a smaller maximum,
    // the last row would be set to another position than the one it names. Afterwards the slider
    // stands at 10, so a test that wants another limit has to set it after this call.
    auto* control = Control<QSlider>(page, slider);
    EXPECT_EQ(control->minimum(), 1);
    EXPECT_EQ(control->maximum(), 10);
    for (const SliderRow& row : kSliderRows) {
        control->setValue(row.position);
        EXPECT_EQ(LabelText(page, text), row.text) << row.position;
    }
}

// Reads the limit from the component itself, not from the sheet. The value starts as -1, and one
// of another type than VT_I4 gives -2; neither equals a limit the tests expect, so a missing or
// wrongly typed setting fails the comparison.
LONG StoredTimeout(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant value(int32_t{-1});
    get_CustomProperty(properties.Get(), "Timeout", value.Get());
    return value.Type() == VT_I4 ? value.Get()->lVal : -2;
}

class FindrelSheet : public ComponentSheet<CKVBFNXProcessor, IKVBProcessor> {};

// One component is configured three times, so each opening starts from what the one before it
// stored. Configure is expected to give 1 after OK and 0 after Cancel.
TEST_F(FindrelSheet, ShowsTheFieldsAndStoresNamesAndTheLimit) {
    New();
    // The fields are taken from the driver's own page layout, so the loop below checks whatever
    // fields the driver declares, without a second list of ids to keep in step.
    const KVBLocatorPageLayout& layout = CKVBFNXProcessor::profile.page;
    // A limit never set shows the lowest position, and OK stores it.
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            EXPECT_EQ(window.windowTitle(), "Findrel");
                            QWidget& page = Page(window, 0, "General");
                            for (const KVBLocatorPageField& field : layout.fields) {
                                EXPECT_EQ(EditText(page, field.editId), "") << field.setting;
                                EXPECT_NE(Control<QPushButton>(page, field.buttonId), nullptr);
                            }
                            EXPECT_EQ(Control<QSlider>(page, IDC_KVB_FNX_TIMEOUT)->value(), 1);
                            EXPECT_EQ(LabelText(page, IDC_KVB_FNX_TIMEOUT_TEXT), "30 seconds");
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    // Nothing was touched on the sheet, so this is the shown lowest position: 1 * 30000.
    EXPECT_EQ(StoredTimeout(Descriptor().Get()), 30000);

    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            QWidget& page = Page(window, 0, "General");
                            SetText(page, 1087, "Sender");
                            SetText(page, 217, "Found");
                            SetText(page, 214, "Owner");
                            CheckSlider(page, IDC_KVB_FNX_TIMEOUT, IDC_KVB_FNX_TIMEOUT_TEXT);
                            // CheckSlider left the slider at 10, so it is moved again: position 3
                            // has to store 3 * 30000 = 90000.
                            Control<QSlider>(page, IDC_KVB_FNX_TIMEOUT)->setValue(3);
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    EXPECT_EQ(StoredTimeout(Descriptor().Get()), 90000);
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(component.Get(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // One variable for each of the three names typed above.
    EXPECT_EQ(count, 3);

    // A stored limit between steps shows the step below; Cancel stores nothing.
    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            QWidget& page = Page(window, 0, "General");
                            EXPECT_EQ(EditText(page, 1087), "Sender");
                            EXPECT_EQ(EditText(page, 214), "Owner");
                            // The stored 90000 is turned back into a position: 90000 / 30000 = 3.
                            EXPECT_EQ(Control<QSlider>(page, IDC_KVB_FNX_TIMEOUT)->value(), 3);
                            SetText(page, 1087, "Other");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

class QuorrimSheet : public ComponentSheet<CKVBHRLProcessor, IKVBProcessor> {};

// Covers what sets this driver's page apart from Findrel's: other edit ids, its own slider ids and
// no owner. The texts go in under the ids 1089 and 1101 and have to come out under the keys Host
// and IP.
TEST_F(QuorrimSheet, HasItsOwnControlsAndNoOwnerField) {
    New();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            EXPECT_EQ(window.windowTitle(), "Quorrim");
                            QWidget& page = Page(window, 0, "General");
                            // 214 is the id under which the Findrel page holds the owner. Control
                            // gives null for an id the page does not have, so null is the wanted
                            // result here, for the edit and for the button.
                            EXPECT_EQ(Control<QLineEdit>(page, 214), nullptr);
                            EXPECT_EQ(Control<QPushButton>(page, 1136), nullptr);
                            SetText(page, 1089, "Relay");
                            SetText(page, 1101, "RelayIP");
                            CheckSlider(page, IDC_KVB_HRL_TIMEOUT, IDC_KVB_HRL_TIMEOUT_TEXT);
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    // The limit of position 10, where CheckSlider left the slider.
    EXPECT_EQ(StoredTimeout(Descriptor().Get()), 300000);
    const std::string saved = Saved();
    // Searched for and not compared whole, because the saved text holds other settings too.
    EXPECT_NE(saved.find("Host='Relay'"), std::string::npos) << saved;
    EXPECT_NE(saved.find("IP='RelayIP'"), std::string::npos) << saved;
}

class SendwickSheet : public ComponentSheet<CKVBSWKProcessor, IKVBProcessor> {};

// The sheet has two pages but one OK: the texts of both have to be stored, though only the second
// page is in front when OK is clicked.
TEST_F(SendwickSheet, OkStoresTheTextsAndTheResultVariable) {
    New();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            EXPECT_EQ(window.windowTitle(), "Sendwick");
                            QWidget& message = Page(window, 0, "Message");
                            SetText(message, IDC_KVB_SWK_FROM, "shop@example.org");
                            SetText(message, IDC_KVB_SWK_TO, "<%Sender%>");
                            SetText(message, IDC_KVB_SWK_SUBJECT, "Order <%OrderNo%>");
                            // The line break belongs to the test: it has to come back unchanged in
                            // the stored Body below.
                            SetText(message, IDC_KVB_SWK_BODY, "Thanks\nfor ordering");
                            SetText(message, IDC_KVB_SWK_RESULT, "SendStatus");
                            EXPECT_NE(Control<QPushButton>(message, IDC_KVB_SWK_GROUP), nullptr);
                            // Leaving the page keeps what was typed on it.
                            QWidget& advanced = Page(window, 1, "Advanced");
                            SetText(advanced, IDC_KVB_SWK_HEADERS, "X-Order: <%OrderNo%>");
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    // The result variable is stored as the component's String and not as an item, which is why it
    // is absent from the list compared next.
    EXPECT_EQ(KVBDescriptorText(Descriptor().Get(), &IKVBComponent::get_String), "SendStatus");
    // The comparison is exact, so it fixes the order of the items as well as their texts, and an
    // additional item would fail it.
    EXPECT_EQ(vlm::test::Items(Descriptor().Get()),
              (std::vector<std::u16string>{u"From='shop@example.org'", u"To='<%Sender%>'",
                                           u"Subject='Order <%OrderNo%>'", u"Body='Thanks\nfor ordering'",
                                           u"Headers='X-Order: <%OrderNo%>'"}));
    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            // The second opening shows that both pages load what was stored; the
                            // text typed after that is there for Cancel to drop.
                            QWidget& message = Page(window, 0, "Message");
                            EXPECT_EQ(EditText(message, IDC_KVB_SWK_RESULT), "SendStatus");
                            EXPECT_EQ(EditText(Page(window, 1, "Advanced"), IDC_KVB_SWK_HEADERS),
                                      "X-Order: <%OrderNo%>");
                            SetText(message, IDC_KVB_SWK_RESULT, "Other");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

class CheckvaneSheet : public ComponentSheet<CKVBCKVProcessor, IKVBProcessor> {};

// The two names are stored in different places: the input as the component's String, the output as
// the processor's CustomString.
TEST_F(CheckvaneSheet, OkStoresTheNamesAndTheLimit) {
    New();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            EXPECT_EQ(window.windowTitle(), "Checkvane");
                            QWidget& page = Page(window, 0, "General");
                            // The component is new and its limit was never set, so the lowest step
                            // is shown.
                            EXPECT_EQ(LabelText(page, IDC_KVB_CKV_TIMEOUT_TEXT), "30 seconds");
                            SetText(page, IDC_KVB_CKV_INPUT, "Sender");
                            SetText(page, IDC_KVB_CKV_OUTPUT, "Verdict");
                            EXPECT_NE(Control<QPushButton>(page, IDC_KVB_CKV_INPUT_GROUP), nullptr);
                            EXPECT_NE(Control<QPushButton>(page, IDC_KVB_CKV_OUTPUT_GROUP), nullptr);
                            CheckSlider(page, IDC_KVB_CKV_TIMEOUT, IDC_KVB_CKV_TIMEOUT_TEXT);
                            // Moves the slider away from the 10 left by CheckSlider; position 2
                            // stores 2 * 30000 = 60000, checked at the end.
                            Control<QSlider>(page, IDC_KVB_CKV_TIMEOUT)->setValue(2);
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    EXPECT_EQ(KVBDescriptorText(Descriptor().Get(), &IKVBComponent::get_String), "Sender");
    ComPtr<IKVBProcessor> processor;
    // CustomString is read through IKVBProcessor, so that interface has to be asked for first.
    // ASSERT stops the test here, since the next call goes through the pointer.
    ASSERT_EQ(QueryInterfaceTo(component.Get(), processor), S_OK);
    vlm::Bstr output;
    processor->get_CustomString(output.ReleaseAndGetAddressOf());
    EXPECT_EQ(KVBAnsiText(output.Get()), "Verdict");
    EXPECT_EQ(StoredTimeout(Descriptor().Get()), 60000);
}

// The home comes first because the rules file is written into it, and the components are
// registered before any sheet is rendered. ASSERT ends the test if registering fails, as the
// snapshots would then say nothing about the pages.
TEST(DriverSheetsCommand, SnapshotRendersEveryDriversPages) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    // The stream is a temporary, destroyed at the end of this statement; that closes the file, so
    // the rules are complete on disk before the snapshots are made from them.
    std::ofstream(rules, std::ios::binary) << vlm::testing::ReadFile(
        (std::filesystem::path(VLM_SOURCE_DIR) / "senders/tests/ui/data/driver-sheets.txt").string());
    // Each component in the rules is paired with its image files, one for each page and numbered
    // from 1: Sendwick has two pages and so two images, the others one.
    vlm::testing::ExpectSheetSnapshots(home, rules,
                                       {{"Findrel1", {"Findrel-1.png"}},
                                        {"Quorrim1", {"Quorrim-1.png"}},
                                        {"Sendwick1", {"Sendwick-1.png", "Sendwick-2.png"}},
                                        {"Checkvane1", {"Checkvane-1.png"}}});
}

} // namespace driver_sheets_test
