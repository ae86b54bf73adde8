// CKVBRegexpIteratorAdvancedConfigDialog: the "Advanced" page of the Regular Expression Iterator
// (dialog 1044): the "Expression Flags" boxes over the descriptor's Flags, one per match or syntax
// bit. "Dot not Match Newline" is ticked while bit 0x10 is clear, as the dot matches a line break only
// with that bit.
//
// Configure fills flags before the sheet runs and reads it after OK. When the page's window goes,
// flags keeps every bit the page does not show (mask 0xFCFFFF00: the mode bits RegMatch and RegSearch
// among them) and takes the others from the boxes. A page never shown leaves flags as it was.
#pragma once

#include "framework/ui/PropertyPage.h"

inline constexpr int IDD_KVB_REGEXP_ITERATOR_ADVANCED = 1044;
inline constexpr int IDC_KVB_RXITER_FLAGS_GROUP = 212;
inline constexpr int IDC_KVB_RXITER_DOT_NOT_NEWLINE = 208;

class CKVBRegexpIteratorAdvancedConfigDialog final : public CKVBPropertyPage {
public:
    // A box, the bit it stands for and whether a tick means the bit is clear.
    struct FlagBox {
        int id;
        LONG bit;
        bool inverted;
        const char* text;
    };
    static const FlagBox kBoxes[10];
    static constexpr LONG kKeptBits = static_cast<LONG>(0xFCFFFF00);

    CKVBRegexpIteratorAdvancedConfigDialog();

    LONG flags = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/RegexpIterator.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    BOOL ticked_[10] = {};
};
