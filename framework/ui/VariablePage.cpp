/*
 * Connects a configuration page to the group menu: it makes the edited field the command delegate,
 * opens the menu at the button and takes the group commands before the page's own routing sees
 * them.
 */
#include "framework/ui/VariablePage.h"

#include "framework/ui/CommandRouting.h"

void CKVBVariablePage::ShowVariableGroupMenu(int editId, int buttonId, const std::string& name) {
    QWidget* button = GetDlgItem(buttonId);
    // Without the edit the previous delegate stays, and the menu is still shown.
    if (QWidget* edit = GetDlgItem(editId)) {
        SetCommandDelegate(vlm::ui::Window::FromWidget(edit));
        edit->setFocus();
    }
    CKVBVariablePageImpl::ShowVariableGroupMenu(name, button, *this);
}

BOOL CKVBVariablePage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id >= KVB_GROUP_COMMAND_FIRST && id <= KVB_GROUP_COMMAND_LAST) {
        if (code == vlm::ui::CN_COMMAND)
            OnGroupCommand(id);
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBVariablePage::OnDestroy() {
    ClearVariableMenu();
    CKVBPropertyPage::OnDestroy();
}
