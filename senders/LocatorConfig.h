// The one page of a locator driver (CKVBLocatorConfigPage, a variable page): the input variable's
// field, then the output variables' fields under the frame "Result Variables", each field a variable
// name edit with its "Group" button; the "Timeouts" slider (DriverTimeout.h) with its text; a link to
// the program's home page. The page's property map binds every field to its setting (text) and the
// slider to "Timeout" (long); opening the page stores the slider's limit, so a limit never set
// becomes 30000 once the page has been shown.
#pragma once

#include "framework/layers/PagePropertyMap.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"
#include "platform/ui/SliderCtrl.h"
#include "senders/LocatorPageLayout.h"

#include <memory>
#include <string>
#include <vector>

class CKVBLocatorConfigPage final : public CKVBVariablePage {
public:
    explicit CKVBLocatorConfigPage(const KVBLocatorPageLayout& layout);

    // The fields' names in the layout's order, and the limit in milliseconds.
    std::vector<std::string> names;
    LONG timeout = 0;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return layout_.helpPage; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void ShowTimeout();

    const KVBLocatorPageLayout& layout_;
    std::vector<KVBPropertyMapEntry> map_;
    std::vector<DWORD> helpIds_;
    std::vector<std::unique_ptr<CKVBVariableEdit>> edits_;
    std::vector<std::unique_ptr<CKVBVariableButton>> buttons_;
    vlm::ui::SliderCtrl slider_;
    int position_ = 1;
};
