/*
 * Builds the page's check boxes and mark field and moves their values to and from flags and
 * subjectMark. The kFlagBoxes table drives both the creation of the boxes and the exchange, so a
 * further option needs a row there and an entry in the help map. Controls are found by the id set
 * at creation, which must match the id used in the exchange.
 */
#include "engine/RuleGeneralConfig.h"

#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

struct FlagBox {
    int id;
    LONG bit;
    const char* text;
};

constexpr FlagBox kFlagBoxes[] = {
    {IDC_KVB_RULE_CONTINUE, KVBRuleContinueWithNext, "Continue With the &Next Rule"},
    {IDC_KVB_RULE_REALTIME, KVBRuleRealtime, "Realtime &Processing"},
    {IDC_KVB_RULE_HEADER_ONLY, KVBRuleHeaderOnly, "Process Only Message &Header"},
};

// The dialog template's size, 235 by 220 dialog units, in pixels of the page's font.
constexpr int kTemplateWidth = 235;
constexpr int kTemplateHeight = 220;

// For control 255 on dialog 233 (0xE9) the result is 0x80E900FF.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | static_cast<DWORD>(IDD_KVB_RULE_GENERAL) << 16 | static_cast<DWORD>(control);
}

} // namespace

CKVBRuleGeneralConfig::CKVBRuleGeneralConfig(LONG flags, std::string subjectMark)
    : CKVBPropertyPage("General"), flags(flags), subjectMark(std::move(subjectMark)) {}

// Pairs of control id and help id, ended by a pair of zeros. The array is static because the
// caller keeps using the pointer after the return.
const DWORD* CKVBRuleGeneralConfig::GetHelpIdMap() {
    static constexpr DWORD map[] = {
        IDC_KVB_RULE_MARK_LABEL,
        HelpId(IDC_KVB_RULE_MARK_LABEL),
        IDC_KVB_RULE_MARK,
        HelpId(IDC_KVB_RULE_MARK),
        IDC_KVB_RULE_CONTINUE,
        HelpId(IDC_KVB_RULE_CONTINUE),
        IDC_KVB_RULE_REALTIME,
        HelpId(IDC_KVB_RULE_REALTIME),
        IDC_KVB_RULE_HEADER_ONLY,
        HelpId(IDC_KVB_RULE_HEADER_ONLY),
        0,
        0,
    };
    return map;
}

void CKVBRuleGeneralConfig::CreateControls(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    for (const FlagBox& box : kFlagBoxes) {
        auto* check = new QCheckBox(box.text, window);
        vlm::ui::SetControlId(check, box.id);
        layout->addWidget(check);
    }
    auto* markRow = new QHBoxLayout;
    auto* label = new QLabel("Message Mark:", window);
    vlm::ui::SetControlId(label, IDC_KVB_RULE_MARK_LABEL);
    auto* mark = new QLineEdit(window);
    vlm::ui::SetControlId(mark, IDC_KVB_RULE_MARK);
    label->setBuddy(mark);
    markRow->addWidget(label);
    markRow->addWidget(mark, 1);
    layout->addLayout(markRow);
    layout->addStretch(1);

    const QFontMetrics metrics(window->font());
    // A horizontal dialog unit is a quarter of the average character width, a vertical one an
    // eighth of the height. Multiplying first limits the rounding loss: width 6 and height 13 give
    // 352 by 357 pixels.
    window->setMinimumSize(kTemplateWidth * metrics.averageCharWidth() / 4,
                           kTemplateHeight * metrics.height() / 8);
}

void CKVBRuleGeneralConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    for (const FlagBox& box : kFlagBoxes) {
        BOOL checked = (flags & box.bit) != 0 ? TRUE : FALSE;
        vlm::ui::DDX_Check(dx, box.id, checked);
        // Only the box's own bit changes: 0x10004 with Continue checked and Realtime cleared is
        // saved as 0x5.
        if (dx.Saving())
            flags = checked ? flags | box.bit : flags & ~box.bit;
    }
    vlm::ui::DDX_Text(dx, IDC_KVB_RULE_MARK, subjectMark);
}

void CKVBRuleGeneralConfig::OnDestroy() {
    // The controls are read before the base class handles the destruction.
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}
