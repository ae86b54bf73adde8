// CKVBLogViewerDialog: the "Debug Message" dialog (template 179) in which the Debug Message Helper's
// note is read and edited: a rich edit (1031) in a fixed-width font filling the window beside OK and
// Cancel, without a text limit. The dialog opens over the desktop's work area less an eighth of its
// width at each side and a sixth of its height at the top and the bottom.
#pragma once

#include "platform/ui/Dialog.h"

#include <string>

inline constexpr int IDD_KVB_LOG_VIEWER = 179;
inline constexpr int IDC_KVB_LOG_TEXT = 1031;

class CKVBLogViewerDialog : public vlm::ui::Dialog {
public:
    CKVBLogViewerDialog();

    std::string text;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    bool OnEvent(QEvent* event) override;

private:
    void Layout();
};
