// The dialogs behind the data-source list of the database pages: "New Data Source Configuration"
// (dialog 328: a name and the data source whose properties it copies), "Edit Data Sources" (dialog 329:
// remove, rename and replace the rule set's data sources, at once) and "Replaced Data Source
// Configuration" (dialog 330: the data source that takes over the selected one's users).
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"
#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

inline constexpr int IDD_KVB_NEW_DATA_SOURCE = 328;
inline constexpr int IDD_KVB_DATA_SOURCES_MANAGER = 329;
inline constexpr int IDD_KVB_REPLACE_DATA_SOURCE = 330;
inline constexpr int IDC_KVB_DATA_SOURCE_NEW_NAME = 228;
inline constexpr int IDC_KVB_DATA_SOURCE_LIST = 1220;
inline constexpr int IDC_KVB_DATA_SOURCES = 1224;
inline constexpr int IDC_KVB_DATA_SOURCE_REMOVE = 1225;
inline constexpr int IDC_KVB_DATA_SOURCE_RENAME = 1226;
inline constexpr int IDC_KVB_DATA_SOURCE_REPLACE = 1228;
inline constexpr int IDC_KVB_DATA_SOURCE_HELP = 9;

// The rule set's data-source names, in its order.
std::vector<std::string> KVBDataSourceNames(IKVBRuleArray* rules);

class CKVBNewDatasource final : public vlm::ui::Dialog {
public:
    explicit CKVBNewDatasource(std::vector<std::string> names)
        : vlm::ui::Dialog("New Data Source Configuration"), names_(std::move(names)) {}

    // The index chosen under "Copy Properties from".
    int copyFrom = 0;
    std::string name;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::vector<std::string> names_;
};

class CKVBDatasourcesManager final : public vlm::ui::Dialog {
public:
    CKVBDatasourcesManager(std::vector<std::string> names, IKVBRuleArray* rules)
        : vlm::ui::Dialog("Edit Data Sources"), names_(std::move(names)), rules_(rules) {}

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;

private:
    void UpdateButtons();
    void Remove(bool ask);
    void Replace();
    // The end of a label edit: the old text back, or the rule set told of the new one.
    void RenameEdited(int row, const std::string& text);

    std::vector<std::string> names_;
    ComPtr<IKVBRuleArray> rules_;
    bool editing_ = false;
};

class CKVBDatasourceReplaceDialog final : public vlm::ui::Dialog {
public:
    CKVBDatasourceReplaceDialog(std::string replaced, IKVBRuleArray* rules)
        : vlm::ui::Dialog("Replaced Data Source Configuration"), replaced_(std::move(replaced)),
          rules_(rules) {}

    std::string chosen;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::string replaced_;
    ComPtr<IKVBRuleArray> rules_;
};
