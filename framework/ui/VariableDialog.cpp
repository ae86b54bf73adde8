/*
 * Passes a dialog's commands first to the delegate, then to the group menu's id range, then to the
 * base dialog. The menu's data is freed when the window is destroyed.
 */
#include "framework/ui/VariableDialog.h"

#include "framework/ui/CommandRouting.h"

CKVBVariableDialog::CKVBVariableDialog(std::string caption, IUnknown* context)
    : Dialog(std::move(caption)), context_(context) {}

CKVBVariableDialog::~CKVBVariableDialog() {
    // While this destructor runs, virtual calls still reach this class's OnDestroy, which clears
    // the menu data; from the base destructor they would not.
    DestroyWindow();
}

BOOL CKVBVariableDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (KVBRouteToDelegate(delegate_, id, code, state))
        return TRUE;
    if (id >= KVB_GROUP_COMMAND_FIRST && id <= KVB_GROUP_COMMAND_LAST) {
        if (code == vlm::ui::CN_COMMAND)
            OnGroupCommand(id);
        // Update requests for the group ids end here too, without reaching the base dialog.
        return TRUE;
    }
    return Dialog::OnCmdMsg(id, code, state);
}

BOOL CKVBVariableDialog::OnInitDialog() {
    if (!menuHooked_) {
        vlm::ui::UseFlatLook();
        coolMenu_.HookWindow(*this);
        menuHooked_ = true;
    }
    return Dialog::OnInitDialog();
}

void CKVBVariableDialog::OnDestroy() {
    ClearVariableMenu();
    Dialog::OnDestroy();
}
