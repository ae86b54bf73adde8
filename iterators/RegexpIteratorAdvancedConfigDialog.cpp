/*
 * Shows the flag word of a regular expression as ten check boxes, which are built, ticked and read
 * back from the one table kBoxes. OnInitDialog turns flags into ticks, the data exchange carries
 * them between ticked_ and the boxes, and OnDestroy folds them back into flags. The caller
 * therefore finds the user's choice in flags only once the page's window has gone.
 */
#include "iterators/RegexpIteratorAdvancedConfigDialog.h"

#include "framework/ui/Resources.h"
#include "iterators/RegexpIteratorConfigDialog.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <array>

namespace {
// The match-flag boxes and their group carry help ids of a range they share; the syntax boxes the page's.
constexpr DWORD kSharedHelp = 0x9D500000;
// 212 is the group box, so 204 to 212 take the shared range while 213 and 214 take ids of this
// page.
constexpr int kLastSharedControl = 212;

// Box 204 (0xCC) gets 0x9D5000CC; box 213 (0xD5) gets 0x841400D5, as dialog 1044 is 0x414.
DWORD AdvancedHelpId(int control) {
    if (control <= kLastSharedControl)
        return kSharedHelp | static_cast<DWORD>(control);
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_REGEXP_ITERATOR_ADVANCED) << 16) |
           static_cast<DWORD>(control);
}
} // namespace

// A bit listed here must lie outside kKeptBits, because OnDestroy clears a bit only through that
// mask. The rows are matched with ticked_ by index, so both arrays must keep the same length.
const CKVBRegexpIteratorAdvancedConfigDialog::FlagBox CKVBRegexpIteratorAdvancedConfigDialog::kBoxes[10] = {
    {204, 0x1, false, "Result not Begin of Line"},
    {205, 0x2, false, "Result not End of Line"},
    {206, 0x4, false, "Result not Begin of Word"},
    {207, 0x8, false, "Result not End of Word"},
    {IDC_KVB_RXITER_DOT_NOT_NEWLINE, 0x10, true, "Dot not Match Newline"},
    {209, 0x20, false, "Dot not Match Null"},
    {210, 0x40, false, "Match Any Results"},
    {211, 0x80, false, "Match Partial Results"},
    {213, 0x1000000, false, "Ignore Case"},
    {214, 0x2000000, false, "Use Locale Specific Collation"},
};

CKVBRegexpIteratorAdvancedConfigDialog::CKVBRegexpIteratorAdvancedConfigDialog()
    : CKVBPropertyPage("Advanced") {}

const DWORD* CKVBRegexpIteratorAdvancedConfigDialog::GetHelpIdMap() {
    // Room for the group, ten boxes and one more pair, which stays 0, 0 and ends the list.
    static const auto map = [] {
        std::array<DWORD, 2 * (std::size(kBoxes) + 2)> pairs{};
        std::size_t at = 0;
        const auto put = [&](int control) {
            pairs[at++] = static_cast<DWORD>(control);
            pairs[at++] = AdvancedHelpId(control);
        };
        put(IDC_KVB_RXITER_FLAGS_GROUP);
        for (const FlagBox& box : kBoxes)
            put(box.id);
        return pairs;
    }();
    return map.data();
}

void CKVBRegexpIteratorAdvancedConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_REGEXP_ITERATOR).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    auto* group = new QGroupBox("Expression Flags", window);
    vlm::ui::SetControlId(group, IDC_KVB_RXITER_FLAGS_GROUP);
    layout->addWidget(group, 0, 1);
    auto* boxes = new QGridLayout(group);
    constexpr int kRows = 5;
    for (int i = 0; i < static_cast<int>(std::size(kBoxes)); ++i) {
        auto* box = new QCheckBox(kBoxes[i].text, group);
        vlm::ui::SetControlId(box, kBoxes[i].id);
        // Fills columns of five: box 7 goes to row 2 of column 1.
        boxes->addWidget(box, i % kRows, i / kRows);
    }
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBRegexpIteratorAdvancedConfigDialog::OnInitDialog() {
    // For the inverted box, flags 0 gives false != true, a tick; with 0x10 set it gives true !=
    // true, no tick.
    for (std::size_t i = 0; i < std::size(kBoxes); ++i)
        ticked_[i] = ((flags & kBoxes[i].bit) != 0) != kBoxes[i].inverted ? TRUE : FALSE;
    return CKVBPropertyPage::OnInitDialog();
}

void CKVBRegexpIteratorAdvancedConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    for (std::size_t i = 0; i < std::size(kBoxes); ++i)
        vlm::ui::DDX_Check(dx, kBoxes[i].id, ticked_[i]);
}

void CKVBRegexpIteratorAdvancedConfigDialog::OnDestroy() {
    // The boxes must be read while they still exist; the loop below works on ticked_ alone.
    UpdateData(TRUE);
    flags &= kKeptBits;
    for (std::size_t i = 0; i < std::size(kBoxes); ++i)
        if ((ticked_[i] != FALSE) != kBoxes[i].inverted)
            flags |= kBoxes[i].bit;
    CKVBPropertyPage::OnDestroy();
}
