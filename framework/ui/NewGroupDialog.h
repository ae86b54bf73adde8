// CKVBNewGroupDialog: "New Group Configuration", asking for the name of a new variable group. The
// name is taken as entered: a name with "|" makes nested groups.
#pragma once

#include "platform/ui/Dialog.h"

#include <string>

class CKVBNewGroupDialog : public vlm::ui::Dialog {
public:
    CKVBNewGroupDialog();

    std::string groupName;

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
};
