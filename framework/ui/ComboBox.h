// CKVBComboBox: a combo box whose text field is a CKVBEdit, so that its context menu lists the
// rule's variables. The edit attaches to the combo's line edit the first time the combo box sees
// an event while it has one (a combo box made editable later gets it then).
#pragma once

#include "framework/ui/Edit.h"
#include "platform/ui/ComboBox.h"

class CKVBComboBox : public vlm::ui::ComboBox {
public:
    CKVBEdit& GetEdit() { return edit_; }

protected:
    bool OnEvent(QEvent* event) override;

private:
    CKVBEdit edit_;
};
