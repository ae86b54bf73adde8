/*
 * Edits a regular-expression flag word through check boxes and a method list. One table, kBoxes,
 * drives the creation of the boxes, the loading of their members from the word, the exchange
 * between members and controls, and the rebuilding of the word. OnInitDialog carries the word into
 * the members and then the controls; OnDestroy carries it back the other way, so flags holds the
 * new value only after the window has closed.
 */
#include "framework/ui/RegexpFlagsDialog.h"

#include "framework/search/RegexpFlags.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The bits the dialog shows; the rest of the word stays as it is.
constexpr LONG kKeptBits = static_cast<LONG>(0xCCFFFF00u);

// One row ties a control to its label, its member and its bit. A bit added here must also be
// cleared in kKeptBits, or unchecking its box would leave the old bit in the word.
struct Box {
    int id;
    const char* text;
    BOOL CKVBRegexpFlags::*member;
    LONG bit;
};

// "Dot not Match Newline" stands for bit 0x10 when clear.
constexpr Box kBoxes[] = {
    {IDC_KVB_REGEXP_NOT_BOL, "Result not Begin of Line", &CKVBRegexpFlags::notBol, KVBRegexpNotBOL},
    {IDC_KVB_REGEXP_NOT_EOL, "Result not End of Line", &CKVBRegexpFlags::notEol, KVBRegexpNotEOL},
    {IDC_KVB_REGEXP_NOT_BOW, "Result not Begin of Word", &CKVBRegexpFlags::notBow, KVBRegexpNotBOW},
    {IDC_KVB_REGEXP_NOT_EOW, "Result not End of Word", &CKVBRegexpFlags::notEow, KVBRegexpNotEOW},
    {IDC_KVB_REGEXP_NOT_DOT_NEWLINE, "Dot not Match Newline", &CKVBRegexpFlags::notDotNewline,
     KVBRegexpDotMatchesNewline},
    {IDC_KVB_REGEXP_NOT_DOT_NULL, "Dot not Match Null", &CKVBRegexpFlags::notDotNull, KVBRegexpNotDotNull},
    {IDC_KVB_REGEXP_MATCH_ANY, "Match Any Results", &CKVBRegexpFlags::matchAny, KVBRegexpMatchAny},
    {IDC_KVB_REGEXP_MATCH_PARTIAL, "Match Partial Results", &CKVBRegexpFlags::matchPartial,
     KVBRegexpMatchPartial},
    {IDC_KVB_REGEXP_IGNORE_CASE, "Ignore Case", &CKVBRegexpFlags::ignoreCase, KVBRegexpIgnoreCase},
    {IDC_KVB_REGEXP_LOCALE_COLLATE, "Use Locale Specific Collation", &CKVBRegexpFlags::localeCollate,
     KVBRegexpLocaleCollate},
};

// True for the box whose check mark means that its bit is clear.
bool Inverted(const Box& box) {
    return box.id == IDC_KVB_REGEXP_NOT_DOT_NEWLINE;
}
} // namespace

CKVBRegexpFlags::CKVBRegexpFlags() : Dialog("Regular Expressions Flags") {}

void CKVBRegexpFlags::CreateControls(QWidget* window) {
    auto* layout = new QHBoxLayout(window);
    auto* icon = new QLabel(window);
    vlm::ui::SetControlId(icon, IDC_KVB_REGEXP_ICON);
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* boxes = new QVBoxLayout;
    for (const Box& box : kBoxes) {
        auto* check = new QCheckBox(box.text, window);
        vlm::ui::SetControlId(check, box.id);
        boxes->addWidget(check);
    }
    auto* methodRow = new QHBoxLayout;
    auto* label = new QLabel("Method:", window);
    vlm::ui::SetControlId(label, IDC_KVB_REGEXP_METHOD_LABEL);
    auto* method = new QComboBox(window);
    vlm::ui::SetControlId(method, IDC_KVB_REGEXP_METHOD);
    // The order matters: index 0 is stored as the match bit and index 1 as the search bit.
    method->addItems({"Regular Expression Match", "Regular Expression Search"});
    methodRow->addWidget(label);
    methodRow->addWidget(method, 1);
    boxes->addSpacing(6);
    boxes->addLayout(methodRow);
    boxes->addStretch(1);
    layout->addLayout(boxes, 1);

    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton("OK", window);
    vlm::ui::SetControlId(ok, IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", window);
    vlm::ui::SetControlId(cancel, IDCANCEL);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

BOOL CKVBRegexpFlags::OnInitDialog() {
    Dialog::OnInitDialog();
    // Brings the members in line with the controls first, since a bit that decides nothing below
    // leaves its member at this value.
    UpdateData(TRUE);
    for (const Box& box : kBoxes) {
        const bool set = (flags & box.bit) != 0;
        // A set bit checks an ordinary box and unchecks the inverted one; a clear bit leaves the
        // member alone in both cases.
        if (Inverted(box))
            this->*box.member = set ? FALSE : this->*box.member;
        else if (set)
            this->*box.member = TRUE;
    }
    // The search test comes second and so wins when both bits are set; with neither bit the method
    // keeps its value.
    if (flags & KVBRegexpRegMatch)
        method = 0;
    if (flags & KVBRegexpRegSearch)
        method = 1;
    if (auto* icon = qobject_cast<QLabel*>(GetDlgItem(IDC_KVB_REGEXP_ICON)))
        icon->setPixmap(KVBResourceIcon(iconId).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    UpdateData(FALSE);
    return TRUE;
}

void CKVBRegexpFlags::DoDataExchange(vlm::ui::DataExchange& dx) {
    // The same calls serve both directions; dx decides whether controls are read or written.
    for (const Box& box : kBoxes)
        vlm::ui::DDX_Check(dx, box.id, this->*box.member);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_REGEXP_METHOD, method);
}

void CKVBRegexpFlags::OnDestroy() {
    // The controls are read before the base class handles the destruction.
    UpdateData(TRUE);
    flags &= kKeptBits;
    // A bit is set when the box state differs from its inversion. For the newline box, checked
    // gives true != true, so 0x10 stays clear, and unchecked gives false != true, so it is set. A
    // word of 0x10000410 is masked to 0x400 and, with only the newline box checked and method 0,
    // ends as 0x10000400.
    for (const Box& box : kBoxes)
        if ((this->*box.member != FALSE) != Inverted(box))
            flags |= box.bit;
    // Any other index, such as -1 for no selection, leaves both method bits clear.
    if (method == 0)
        flags |= KVBRegexpRegMatch;
    else if (method == 1)
        flags |= KVBRegexpRegSearch;
    Dialog::OnDestroy();
}
