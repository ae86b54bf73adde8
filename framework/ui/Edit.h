// CKVBEdit: a line edit (alone, in a combo box or in a grid) whose context menu lists the rule's
// variables before the edit commands; it tracks the menu itself, with its own cool menu, and
// handles the commands.
#pragma once

#include "framework/ui/CoolMenu.h"
#include "framework/ui/VariableEditImpl.h"

class CKVBEdit : public vlm::ui::Edit, public CKVBVariableEditImpl {
public:
    void InsertText(std::string_view text) override { ReplaceSel(text); }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    // The context menu at a screen point, as a right click opens it.
    void ShowContextMenu(QPoint screenPoint);

protected:
    void PreSubclassWindow() override;

private:
    CKVBCoolMenu coolMenu_;
    bool menuHooked_ = false;
};
