/*
 * Gives a button its icon and tooltip in a call queued at subclassing, so that the setup runs from
 * the event loop and not inside the subclassing call.
 */
#include "framework/ui/VariableButton.h"

#include "framework/ui/Resources.h"

#include <QAbstractButton>
#include <QMetaObject>

void CKVBVariableButton::PreSubclassWindow() {
    QMetaObject::invokeMethod(
        ConnectionContext(), [this] { SetupButton(); }, Qt::QueuedConnection);
}

void CKVBVariableButton::SetupButton() {
    auto* button = qobject_cast<QAbstractButton*>(GetWidget());
    if (!button)
        return;
    button->setIcon(KVBVariableButtonIcon());
    toolTip_.AddTool(button, "Setup Variable Group");
    toolTip_.Activate(true);
    toolTipReady_ = true;
}
