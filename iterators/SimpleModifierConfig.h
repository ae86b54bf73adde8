// CKVBSimpleModifierConfig: the "General" page of the Simple Modifier (dialog 1072): the source and its
// header or variable name, and the eleven "Modifier Actions" boxes, one per rewrite bit of Flags.
//
// Configure fills source, sourceName and flags before the sheet runs and reads them after OK. The
// boxes are independent of each other. When the page's window goes, flags is rebuilt from the boxes
// alone (every other bit becomes 0) and source takes the chosen entry; a stored source without an
// entry (8, 9, above 13) opens with none selected and stays as it was unless the user picks one. For
// "Custom Variable" the name is reduced to a script identifier (KVBVariableIdentifier), as the
// modifier writes it into the rule's script bare.
//
// Enabling: the name field only for "Header Field" and "Custom Variable"; only the latter offers the
// rule's variables, inserted as bare names.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariablePage.h"

#include <string>

inline constexpr int IDD_KVB_SIMPLE_MODIFIER = 1072;
inline constexpr int IDI_KVB_SIMPLE_MODIFIER = 292;
inline constexpr int IDC_KVB_SIMPLEMOD_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_SIMPLEMOD_SOURCE = 217;
inline constexpr int IDC_KVB_SIMPLEMOD_SOURCE_NAME = 795;
inline constexpr int IDC_KVB_SIMPLEMOD_ACTIONS = 794;

class CKVBSimpleModifierConfig final : public CKVBVariablePage {
public:
    // A box of the page and the bit of Flags it stands for, in the order the page shows them.
    struct Action {
        int id;
        LONG bit;
        const char* text;
    };
    static const Action kActions[11];

    CKVBSimpleModifierConfig();

    LONG source = 0;
    std::string sourceName;
    LONG flags = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/SimpleModifier.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void OnSourceChanged();

    int sourceIndex_ = -1;
    BOOL ticked_[11] = {};
    CKVBRichEditCtrl nameEdit_;
};
