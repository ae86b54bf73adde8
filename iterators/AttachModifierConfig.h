// CKVBAttachModifierConfig: the "General" page of the Attachments Modifier (dialog 1070): the action,
// the mask of "Delete Custom Attachments", the files of "Add File Attachment" (one grid row per line,
// each with a " ... " button that chooses a file), and the text, name, transfer encoding and code page
// of "Add Text Attachment", with "Allow 8-bit Characters in Headers".
//
// Configure fills the public members before the sheet runs and reads them after OK; the code-page list
// selects the one proposed for the stored codePage (CodePageChoice.h). When the page's window goes,
// flags is rebuilt from the action, the encoding (bits 16-19), "Attachment Name:" (0x10) and the 8-bit
// box (0x20) alone; an action or an encoding the lists do not hold, shown with nothing selected, stays
// unless the user picks one. codePage becomes the chosen item's; with nothing selected (a code page the
// list does not hold) it stays as stored. The grid's rows are joined into fileList (blanks around a
// row cut, empty rows dropped).
//
// Enabling, after every change of the action or of "Attachment Name:": the mask for action 1; the grid
// for action 2; the text, "Attachment Name:", the encoding and the code page for action 3, the name
// only while its box is ticked; the 8-bit box for actions 2 and 3.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "platform/ui/ComboBox.h"

#include <string>

inline constexpr int IDD_KVB_ATTACH_MODIFIER = 1070;
inline constexpr int IDC_KVB_ATTACH_TEXT = 211;
inline constexpr int IDC_KVB_ATTACH_ACTION_LABEL = 756;
inline constexpr int IDC_KVB_ATTACH_ACTION = 757;
inline constexpr int IDC_KVB_ATTACH_USE_NAME = 759;
inline constexpr int IDC_KVB_ATTACH_NAME = 760;
inline constexpr int IDC_KVB_ATTACH_FILES = 761;
inline constexpr int IDC_KVB_ATTACH_CODE_PAGE_LABEL = 762;
inline constexpr int IDC_KVB_ATTACH_ENCODING = 763;
inline constexpr int IDC_KVB_ATTACH_ENCODING_LABEL = 764;
inline constexpr int IDC_KVB_ATTACH_CODE_PAGE = 765;
inline constexpr int IDC_KVB_ATTACH_EIGHT_BIT = 766;
inline constexpr int IDC_KVB_ATTACH_TEXT_GROUP = 767;
inline constexpr int IDC_KVB_ATTACH_MASK_LABEL = 768;
inline constexpr int IDC_KVB_ATTACH_MASK = 769;

inline constexpr int IDI_KVB_ATTACH_MODIFIER = 290;

class CKVBAttachModifierConfig : public CKVBPropertyPageWithToolbar {
public:
    static constexpr LONG kActionMask = 0xF;
    static constexpr LONG kUseName = 0x10;
    static constexpr LONG kEightBitHeaders = 0x20;
    static constexpr int kEncodingShift = 16;
    static constexpr LONG kEncodingMask = 0xF;

    CKVBAttachModifierConfig();

    LONG flags = 0;
    std::string customMask;
    std::string fileList;
    std::string attachmentText;
    std::string attachmentName;
    LONG codePage = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/AttachmentsModifier.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void UpdateControls();
    void Enable(int id, bool enabled);

    int actionIndex_ = -1;
    int encodingIndex_ = -1;
    BOOL useName_ = FALSE;
    BOOL eightBit_ = FALSE;
    vlm::ui::ComboBox codePages_;
    CKVBSingleLineRichEdit maskEdit_;
    CKVBRichEditCtrl textEdit_;
    CKVBSingleLineRichEdit nameEdit_;
};
