// The HTTP Reader's sheet driven offscreen by a stand-in user: the stored addresses in the two grids, a
// row's settings following the selection, what OK stores and that Cancel stores nothing; and its picture
// through velmora configure --snapshot.
#include "framework/ui/Resources.h"
#include "output/HTTPReader.h"
#include "output/HTTPReaderConfig.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include <filesystem>
#include <fstream>

using vlm::ui::testing::Click;

namespace http_reader_sheet_test {

// Goes from the control id to the Qt widget and from there back to the framework window that wraps
// it, so the tests can call the grid's own cell methods instead of Qt's.
CKVBGridPage& Grid(QWidget& window, int id) {
    auto* grid = dynamic_cast<CKVBGridPage*>(vlm::ui::Window::FromWidget(vlm::ui::FindControl(&window, id)));
    EXPECT_NE(grid, nullptr);
    return *grid;
}

// Collects one column from row 1 down, because row 0 holds the headings. The blank row at the end,
// where a new entry is typed, is included, so two stored addresses give three texts, the last one
// empty.
std::vector<std::string> Column(QWidget& window, int id, int col) {
    CKVBGridPage& grid = Grid(window, id);
    std::vector<std::string> texts;
    for (int row = 1; row < grid.GetRowCount(); ++row)
        texts.push_back(grid.GetItemText(row, col));
    return texts;
}

// Reaches the reader's settings through its custom properties and not through the sheet. A test
// can thus prepare them before Configure and compare them afterwards without relying on the page
// it is checking.
class HTTPReaderSheet : public ComponentSheet<CKVBHTTPReader, IKVBProcessor> {
protected:
    ComPtr<IKVBPropertyArray> Properties() {
        ComPtr<IKVBPropertyArray> properties;
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        return properties;
    }
    void Store(const KVBHTTPReaderSettings& settings) {
        KVBWriteHTTPReaderSettings(Properties().Get(), settings);
    }
    KVBHTTPReaderSettings Stored() { return KVBReadHTTPReaderSettings(Properties().Get()); }
};

// One session of the sheet makes all the edits, moving between three addresses before OK. The
// checks after Configure read the properties again, so they cover what was stored and not what the
// page last showed.
TEST_F(HTTPReaderSheet, ShowsTheStoredAddressesAndOkStoresTheEdits) {
    New();
    // The two addresses differ in method, output, status and parameters, so a field left over from
    // the other row would be noticed. The timeout is deliberately not a whole number of minutes.
    Store({90,
           {{1, "http://a/<%Page%>", "PageA", "StateA", {{"q", "<%Word%>"}, {"n", "1"}}},
            {0, "http://b/", "PageB", "", {}}}});
    // The lambda acts as the user while the sheet is open. Configure returns 1 when the sheet is
    // closed with OK and 0 when it is closed with Cancel, which the third test checks.
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "HTTP Reader");
        EXPECT_EQ(Grid(window, IDC_KVB_HTTP_URLS).GetItemText(0, 0), "Requested URL's");
        EXPECT_EQ(Column(window, IDC_KVB_HTTP_URLS, 0),
                  (std::vector<std::string>{"http://a/<%Page%>", "http://b/", ""}));
        // No row has been selected yet: the sheet opens on the first address, so its parameters
        // and its fields below are the ones to expect here.
        EXPECT_EQ(Column(window, IDC_KVB_HTTP_PARAMETERS, 0), (std::vector<std::string>{"q", "n", ""}));
        EXPECT_EQ(Column(window, IDC_KVB_HTTP_PARAMETERS, 1),
                  (std::vector<std::string>{"<%Word%>", "1", ""}));
        EXPECT_EQ(ComboText(window, IDC_KVB_HTTP_METHOD), "POST");
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_OUTPUT), "PageA");
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_STATUS), "StateA");
        // 90 seconds show as one whole minute.
        EXPECT_EQ(Control<QSlider>(window, IDC_KVB_HTTP_TIMEOUT)->value(), 1);
        EXPECT_EQ(Control<QLabel>(window, IDC_KVB_HTTP_TIMEOUT_TEXT)->text(), "1 minute");
        Control<QSlider>(window, IDC_KVB_HTTP_TIMEOUT)->setValue(2);
        EXPECT_EQ(Control<QLabel>(window, IDC_KVB_HTTP_TIMEOUT_TEXT)->text(), "2 minutes");

        // The first row's edits are kept when the second is selected, which shows its own.
        SetText(window, IDC_KVB_HTTP_STATUS, "Fetched");
        // Row 2 is the parameter "n". Its name stays in the cell and only the value goes, which is
        // enough for the pair to be dropped: on the return to this address below, only "q" is
        // left.
        Grid(window, IDC_KVB_HTTP_PARAMETERS).SetItemText(2, 1, "");
        // Moving the focus cell is what changes the address being edited. The fields must be taken
        // over into the first address before the second one's are loaded, or "Fetched" would be
        // lost.
        Grid(window, IDC_KVB_HTTP_URLS).SetFocusCell(2, 0);
        EXPECT_EQ(ComboText(window, IDC_KVB_HTTP_METHOD), "GET");
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_OUTPUT), "PageB");
        EXPECT_EQ(Column(window, IDC_KVB_HTTP_PARAMETERS, 0), (std::vector<std::string>{""}));
        // The position in the list is the stored method number: 0 is GET and 1 is POST. This
        // address was stored with 0 and must come back as 1.
        Control<QComboBox>(window, IDC_KVB_HTTP_METHOD)->setCurrentIndex(1);
        Grid(window, IDC_KVB_HTTP_PARAMETERS).SetItemText(1, 0, "x");
        Grid(window, IDC_KVB_HTTP_PARAMETERS).SetItemText(1, 1, "y");

        // A typed row becomes a new address with its own settings.
        Grid(window, IDC_KVB_HTTP_URLS).SetItemText(3, 0, "http://c/");
        Grid(window, IDC_KVB_HTTP_URLS).SetFocusCell(3, 0);
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_OUTPUT), "");
        SetText(window, IDC_KVB_HTTP_OUTPUT, "PageC");
        // Going back to the first row takes over "PageC" for the third address, and shows that the
        // first one's edits have survived two changes of selection although nothing is stored yet.
        Grid(window, IDC_KVB_HTTP_URLS).SetFocusCell(1, 0);
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_STATUS), "Fetched");
        EXPECT_EQ(Column(window, IDC_KVB_HTTP_PARAMETERS, 0), (std::vector<std::string>{"q", ""}));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    const KVBHTTPReaderSettings stored = Stored();
    // The slider was left at 2, and 2 minutes × 60 gives 120 seconds.
    EXPECT_EQ(stored.timeout, 120);
    ASSERT_EQ(stored.urls.size(), 3u);
    EXPECT_EQ(stored.urls[0].status, "Fetched");
    EXPECT_EQ(stored.urls[0].method, 1);
    // A parameter whose value was emptied is not kept.
    EXPECT_EQ(stored.urls[0].parameters,
              (std::vector<std::pair<std::string, std::string>>{{"q", "<%Word%>"}}));
    EXPECT_EQ(stored.urls[1].method, 1);
    EXPECT_EQ(stored.urls[1].parameters, (std::vector<std::pair<std::string, std::string>>{{"x", "y"}}));
    EXPECT_EQ(stored.urls[2].url, "http://c/");
    EXPECT_EQ(stored.urls[2].output, "PageC");
    // The method of the typed address was not touched, so it has the default 0, GET.
    EXPECT_EQ(stored.urls[2].method, 0);
}

// Rows moved, deleted and added by the toolbar keep each address's settings with its row.
TEST_F(HTTPReaderSheet, TheToolbarMovesDeletesAndAddsAddressesWithTheirSettings) {
    New();
    // Each address has an output name of its own, which tells in the checks below whose settings
    // the page is showing.
    Store({60,
           {{0, "http://a/", "PageA", "", {}},
            {1, "http://b/", "PageB", "", {}},
            {0, "http://c/", "PageC", "", {}}}});
    Configure(1, [](QDialog& window) {
        // Row 1 moves down: the page still shows its address, now in row 2.
        EXPECT_TRUE(Click(&window, static_cast<int>(ID_KVB_GRID_MOVE_DOWN)));
        EXPECT_EQ(Column(window, IDC_KVB_HTTP_URLS, 0),
                  (std::vector<std::string>{"http://b/", "http://a/", "http://c/", ""}));
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_OUTPUT), "PageA");
        // This edit comes after the move and must go to address a in row 2. Settings kept by row
        // number would give it to b, which is now in row 1.
        SetText(window, IDC_KVB_HTTP_OUTPUT, "MovedA");
        // The row of b goes; the page shows the row that takes the focus.
        Grid(window, IDC_KVB_HTTP_URLS).SetFocusCell(1, 0);
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_OUTPUT), "PageB");
        EXPECT_TRUE(Click(&window, static_cast<int>(ID_KVB_GRID_DELETE)));
        EXPECT_EQ(Column(window, IDC_KVB_HTTP_URLS, 0),
                  (std::vector<std::string>{"http://a/", "http://c/", ""}));
        // Which row takes the focus after a deletion is left open. Row 1 is now a, with the edited
        // output "MovedA", and row 2 is c, with "PageC"; the page has to agree with whichever it
        // is.
        const int shown = Grid(window, IDC_KVB_HTTP_URLS).GetFocusCell().row;
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_OUTPUT), shown == 1 ? "MovedA" : "PageC");
        // A new row starts empty and becomes an address once it has a text.
        Grid(window, IDC_KVB_HTTP_URLS).SetFocusCell(1, 0);
        EXPECT_TRUE(Click(&window, static_cast<int>(ID_KVB_GRID_ADD)));
        EXPECT_EQ(EditText(window, IDC_KVB_HTTP_OUTPUT), "");
        // Add moves the focus to the row it made, so the row number is read back from the grid.
        const int added = Grid(window, IDC_KVB_HTTP_URLS).GetFocusCell().row;
        // Add opened the new cell's editor; the text stands for what the user typed there.
        Grid(window, IDC_KVB_HTTP_URLS).EndEditing();
        Grid(window, IDC_KVB_HTTP_URLS).SetItemText(added, 0, "http://new/");
        SetText(window, IDC_KVB_HTTP_OUTPUT, "PageNew");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // Address and output are joined into one text, so a single comparison checks both the order of
    // the rows and that each kept its own settings.
    std::vector<std::string> stored;
    for (const KVBHTTPReaderUrl& url : Stored().urls)
        stored.push_back(url.url + " " + url.output);
    EXPECT_EQ(stored,
              (std::vector<std::string>{"http://new/ PageNew", "http://a/ MovedA", "http://c/ PageC"}));
}

// Both sessions use the same reader. Since the first is cancelled, the second starts again from a
// reader without stored settings.
TEST_F(HTTPReaderSheet, ANewReaderStoresAMinuteOnOkAndCancelStoresNothing) {
    New();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            Grid(window, IDC_KVB_HTTP_URLS).SetItemText(1, 0, "http://a/");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    // A reader whose settings were never stored reads back as no addresses and a timeout of 0, so
    // these values show that Cancel wrote neither the typed address nor the minute on the slider.
    EXPECT_EQ(Stored().urls.size(), 0u);
    EXPECT_EQ(Stored().timeout, 0);
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            // The stored timeout is still 0, yet the slider stands at 1. OK then
                            // stores that minute as 60 seconds although the user never moved it.
                            EXPECT_EQ(Control<QSlider>(window, IDC_KVB_HTTP_TIMEOUT)->value(), 1);
                            // An emptied row is dropped with its address.
                            Grid(window, IDC_KVB_HTTP_URLS).SetItemText(1, 0, "");
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    EXPECT_EQ(Stored().timeout, 60);
    EXPECT_EQ(Stored().urls.size(), 0u);
}

// A rule set with one reader, inside the Processing part of a rule. The addresses are flattened
// into numbered keys: URLCount tells how many URL0…, URL1… groups follow, and URL0ParamCount how
// many name and value pairs the first group has. A count has to be changed together with its
// entries. The snapshot test finds the reader by its ScriptName, HTTPReader1.
const char* const kHTTPReaderRules = R"(component {6D03D194-B268-4E99-85CD-C659E663AABB}
{
 component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}
 {
  ScriptName='Rule1'
  RenderTitle='Fetch pages'
  SubjectMark=''
  Flags=1
  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}
  {
   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}
   {
    RenderTitle='Processing'
    Category=234882910
    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}
    {
     component {9ED6ACF6-C5B6-4F00-9713-59C66DE6FA9A}
     {
      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}
      {
       RenderTitle='Fetch pages'
       ScriptName='HTTPReader1'
       Category=4
       InternalScriptName='HTTPReader'
       component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}
       {
        Timeout=300
        URLCount=2
        URL0Method=1
        URL0URL='http://orders.example/find'
        URL0Output='Page'
        URL0Status='State'
        URL0ParamCount=2
        URL0ParamName0='order'
        URL0ParamValue0='<%Order%>'
        URL0ParamName1='format'
        URL0ParamValue1='text'
        URL1Method=0
        URL1URL='http://orders.example/status?id=<%Order%>'
        URL1Output='Status'
        URL1Status=''
        URL1ParamCount=0
       }
      }
      CustomString=''
     }
    }
   }
  }
 }
}
)";

TEST(HTTPReaderSheetCommand, SnapshotRendersThePage) {
    vlm::testing::TempHome home;
    // The components library has to be registered before the command runs, so a failure here ends
    // the test at once instead of showing up as missing pictures.
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::string text;
    // The raw string above has bare line feeds. Each becomes CR LF here, while other characters
    // are copied as they are.
    for (const char* c = kHTTPReaderRules; *c; ++c)
        text += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
    // Binary mode keeps the CR LF pairs as written. The stream is a temporary, so the file is
    // flushed and closed at the end of this statement, before the command reads it.
    std::ofstream(rules, std::ios::binary) << text;
    vlm::testing::ExpectSheetSnapshots(home, rules, {{"HTTPReader1", {"HTTP_Reader-1.png"}}});
}

} // namespace http_reader_sheet_test
