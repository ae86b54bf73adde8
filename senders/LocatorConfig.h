// The one page of a locator driver (CKVBLocatorConfigPage, a variable page): the input variable's
// field, then the output variables' fields under the frame "Result Variables", each field a variable
// name edit with its "Group" button; the "Timeouts" slider (DriverTimeout.h) with its text; a link to
// the program's home page. The page's property map binds every field to its setting (text) and the
// slider to "Timeout" (long); opening the page stores the slider's limit, so a limit never set
// becomes 30000 once the page has been shown.
#pragma once

#include "framework/layers/PagePropertyMap.h"
#include "framework/layers/VariableSupport.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"
#include "platform/ui/SliderCtrl.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct KVBLocatorPageField {
    const char* setting;
    const char* label;
    int editId;
    int buttonId;
};

struct KVBLocatorPageLayout {
    int dialogId;
    const char* helpPage; // "html/ExternalFNX.htm"
    int iconId;
    // The input variable's field first, then the outputs in reading order.
    std::vector<KVBLocatorPageField> fields;
    int sliderId;
    int sliderTextId;
    const char* homePage;
};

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

// The sheet titled title with the page over descriptor: after OK each field's variable group follows
// its new name (RenameVariableGroup) and the page's settings are stored; *flags 1 after OK, else 0.
HRESULT KVBConfigureLocator(const KVBLocatorPageLayout& layout, const char* title, IKVBComponent* descriptor,
                            IKVBVariableSupport& variables, IUnknown* context, LONG* flags);
