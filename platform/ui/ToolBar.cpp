/*
 * Builds a QToolBar whose buttons are told apart by the command id stored on each button widget.
 * Create must succeed before LoadToolBar can add buttons. A click goes from the action to the
 * owner's OnCmdMsg, while enabling goes the other way, from id to action through ActionOf.
 */
#include "platform/ui/ToolBar.h"

#include "platform/ui/ControlId.h"

#include <QAction>
#include <QToolBar>

namespace vlm::ui {

bool ToolBar::Create(Window& owner) {
    QWidget* parent = owner.GetWidget();
    if (!parent)
        return false;
    // Only the pointer is kept, so the owner must outlive the clicks.
    owner_ = &owner;
    auto* bar = new QToolBar(parent);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setStyleSheet("QToolBar { border: 0px; background: transparent; spacing: 0px; padding: 0px; }");
    bar->setContentsMargins(0, 0, 0, 0);
    Attach(bar);
    bar->show();
    return true;
}

QToolBar* ToolBar::Bar() const {
    return qobject_cast<QToolBar*>(GetWidget());
}

bool ToolBar::LoadToolBar(const ToolbarResource& resource) {
    QToolBar* bar = Bar();
    if (!bar)
        return false;
    bar->setIconSize(resource.imageSize);
    // Buttons are appended, so loading a second resource adds to the first.
    for (const ToolbarResource::Button& button : resource.buttons) {
        QAction* action = bar->addAction(button.image, QString());
        const UINT id = button.id;
        QObject::connect(action, &QAction::triggered, ConnectionContext(), [this, id] {
            if (owner_)
                owner_->OnCmdMsg(id, CN_COMMAND, nullptr);
        });
        // The id sits on the widget Qt made for the action; GetButton and ActionOf both search by
        // it.
        SetControlId(bar->widgetForAction(action), static_cast<int>(id));
        commands_.push_back(id);
    }
    bar->adjustSize();
    return true;
}

QWidget* ToolBar::GetButton(UINT id) const {
    return FindControl(GetWidget(), static_cast<int>(id));
}

QAction* ToolBar::ActionOf(UINT id) const {
    QToolBar* bar = Bar();
    if (!bar)
        return nullptr;
    for (QAction* action : bar->actions())
        if (ControlId(bar->widgetForAction(action)) == static_cast<int>(id))
            return action;
    return nullptr;
}

bool ToolBar::EnableButton(UINT id, bool enable) {
    QAction* action = ActionOf(id);
    if (!action)
        return false;
    // The state is set on the action, from which Qt updates the button.
    action->setEnabled(enable);
    return true;
}

bool ToolBar::IsButtonEnabled(UINT id) const {
    const QAction* action = ActionOf(id);
    return action && action->isEnabled();
}

} // namespace vlm::ui
