// CKVBVariableDialog: a dialog with the variable group menu (CKVBVariablePageImpl) over a rule
// context of its own, which it holds a reference on. Commands route as on a configuration page: the
// command delegate first for ids below 1280 and from 3328 on.
#pragma once

#include "framework/ui/CoolMenu.h"
#include "framework/ui/VariablePageImpl.h"
#include "platform/com/Unknown.h"
#include "platform/ui/Dialog.h"

class CKVBVariableDialog : public vlm::ui::Dialog, public CKVBVariablePageImpl {
public:
    CKVBVariableDialog(std::string caption, IUnknown* context);
    ~CKVBVariableDialog() override;

    IUnknown* GetContext() const { return context_.Get(); }
    CKVBCoolMenu& GetCoolMenu() { return coolMenu_; }
    void SetCommandDelegate(vlm::ui::Window* delegate) { delegate_ = delegate; }
    vlm::ui::Window* GetCommandDelegate() const { return delegate_; }

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    CKVBCoolMenu coolMenu_;
    bool menuHooked_ = false;
    vlm::ui::Window* delegate_ = nullptr;
    ComPtr<IUnknown> context_;
};
