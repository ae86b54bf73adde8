// CKVBPropertySheet: the configuration sheet every component's Configure runs. It has no Apply button
// and a Help button; OK is enabled only when bit 0 of the flags word given at construction is set.
// It holds references on the descriptor and the context (the rule that holds the component; the
// variable menus read it), either may be null.
//
// AddPage loads a CKVBPropertyPage from the descriptor; ApplyPages saves every such page back.
// A resizable sheet restores its size from, and stores it in, "Width" and "Height" (REG_DWORD) under
// HKEY_CURRENT_USER\Software\Orvane\Velmora\<InternalScriptName>Dialog; a stored 0 or a missing
// value leaves the natural size. The size kept is the window's without its frame: the window system
// tells the frame only once the window is shown, so a frame size stored and then restored as the
// inner size would grow the sheet by its frame at every opening.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"

#include <functional>
#include <string>

class CKVBPropertySheet : public vlm::ui::PropertySheet {
public:
    CKVBPropertySheet(std::string caption, LONG flags, IKVBComponent* descriptor, IUnknown* context,
                      vlm::ui::Window* parent = nullptr, UINT firstPage = 0);
    ~CKVBPropertySheet() override;

    void SetResizable(BOOL resizable) { resizable_ = resizable != FALSE; }
    bool IsResizable() const { return resizable_; }
    bool IsEditable() const { return editable_; }
    IKVBComponent* GetDescriptor() const { return descriptor_.Get(); }
    IUnknown* GetContext() const { return context_.Get(); }

    // Loads a CKVBPropertyPage from the descriptor (when there is one), then adds it.
    void AddPage(vlm::ui::PropertyPage* page);
    // Saves every CKVBPropertyPage to the descriptor (when there is one), in page order.
    void ApplyPages();

    // The registry key of the sheet's size: "Software\Orvane\Velmora\" + the descriptor's
    // InternalScriptName (ANSI) + "Dialog"; empty without a descriptor.
    std::string SizeKey() const;

    // OK does nothing while the sheet is not editable, whoever sends it.
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    bool editable_;
    bool resizable_ = false;
    ComPtr<IKVBComponent> descriptor_;
    ComPtr<IUnknown> context_;
};

// What Configure does with a built sheet: runs it; on OK applies the pages. *flags (when given)
// becomes 1 after OK and 0 otherwise. S_OK either way.
HRESULT KVBRunConfigurationSheet(CKVBPropertySheet& sheet, LONG* flags);
// The same, and on OK apply saves what no page saves itself, before the pages save theirs (so it
// still reads the settings as they were).
HRESULT KVBRunConfigurationSheet(CKVBPropertySheet& sheet, LONG* flags, const std::function<void()>& apply);

// Where a sheet's flags word departs from the common one.
struct KVBSheetFlags {
    bool applyOnlyOnExactlyOne = false; // OK applies only when the flags word was exactly 1 on entry
    LONG notApplied = 0;                // the word after Cancel or an OK that did not apply
};
// The same, with the flags word as given.
HRESULT KVBRunConfigurationSheet(CKVBPropertySheet& sheet, LONG* flags, const std::function<void()>& apply,
                                 KVBSheetFlags rule);

// The sheet that holds page, or null.
CKVBPropertySheet* KVBSheetOf(const vlm::ui::PropertyPage& page);
