// CKVBSourceModifierConfig: the "General" page of the Message Parts Modifier (dialog 1071): the
// action, the content type of the part to find and to build, the new part's body, its transfer
// encoding and code page, and "Allow 8-bit Characters in Headers".
//
// Configure fills the public members before the sheet runs and reads them after OK; the code-page list
// selects the one proposed for the stored codePage (CodePageChoice.h). When the page's window goes,
// flags is rebuilt from the action, the 8-bit box (0x10) and the encoding (bits 12-15) alone; an action
// or an encoding the lists do not hold, shown with nothing selected, stays unless the user picks one.
// codePage becomes the chosen item's; with nothing selected (a code page the list does not hold) it
// stays as stored.
//
// Enabling, after every change of the action: the body, the encoding, the code page and the 8-bit box
// only for the actions that build a part (0, 1, 4 and 5).
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"
#include "platform/ui/ComboBox.h"

#include <string>

inline constexpr int IDD_KVB_SOURCE_MODIFIER = 1071;
inline constexpr int IDC_KVB_PARTS_ACTION_LABEL = 770;
inline constexpr int IDC_KVB_PARTS_ACTION = 771;
inline constexpr int IDC_KVB_PARTS_TYPE_LABEL = 772;
inline constexpr int IDC_KVB_PARTS_TYPE = 773;
inline constexpr int IDC_KVB_PARTS_BODY_LABEL = 774;
inline constexpr int IDC_KVB_PARTS_BODY = 775;
inline constexpr int IDC_KVB_PARTS_ENCODING_LABEL = 776;
inline constexpr int IDC_KVB_PARTS_ENCODING = 777;
inline constexpr int IDC_KVB_PARTS_CODE_PAGE_LABEL = 778;
inline constexpr int IDC_KVB_PARTS_CODE_PAGE = 779;
inline constexpr int IDC_KVB_PARTS_EIGHT_BIT = 780;

inline constexpr int IDI_KVB_SOURCE_MODIFIER = 291;

class CKVBSourceModifierConfig : public CKVBVariablePage {
public:
    static constexpr LONG kActionMask = 0xF;
    static constexpr LONG kEightBitHeaders = 0x10;
    static constexpr int kEncodingShift = 12;
    static constexpr LONG kEncodingMask = 0xF;

    CKVBSourceModifierConfig();

    LONG flags = 0;
    std::string mimeType;
    std::string body;
    LONG codePage = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/SourceModifier.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void UpdateControls();

    int actionIndex_ = -1;
    int encodingIndex_ = -1;
    BOOL eightBit_ = FALSE;
    vlm::ui::ComboBox codePages_;
    CKVBSingleLineRichEdit typeEdit_;
    CKVBRichEditCtrl bodyEdit_;
};
