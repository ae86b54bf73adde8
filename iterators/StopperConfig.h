// CKVBStopperConfig: the "General" page of the Stopper (dialog 1119): the status the rule is exited
// with, "Do not Change a Status", "Succeeded" or "Failed", bound to the custom property "Result" (0, 1,
// 2). A stored value outside the list shows no selection and is kept unless the user picks an entry.
#pragma once

#include "framework/ui/PropertyPage.h"

#include <array>

inline constexpr int IDD_KVB_STOPPER = 1119;
inline constexpr int IDC_KVB_STOPPER_LABEL = 1127;
inline constexpr int IDC_KVB_STOPPER_RESULT = 1128;
inline constexpr int IDI_KVB_STOPPER = 253;

class CKVBStopperConfig final : public CKVBPropertyPage {
public:
    CKVBStopperConfig() : CKVBPropertyPage("General") {}

    LONG result = 0;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/Stopper.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 2> map_{};
};
