/*
 * Turns the search bits of a filter's flags into check boxes and back. OnInitDialog splits flags
 * into members, DoDataExchange moves the members to or from the controls, and OnDestroy packs them
 * into flags again. In between, a click on either regular-expression or wildcard box reads the
 * controls anew and greys what does not combine with it.
 */
#include "filters/LineFilterConfigDialog.h"

#include "filters/DialogWith1Regexp.h"
#include "filters/LineFilterLayout.h"

#include <QLabel>
#include <QTextEdit>

CKVBLineFilterPage::CKVBLineFilterPage(int editId, int wholeStringId, int labelId)
    : CKVBPropertyPage("General"), editId_(editId), wholeStringId_(wholeStringId), labelId_(labelId) {}

void CKVBLineFilterPage::CreateControls(QWidget* window) {
    KVBLineFilterLayout layout(window);
    layout.Add(new QLabel("Contains", window), labelId_, 0, 1, 2);
    layout.Add(new QTextEdit(window), editId_, 1, 1, 2);
    layout.AddSearchBoxes(2, wholeStringId_);
}

BOOL CKVBLineFilterPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    if (flags & kMatchCase)
        matchCase_ = TRUE;
    if (flags & kUseWildcards)
        useWildcards_ = TRUE;
    if (flags & kWholeString)
        wholeString_ = TRUE;
    if (flags & kRegExp)
        useRegexp_ = TRUE;
    edit_.SubclassDlgItem(editId_, this);
    edit_.globalsOnly = TRUE;
    // Must come before the two handlers below: both begin by reading the controls, and unfilled
    // controls would overwrite the members just set.
    UpdateData(FALSE);
    OnUseRegularExpressions();
    OnUseWildcards();
    return TRUE;
}

void CKVBLineFilterPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, IDC_KVB_FILTER_MATCH_CASE, matchCase_);
    vlm::ui::DDX_Check(dx, IDC_KVB_FILTER_USE_WILDCARDS, useWildcards_);
    vlm::ui::DDX_Text(dx, editId_, text);
    vlm::ui::DDX_Check(dx, wholeStringId_, wholeString_);
    vlm::ui::DDX_Check(dx, IDC_KVB_FILTER_USE_REGEXP, useRegexp_);
}

BOOL CKVBLineFilterPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_FILTER_USE_REGEXP) {
        OnUseRegularExpressions();
        return TRUE;
    }
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_FILTER_USE_WILDCARDS) {
        OnUseWildcards();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// Greying leaves the tick alone, so a ticked "Match Case" is still saved while regular expressions
// are on.
void CKVBLineFilterPage::OnUseRegularExpressions() {
    UpdateData(TRUE);
    const bool regexp = useRegexp_ != FALSE;
    Enable(wholeStringId_, !regexp);
    Enable(IDC_KVB_FILTER_USE_WILDCARDS, !regexp);
    Enable(IDC_KVB_FILTER_MATCH_CASE, !regexp);
    Enable(IDC_KVB_REGEXP_OPTIONS, regexp);
}

void CKVBLineFilterPage::OnUseWildcards() {
    UpdateData(TRUE);
    Enable(IDC_KVB_FILTER_USE_REGEXP, useWildcards_ == FALSE);
}

void CKVBLineFilterPage::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

void CKVBLineFilterPage::OnDestroy() {
    // Last chance to read the controls, as the window is going.
    UpdateData(TRUE);
    // Clearing first lets an unticked box remove its bit. With flags 0x2C3 and only "Match Case"
    // ticked, this leaves 0x003 and the next step gives 0x043.
    flags &= ~kSearchBits;
    if (matchCase_)
        flags |= kMatchCase;
    if (useWildcards_)
        flags |= kUseWildcards;
    if (wholeString_)
        flags |= kWholeString;
    if (useRegexp_)
        flags |= kRegExp;
    CKVBPropertyPage::OnDestroy();
}
