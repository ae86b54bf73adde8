// CKVBChoicePage: the "General" page of a component whose one setting is a code chosen from a
// drop-down list by position and kept in the low four bits of its Flags (the result condition's
// criterion, the filter group's operation): the component's icon, a label and the list.
//
// The page selects the entry whose index is value & 0xF (nothing for an index past the list) and,
// when its window goes, replaces value by the selected index & 0xF: no selection gives 15, and every
// other bit of Flags is dropped.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/ui/PropertyPage.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

struct KVBChoicePageLayout {
    int dialogId; // the dialog whose id the help ids carry
    int iconId;
    int labelId;
    const char* label;
    int listId;
    std::initializer_list<const char*> entries;
    const char* helpPage; // "html/<Component>.htm"
};

class CKVBChoicePage : public CKVBPropertyPage {
public:
    explicit CKVBChoicePage(const KVBChoicePageLayout& layout);

    LONG value = 0;

    const DWORD* GetHelpIdMap() override { return helpIds_.data(); }
    const char* GetHelpPage() override { return helpPage_; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    const int iconId_;
    const int labelId_;
    const std::string label_;
    const int listId_;
    const std::vector<std::string> entries_;
    const char* const helpPage_;
    // {label, its help id, list, its help id, 0, 0}
    const std::array<DWORD, 6> helpIds_;
    int index_ = -1;
};

// Configure of such a component: without a descriptor nothing happens (*flags stays). Otherwise a
// fixed-size sheet with caption (OK enabled by bit 0 of *flags), holding neither descriptor nor
// context, shows page with the descriptor's Flags; after OK Flags becomes the page's value and
// *flags 1, otherwise *flags becomes 0 and nothing changes. S_OK either way.
HRESULT KVBConfigureChoice(const char* caption, IKVBComponent* descriptor, LONG* flags, CKVBChoicePage& page);
