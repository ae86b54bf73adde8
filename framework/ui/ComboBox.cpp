/*
 * Attaches the variable-aware edit lazily, before the base class sees the event that triggers it.
 */
#include "framework/ui/ComboBox.h"

#include <QComboBox>
#include <QLineEdit>

bool CKVBComboBox::OnEvent(QEvent* event) {
    if (!edit_.GetWidget())
        if (QLineEdit* line = Control() ? Control()->lineEdit() : nullptr)
            edit_.SubclassWidget(line);
    return ComboBox::OnEvent(event);
}
