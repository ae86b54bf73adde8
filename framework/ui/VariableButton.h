// CKVBVariableButton: the "Setup Variable Group" button beside a variable-name field. Right after it
// subclasses its button it posts itself a message; handling it, the button takes its icon and its
// tooltip.
#pragma once

#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

class CKVBVariableButton : public vlm::ui::Window {
public:
    bool IsToolTipReady() const { return toolTipReady_; }

protected:
    void PreSubclassWindow() override;

private:
    void SetupButton();

    vlm::ui::ToolTipCtrl toolTip_;
    bool toolTipReady_ = false;
};
