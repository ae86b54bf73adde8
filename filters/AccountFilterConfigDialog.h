// CKVBAccountFilterConfigDialog: the "General" page of the account filter (dialog 248): a list of
// the host's mail accounts to choose the filter's account from.
//
// The list holds the account names of the host's system object in its order, then the host's extra
// account name (its value of kind 2) when it gives one; without a system object it stays empty. The
// entry preselected is the last that equals the account text exactly (case counts), else the first.
// When the window goes the account text becomes the selected entry, or empty without a selection.
#pragma once

#include "framework/ui/PropertyPage.h"
#include "platform/ui/ComboBox.h"

#include <string>

inline constexpr int IDD_KVB_ACCOUNT_FILTER = 248;
inline constexpr int IDC_KVB_ACCOUNT_FILTER_LABEL = 298;
inline constexpr int IDC_KVB_ACCOUNT_FILTER_LIST = 273;

class CKVBAccountFilterConfigDialog final : public CKVBPropertyPage {
public:
    CKVBAccountFilterConfigDialog();

    std::string account;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/AccountFilter.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    void FillList();

    vlm::ui::ComboBox list_;
};
