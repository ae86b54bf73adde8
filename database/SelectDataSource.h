// CKVBSelectDataSource: the "Data Source:" list (control 1220) of a database page and what it opens.
// It lists the rule set's data sources, then "< Add New Data Source... >" and "< Data Sources
// Manager... >", and keeps the page's connection string and the selected name in step with the
// choice. A data source added here lives in the page until the component's Configure hands it to the
// rule set on OK (Store); the manager changes the rule set at once. The page shows connection strings with
// the installation path in place of "<%VLMROOT%>" (RootPathText.h).
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"
#include "platform/ui/Dialog.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int IDC_KVB_DATA_SOURCE_CHOICE = 1220;

struct IKVBDatasourceSupport;

class CKVBSelectDataSource {
public:
    CKVBSelectDataSource(vlm::ui::Dialog& page, std::string& connection)
        : page_(page), connection_(connection) {}

    // The rule whose rule set lists the data sources.
    ComPtr<IKVBRule> rule;
    std::string selectedName;
    // Runs after every handled change of the list, once the page's connection string follows it.
    std::function<void()> afterSelChange;

    // Fills the list and follows its changes; the page calls it once its controls exist.
    void Attach();
    void Fill();
    void OnSelChange();
    // Lets the user edit text through the data-link object; whether text changed. Failures show the
    // "OLEDB Error" box.
    bool EditProperties(std::string& text);
    void ShowOLEDBError();
    // After OK: the chosen name and the page's connection string (stored form) go to the rule set,
    // which adds or changes the data source for all its components; without a rule set, to component.
    void Store(IKVBDatasourceSupport* component) const;

private:
    ComPtr<IKVBRuleArray> Rules() const;
    void Select(int index);
    void AddNew();

    vlm::ui::Dialog& page_;
    std::string& connection_;
    std::vector<std::string> strings_;
    std::vector<std::string> names_;
    int selected_ = 0;
    int previous_ = 0;
    bool quiet_ = false;
    std::unique_ptr<QObject> connections_;
};
