// CKVBLineFilterConfigDialog: the "General" page of a line filter: the search text and the boxes
// "Whole String", "Match Case", "Use Wildcards" and "Use Regular Expressions", which edit the search
// bits of the filter's Flags. The leaf page (Page) names its "Contains" label (Page::kLabelId); the
// search-text edit and the "Whole String" box have ids of their own on each page.
//
// Configure fills flags and text before the sheet runs and reads them after OK. The page sets the
// boxes from flags when it opens (a box is only ever ticked there) and rebuilds the bits 0x3C0 from
// them when its window goes; every other bit, the field number among them, stays.
//
// "Use Regular Expressions" greys the other three boxes and enables the options button (1278, placed
// here for CKVBDialogWith1Regexp); "Use Wildcards" greys "Use Regular Expressions".
#pragma once

#include "framework/ui/PropertyPage.h"
#include "framework/ui/SingleLineRichEdit.h"

#include <string>

inline constexpr int IDC_KVB_FILTER_MATCH_CASE = 207;
inline constexpr int IDC_KVB_FILTER_USE_WILDCARDS = 215;
inline constexpr int IDC_KVB_FILTER_USE_REGEXP = 216;
// The picture of every filter page, which also heads their options dialog.
inline constexpr int IDI_KVB_LINE_FILTER = 219;

class CKVBLineFilterPage : public CKVBPropertyPage {
public:
    // The search bits of a filter's Flags.
    static constexpr LONG kMatchCase = 0x40;
    static constexpr LONG kRegExp = 0x80;
    static constexpr LONG kUseWildcards = 0x100;
    static constexpr LONG kWholeString = 0x200;
    static constexpr LONG kSearchBits = kMatchCase | kRegExp | kUseWildcards | kWholeString;

    LONG flags = 0;
    std::string text;

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    CKVBLineFilterPage(int editId, int wholeStringId, int labelId);

    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void OnUseRegularExpressions();
    void OnUseWildcards();
    void Enable(int id, bool enabled);

    const int editId_;
    const int wholeStringId_;
    const int labelId_;
    BOOL matchCase_ = FALSE;
    BOOL useWildcards_ = FALSE;
    BOOL wholeString_ = FALSE;
    BOOL useRegexp_ = FALSE;
    CKVBSingleLineRichEdit edit_;
};

template <class Page, int editId, int wholeStringId>
class CKVBLineFilterConfigDialog : public CKVBLineFilterPage {
protected:
    CKVBLineFilterConfigDialog() : CKVBLineFilterPage(editId, wholeStringId, Page::kLabelId) {}
};

// The control help table of a line-filter page: the label, the edit (with the help of dialog
// editDialog), "Whole String", then the shared boxes, which borrow the help of dialogs 201 and 206.
// Each help id is 0x80000000 + (dialog << 16) + control; the table ends with a pair of zeros.
template <int dialog, int label, int edit, int editDialog, int wholeString>
const DWORD* KVBLineFilterHelpIds() {
    constexpr auto id = [](int owner, int control) {
        return 0x80000000u | (static_cast<DWORD>(owner) << 16) | static_cast<DWORD>(control);
    };
    static constexpr DWORD map[] = {
        label,
        id(dialog, label),
        edit,
        id(editDialog, edit),
        wholeString,
        id(dialog, wholeString),
        IDC_KVB_FILTER_MATCH_CASE,
        id(201, IDC_KVB_FILTER_MATCH_CASE),
        IDC_KVB_FILTER_USE_WILDCARDS,
        id(201, IDC_KVB_FILTER_USE_WILDCARDS),
        IDC_KVB_FILTER_USE_REGEXP,
        id(206, IDC_KVB_FILTER_USE_REGEXP),
        0,
        0,
    };
    return map;
}
