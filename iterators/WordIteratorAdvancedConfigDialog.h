// CKVBWordIteratorAdvancedConfigDialog: the "Advanced" page of the Word Iterator (dialog 1047): the
// qualifier ("Qualifier", an editable list of "'" and '"' taking one character), the delimiter
// characters ("Delimiter") and the four boxes of "AdvancedFlags".
//
// Configure fills qualifier, delimiter and advancedFlags before the sheet runs and reads them after
// OK. When the page's window goes, advancedFlags is rebuilt from the four boxes alone; a page never
// shown leaves it as it was. The qualifier list is enabled only while "Use Text Qualifiers" is ticked,
// the delimiter field only while "Use Custom Delemiter(s)" is.
#pragma once

#include "framework/ui/PropertyPage.h"

#include <string>

inline constexpr int IDD_KVB_WORD_ITERATOR_ADVANCED = 1047;
inline constexpr int IDC_KVB_WORDITER_USE_QUALIFIERS = 1152;
inline constexpr int IDC_KVB_WORDITER_QUALIFIER = 1153;
inline constexpr int IDC_KVB_WORDITER_USE_DELIMITERS = 1154;
inline constexpr int IDC_KVB_WORDITER_DELIMITER = 1155;
inline constexpr int IDC_KVB_WORDITER_CONTAIN_NEWLINE = 1156;
inline constexpr int IDC_KVB_WORDITER_CONTAIN_SPACES = 1157;

class CKVBWordIteratorAdvancedConfigDialog final : public CKVBPropertyPage {
public:
    // The bits of "AdvancedFlags" the page shows.
    static constexpr LONG kUseDelimiters = 0x1;
    static constexpr LONG kUseQualifiers = 0x2;
    static constexpr LONG kContainNewLine = 0x4;
    static constexpr LONG kContainSpaces = 0x8;

    CKVBWordIteratorAdvancedConfigDialog();

    std::string qualifier;
    std::string delimiter;
    LONG advancedFlags = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/WordIterator.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void UpdateControls();

    BOOL useQualifiers_ = FALSE;
    BOOL useDelimiters_ = FALSE;
    BOOL containNewLine_ = FALSE;
    BOOL containSpaces_ = FALSE;
};
