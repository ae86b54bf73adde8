// CKVBVariablePage: a configuration page with the variable group menu (CKVBVariablePageImpl).
#pragma once

#include "framework/ui/PropertyPage.h"
#include "framework/ui/VariablePageImpl.h"

class CKVBVariablePage : public CKVBPropertyPage, public CKVBVariablePageImpl {
public:
    using CKVBPropertyPage::CKVBPropertyPage;

    // The group menu of the variable named name, under the button buttonId; the edit editId becomes
    // the page's command delegate and takes the focus.
    void ShowVariableGroupMenu(int editId, int buttonId, const std::string& name);
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void OnDestroy() override;
};
