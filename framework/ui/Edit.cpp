/*
 * Handles variable commands and opens the context menu of a line edit. Qt's custom-menu signal
 * leads to ShowContextMenu, whose menu sends its choices back to OnCmdMsg; there ids 3328 to 4352
 * go to the variable mix-in and the rest to the shared edit commands.
 */
#include "framework/ui/Edit.h"

#include "framework/ui/CommandRouting.h"
#include "framework/ui/Resources.h"

BOOL CKVBEdit::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id >= KVB_VARIABLE_COMMAND_FIRST && id <= KVB_VARIABLE_COMMAND_LAST) {
        // Other codes are claimed as well, without running the command.
        if (code == vlm::ui::CN_COMMAND)
            OnVariableCommand(id);
        return TRUE;
    }
    return KVBEditCommand(*this, id, code, state);
}

void CKVBEdit::ShowContextMenu(QPoint screenPoint) {
    vlm::ui::PopupMenu menu;
    BuildContextMenu(menu, ContextOf(*this), false);
    if (!menuHooked_) {
        vlm::ui::UseFlatLook();
        coolMenu_.HookWindow(*this);
        coolMenu_.LoadToolbar(KVBEditToolbar());
        menuHooked_ = true;
    }
    vlm::ui::UpdateMenuItems(menu, *this);
    coolMenu_.TrackPopup(menu, vlm::ui::TPM_RIGHTBUTTON, screenPoint, this, GetWidget());
}

void CKVBEdit::PreSubclassWindow() {
    QWidget* edit = GetWidget();
    // Without the custom policy Qt would open the line edit's own menu and not emit the signal.
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QWidget::customContextMenuRequested, ConnectionContext(),
                     [this](QPoint at) { ShowContextMenu(GetWidget()->mapToGlobal(at)); });
}
