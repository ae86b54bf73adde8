// CKVBGridPage: the grid of a configuration page with the variable-group mix-in, so that the
// variable button of a variable cell's editor can file the cell's variable into a group. The grid
// page owns that menu (its own cool menu, hooked the first time) and handles its commands 1280 to
// 1792; the page that holds it merges the grid page's pending groups with its own and clears the
// grid page's menu when its window goes.
#pragma once

#include "framework/ui/CoolMenu.h"
#include "framework/ui/GridCtrl.h"
#include "framework/ui/VariablePageImpl.h"

class CKVBGridPage : public CKVBGridCtrl, public CKVBVariablePageImpl {
public:
    CKVBCoolMenu& GetCoolMenu() { return coolMenu_; }
    bool IsMenuHooked() const { return menuHooked_; }
    // Hooks the cool menu to the grid once.
    void HookCoolMenu();

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

private:
    CKVBCoolMenu coolMenu_;
    bool menuHooked_ = false;
};

// The grid of the data sender's dialog: a grid page and nothing more.
using CKVBGridCtrl2 = CKVBGridPage;
