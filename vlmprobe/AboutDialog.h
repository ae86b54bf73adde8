// CAboutDlg: "About Velmora MFC Example" (dialog 100), opened from the main dialog's system menu: the
// program's icon, "Velmora MFC Example", "Version 1.0" and OK.
#pragma once

#include "platform/ui/Dialog.h"

class CAboutDlg : public vlm::ui::Dialog {
public:
    static constexpr int IDD = 100;

    CAboutDlg();

protected:
    void CreateControls(QWidget* window) override;
};
