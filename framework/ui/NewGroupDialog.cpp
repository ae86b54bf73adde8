/*
 * Builds a form with one name field and OK and Cancel buttons, and exchanges the field's text with
 * groupName through the control id that CreateControls gives it.
 */
#include "framework/ui/NewGroupDialog.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CKVBNewGroupDialog::CKVBNewGroupDialog() : Dialog("New Group Configuration") {}

void CKVBNewGroupDialog::CreateControls(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(window);
    // DoDataExchange finds the field by this id alone, so both places must use the same constant.
    vlm::ui::SetControlId(name, IDC_KVB_NEW_GROUP_NAME);
    name->setMinimumWidth(220);
    form->addRow(new QLabel("Group Name:", window), name);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", window);
    vlm::ui::SetControlId(ok, IDOK);
    // Makes Enter in the name field act as OK.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", window);
    vlm::ui::SetControlId(cancel, IDCANCEL);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void CKVBNewGroupDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_NEW_GROUP_NAME, groupName);
}
