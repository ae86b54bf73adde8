// The data-source list of the database pages over a real rule set: what it lists, the new-data-source
// dialog (a new name, a name already listed), the manager's remove, rename and replace, and the
// installation path shown in place of "<%VLMROOT%>".
#include "database/DataSourceDialogs.h"
#include "database/SelectDataSource.h"

#include "engine/tests/RuleTestObjects.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>

namespace data_source_selection_test {

using vlm::ui::testing::Click;

constexpr int kConnectionEdit = 500;

// A page with the list and the connection string, as the database pages hold them.
class ListPage final : public vlm::ui::Dialog {
public:
    ListPage() : vlm::ui::Dialog("Page"), selector(*this, connection) {}

    std::string connection;
    CKVBSelectDataSource selector;

protected:
    void CreateControls(QWidget* window) override {
        auto* layout = new QGridLayout(window);
        auto* list = new QComboBox(window);
        vlm::ui::SetControlId(list, IDC_KVB_DATA_SOURCE_CHOICE);
        layout->addWidget(list, 0, 0);
        auto* edit = new QLineEdit(window);
        vlm::ui::SetControlId(edit, kConnectionEdit);
        layout->addWidget(edit, 1, 0);
    }
    BOOL OnInitDialog() override {
        vlm::ui::Dialog::OnInitDialog();
        selector.Attach();
        UpdateData(FALSE);
        return TRUE;
    }
    void DoDataExchange(vlm::ui::DataExchange& dx) override {
        vlm::ui::DDX_Text(dx, kConnectionEdit, connection);
    }
};

template <class Control> Control* Find(QWidget& window, int id) {
    return qobject_cast<Control*>(vlm::ui::FindControl(&window, id));
}

std::vector<std::string> Entries(QWidget& window, int id) {
    std::vector<std::string> entries;
    if (auto* combo = Find<QComboBox>(window, id))
        for (int i = 0; i < combo->count(); ++i)
            entries.push_back(combo->itemText(i).toStdString());
    if (auto* list = Find<QListWidget>(window, id))
        for (int i = 0; i < list->count(); ++i)
            entries.push_back(list->item(i)->text().toStdString());
    return entries;
}

class DataSourceSelection : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        rules = NewRuleArray();
        rule = NewRule();
        ASSERT_EQ(rules->put_Item2(rule.Get(), nullptr), S_OK);
        orders = NewDatabase(u"DB1", u"Orders", u"Driver=SQLite3;Database=<%VLMROOT%>\\orders.db");
        stock = NewDatabase(u"DB2", u"Stock", u"Driver=SQLite3;Database=stock.db");
        Fill(rule.Get(), 0x4, {orders.Get(), stock.Get()});
        ASSERT_EQ(rules->RebuildNameKeys(), S_OK);
    }
    void TearDown() override { rule->put_RuleArray(nullptr); }

    // Runs the page with the driver standing in for the user of it and of every dialog it opens.
    void Run(ListPage& page, std::function<void(const std::string& caption, QDialog& window)> user) {
        page.selector.rule = rule;
        vlm::ui::testing::ScopedModalDriver driver(
            [&](QDialog& window) { user(window.windowTitle().toStdString(), window); });
        page.DoModal();
    }

    vlm::testing::TempHome home;
    ComPtr<IKVBRuleArray> rules;
    ComPtr<IKVBRule> rule;
    ComPtr<IUnknown> orders, stock;
};

TEST_F(DataSourceSelection, ListsTheRuleSetsSourcesAndFollowsTheChoiceWithThePathShown) {
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "Path", "/opt/velmora");
    ListPage page;
    page.selector.selectedName = "Stock";
    Run(page, [](const std::string&, QDialog& window) {
        EXPECT_EQ(Entries(window, IDC_KVB_DATA_SOURCE_CHOICE),
                  (std::vector<std::string>{"Orders", "Stock", "< Add New Data Source... >",
                                            "< Data Sources Manager... >"}));
        auto* list = Find<QComboBox>(window, IDC_KVB_DATA_SOURCE_CHOICE);
        EXPECT_EQ(list->currentIndex(), 1);
        list->setCurrentIndex(0);
        EXPECT_EQ(Find<QLineEdit>(window, kConnectionEdit)->text().toStdString(),
                  "Driver=SQLite3;Database=/opt/velmora\\orders.db");
    });
    EXPECT_EQ(page.selector.selectedName, "Orders");
}

// A new name is added after the data sources with the chosen one's string; a name already listed is
// selected instead. Either way the properties open, and without the data-link object the error box
// says so and the string stays.
TEST_F(DataSourceSelection, AddNewAddsANameOrSelectsAListedOne) {
    for (const std::string typed : {"Archive", "Stock"}) {
        vlm::testing::MessageBoxRecorder boxes;
        ListPage page;
        std::vector<std::string> entries;
        int dataLinks = 0;
        Run(page, [&](const std::string& caption, QDialog& window) {
            if (caption == "New Data Source Configuration") {
                Find<QLineEdit>(window, IDC_KVB_DATA_SOURCE_NEW_NAME)->setText(QString::fromStdString(typed));
                Find<QComboBox>(window, IDC_KVB_DATA_SOURCE_LIST)->setCurrentIndex(1);
                EXPECT_TRUE(Click(&window, IDOK));
                return;
            }
            // The provider rejects the copied string: after the error box the data links open on a
            // new, empty data source.
            if (caption == "Data Link Properties") {
                ++dataLinks;
                EXPECT_TRUE(Click(&window, IDCANCEL));
                return;
            }
            Find<QComboBox>(window, IDC_KVB_DATA_SOURCE_CHOICE)->setCurrentIndex(2);
            entries = Entries(window, IDC_KVB_DATA_SOURCE_CHOICE);
        });
        EXPECT_EQ(page.selector.selectedName, typed);
        EXPECT_EQ(page.connection, "Driver=SQLite3;Database=stock.db") << typed;
        EXPECT_EQ(entries.size(), typed == "Archive" ? 5u : 4u);
        EXPECT_EQ(entries[2], typed == "Archive" ? "Archive" : "< Add New Data Source... >");
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes().back().caption, "OLEDB Error");
        EXPECT_EQ(dataLinks, 1);
    }
}

// The manager works on the rule set at once: a rename to a name in use or to none is refused, Remove asks
// first, Replace points the users to the other source; the list is filled again when it closes.
TEST_F(DataSourceSelection, TheManagerRenamesRemovesAndReplacesInTheRuleSet) {
    vlm::testing::MessageBoxRecorder boxes;
    ListPage page;
    std::vector<std::string> afterwards;
    Run(page, [&](const std::string& caption, QDialog& window) {
        if (caption == "Edit Data Sources") {
            auto* list = Find<QListWidget>(window, IDC_KVB_DATA_SOURCES);
            EXPECT_EQ(Entries(window, IDC_KVB_DATA_SOURCES), (std::vector<std::string>{"Orders", "Stock"}));
            EXPECT_TRUE(vlm::ui::FindControl(&window, IDC_KVB_DATA_SOURCE_REMOVE)->isEnabled());
            list->setCurrentRow(0);
            EXPECT_TRUE(Click(&window, IDC_KVB_DATA_SOURCE_RENAME));
            list->item(0)->setText("Stock");
            EXPECT_EQ(list->item(0)->text().toStdString(), "Orders") << "a name in use is refused";
            EXPECT_TRUE(Click(&window, IDC_KVB_DATA_SOURCE_RENAME));
            list->item(0)->setText(" ");
            EXPECT_EQ(list->item(0)->text().toStdString(), "Orders") << "an empty name is refused";
            EXPECT_TRUE(Click(&window, IDC_KVB_DATA_SOURCE_RENAME));
            list->item(0)->setText("Sales");
            EXPECT_TRUE(Click(&window, IDC_KVB_DATA_SOURCE_REPLACE));
            EXPECT_EQ(Entries(window, IDC_KVB_DATA_SOURCES), (std::vector<std::string>{"Stock"}));
            EXPECT_FALSE(vlm::ui::FindControl(&window, IDC_KVB_DATA_SOURCE_REMOVE)->isEnabled());
            EXPECT_FALSE(vlm::ui::FindControl(&window, IDC_KVB_DATA_SOURCE_REPLACE)->isEnabled());
            EXPECT_TRUE(Click(&window, IDCANCEL));
            return;
        }
        if (caption == "Replaced Data Source Configuration") {
            EXPECT_EQ(Entries(window, IDC_KVB_DATA_SOURCE_LIST), (std::vector<std::string>{"Stock"}));
            EXPECT_TRUE(Click(&window, IDOK));
            return;
        }
        Find<QComboBox>(window, IDC_KVB_DATA_SOURCE_CHOICE)->setCurrentIndex(3);
        afterwards = Entries(window, IDC_KVB_DATA_SOURCE_CHOICE);
    });
    EXPECT_EQ(afterwards, (std::vector<std::string>{"Stock", "< Add New Data Source... >",
                                                    "< Data Sources Manager... >"}));
    const std::vector<vlm::MessageBoxRequest> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "That Data Source name is already used. Please try a different name.");
    EXPECT_EQ(shown[1].text, "A Data Source needs a name. Please type one.");
    EXPECT_EQ(shown[2].caption, "Data Source Manager");
    EXPECT_NE(shown[2].text.find("replace Sales with Stock?"), std::string::npos) << shown[2].text;
    ComPtr<IKVBDatasourceSupport> source;
    QueryInterfaceTo(orders.Get(), source);
    vlm::Bstr name;
    source->get_DataSourceName(name.ReleaseAndGetAddressOf());
    EXPECT_EQ(vlm::WideToAnsi(name.View()), "Stock");
}

} // namespace data_source_selection_test
