// CKVBSizeFilterConfigDialog: the "General" page of the size filter (dialog 207): "Larger than:" and
// "Smaller than:" switches, each with its bound in KB in a digits-only edit and an up-down control
// that steps it within 0 to 32767 (a larger number can still be typed). An edit and its up-down are
// enabled only while their switch is ticked. A bound that is no whole number is refused with the
// integer prompt when the page is left.
#pragma once

#include "framework/ui/PropertyPage.h"
#include "platform/ui/SpinButtonCtrl.h"

inline constexpr int IDD_KVB_SIZE_FILTER = 207;
inline constexpr int IDC_KVB_SIZE_LARGER_SWITCH = 309;
inline constexpr int IDC_KVB_SIZE_LARGER = 1011;
inline constexpr int IDC_KVB_SIZE_LARGER_SPIN = 1010;
inline constexpr int IDC_KVB_SIZE_SMALLER_SWITCH = 310;
inline constexpr int IDC_KVB_SIZE_SMALLER = 1014;
inline constexpr int IDC_KVB_SIZE_SMALLER_SPIN = 1015;

class CKVBSizeFilterConfigDialog final : public CKVBPropertyPage {
public:
    // The up-down controls' highest step.
    static constexpr int kSpinMaximum = 32767;

    CKVBSizeFilterConfigDialog();

    LONG larger = 0;
    BOOL isLarger = FALSE;
    LONG smaller = 0;
    BOOL isSmaller = FALSE;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/SizeFilter.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void EnableBounds();

    vlm::ui::SpinButtonCtrl largerSpin_;
    vlm::ui::SpinButtonCtrl smallerSpin_;
};
