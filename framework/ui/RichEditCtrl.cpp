/*
 * Gives a rich text edit a context menu with variable commands and plain-text pasting. A right
 * click goes through the connection made in PreSubclassWindow to ShowContextMenu, and the chosen
 * command comes back through OnCmdMsg, by way of the enclosing page if there is one. The derived
 * edit also cuts its text down to a variable name on losing the focus.
 */
#include "framework/ui/RichEditCtrl.h"

#include "framework/ui/CommandRouting.h"
#include "framework/ui/PropertyPage.h"
#include "framework/ui/Resources.h"
#include "framework/ui/VariableEdit.h"
#include "platform/ui/Text.h"

#include <QKeyEvent>
#include <QTextEdit>

BOOL CKVBRichEditCtrl::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id >= KVB_VARIABLE_COMMAND_FIRST && id <= KVB_VARIABLE_COMMAND_LAST) {
        // Other codes for these ids are claimed too, but insert nothing.
        if (code == vlm::ui::CN_COMMAND)
            OnVariableCommand(id);
        return TRUE;
    }
    return KVBEditCommand(*this, id, code, state);
}

void CKVBRichEditCtrl::ShowContextMenu(QPoint screenPoint) {
    vlm::ui::PopupMenu menu;
    BuildContextMenu(menu, ContextOf(*this), true);
    CKVBPropertyPage* page = nullptr;
    // Stops at the nearest enclosing page; page stays null when no ancestor is one.
    for (vlm::ui::Window* parent = GetParentWindow(); parent && !page; parent = parent->GetParentWindow())
        page = dynamic_cast<CKVBPropertyPage*>(parent);
    if (!page) {
        vlm::ui::UpdateMenuItems(menu, *this);
        vlm::ui::TrackPopupMenu(menu, vlm::ui::TPM_RIGHTBUTTON, screenPoint, this, GetWidget());
        return;
    }
    // The delegate is set before the menu items are updated, because the page passes their state
    // queries on to it.
    page->SetCommandDelegate(this);
    page->GetCoolMenu().LoadToolbar(KVBEditToolbar());
    vlm::ui::UpdateMenuItems(menu, *page);
    page->GetCoolMenu().TrackPopup(menu, vlm::ui::TPM_RIGHTBUTTON, screenPoint, page, page->GetWidget());
}

void CKVBRichEditCtrl::PreSubclassWindow() {
    auto* edit = static_cast<QTextEdit*>(GetWidget());
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QWidget::customContextMenuRequested, ConnectionContext(), [this](QPoint at) {
        auto* control = static_cast<QTextEdit*>(GetWidget());
        // For a scroll area such as QTextEdit, Qt gives this position in viewport coordinates, so
        // the viewport does the mapping.
        ShowContextMenu(control->viewport()->mapToGlobal(at));
    });
}

bool CKVBRichEditCtrl::OnEvent(QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        PastePlainText();
        return true;
    }
    return false;
}

bool CKVBVariableRichEdit::OnEvent(QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        if (auto* edit = qobject_cast<QTextEdit*>(GetWidget())) {
            const std::string text = vlm::ui::FromQString(edit->toPlainText());
            const std::string name = KVBVariableIdentifier(text);
            // Written only on a change, since setPlainText also resets the cursor and clears the
            // undo history.
            if (name != text)
                edit->setPlainText(vlm::ui::ToQString(name));
        }
    return CKVBRichEditCtrl::OnEvent(event);
}
