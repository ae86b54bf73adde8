/*
 * Hooks the grid's cool menu once and takes group commands 1280 to 1792 before the grid's own
 * handling, claiming them for every code but acting only on CN_COMMAND.
 */
#include "framework/ui/GridPage.h"

#include "framework/ui/CommandRouting.h"

void CKVBGridPage::HookCoolMenu() {
    if (menuHooked_)
        return;
    vlm::ui::UseFlatLook();
    coolMenu_.HookWindow(*this);
    menuHooked_ = true;
}

BOOL CKVBGridPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id >= KVB_GROUP_COMMAND_FIRST && id <= KVB_GROUP_COMMAND_LAST) {
        if (code == vlm::ui::CN_COMMAND)
            OnGroupCommand(id);
        return TRUE;
    }
    return CKVBGridCtrl::OnCmdMsg(id, code, state);
}
