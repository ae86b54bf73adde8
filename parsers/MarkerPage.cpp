/*
 * Builds a settings page from a control table and keeps its widgets, its members and one packed
 * flag word in step. OnInitDialog unpacks flags and source into list indexes and a check map keyed
 * by control id, then attaches the edit helpers and connects the lists. A change in one of those
 * lists or a click on a box in the map reads the window back through DoDataExchange and applies
 * the enabling rules again. OnDestroy reads the window a last time and packs the result, so flags
 * and source are out of date while the page is open.
 */
#include "parsers/MarkerPage.h"

#include "framework/ui/Resources.h"
#include "parsers/SourceList.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>

namespace {

// Columns of the page's grid: picture, labels, fields, buttons.
constexpr int kLabelColumn = 1;
constexpr int kFieldColumn = 2;
constexpr int kButtonColumn = 3;

// The id set here is what GetDlgItem and the exchange calls use to find the control later; the
// picture, which is not looked up, gets -1.
void Place(QGridLayout* layout, QWidget* control, int id, int row, int col, int colSpan = 1) {
    vlm::ui::SetControlId(control, id);
    layout->addWidget(control, row, col, 1, colSpan);
}

// Without text the button is fixed to a square whose side is its hinted height; with text it keeps
// its natural size.
QPushButton* SquareButton(QWidget* parent, const char* text = nullptr) {
    auto* button = text ? new QPushButton(text, parent) : new QPushButton(parent);
    if (!text)
        button->setFixedSize(button->sizeHint().height(), button->sizeHint().height());
    return button;
}

// Unpacking and packing the flags both go through this walk, so they cover the same boxes.
template <class Each> void ForEachCheck(const KVBMarkerPageControls& controls, Each each) {
    for (const KVBMarkerGroup* group : {&controls.start, &controls.end}) {
        for (const KVBMarkerCheck& check : group->compare)
            each(check);
        for (const KVBMarkerCheck& check : group->after)
            each(check);
    }
    for (const KVBMarkerCheck& check : controls.options)
        each(check);
}

} // namespace

std::vector<DWORD> KVBMarkerHelpIds(std::initializer_list<std::pair<int, std::vector<int>>> dialogs,
                                    std::initializer_list<DWORD> extra) {
    std::vector<DWORD> map;
    for (const auto& [dialog, controls] : dialogs)
        for (const int control : controls) {
            map.push_back(static_cast<DWORD>(control));
            // Dialog 0x81 with control 0x3E9 gives 0x808103E9. A control id must fit in 16 bits,
            // or it would run into the dialog's part.
            map.push_back(0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control));
        }
    map.insert(map.end(), extra.begin(), extra.end());
    map.push_back(0);
    map.push_back(0);
    return map;
}

// Only a reference to the table is kept, so the table must outlive the page.
CKVBMarkerPage::CKVBMarkerPage(const KVBMarkerPageControls& controls)
    : CKVBVariablePage("General"), controls_(controls) {}

void CKVBMarkerPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(controls_.iconId).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    Place(layout, icon, -1, 0, 0);
    layout->setAlignment(icon, Qt::AlignTop);

    int row = 0;
    for (const KVBMarkerVariableField* field : {&controls_.result, &controls_.iteration}) {
        // An absent field takes no row, so the controls after it move up.
        if (!field->labelId)
            continue;
        Place(layout, new QLabel(field->label, window), field->labelId, row, kLabelColumn);
        Place(layout, new QLineEdit(window), field->editId, row, kFieldColumn);
        Place(layout, SquareButton(window), field->groupId, row, kButtonColumn);
        ++row;
    }
    Place(layout, new QLabel("Source:", window), controls_.sourceLabelId, row, kLabelColumn);
    auto* sources = new QComboBox(window);
    KVBFillSourceList(*sources);
    Place(layout, sources, controls_.sourceId, row, kFieldColumn);
    auto* sourceName = new QTextEdit(window);
    sourceName->setFixedHeight(sources->sizeHint().height() + 8);
    Place(layout, sourceName, controls_.sourceNameId, row + 1, kFieldColumn, 2);
    row += 2;

    // The start group takes the upper half and the end group the lower half of any new height.
    for (const KVBMarkerGroup* group : {&controls_.start, &controls_.end}) {
        Place(layout, CreateMarkerGroup(window, *group), group->groupId, row, kLabelColumn, 3);
        layout->setRowStretch(row, 1);
        ++row;
    }
    int column = kLabelColumn;
    for (const KVBMarkerCheck& check : controls_.options) {
        Place(layout, new QCheckBox(check.caption, window), check.id, row, column);
        // Options fill two columns in turn: the first two share a row and the third starts the
        // next one.
        column = column == kLabelColumn ? kFieldColumn : kLabelColumn;
        if (column == kLabelColumn)
            ++row;
    }
    layout->setColumnStretch(kFieldColumn, 1);
}

QWidget* CKVBMarkerPage::CreateMarkerGroup(QWidget* window, const KVBMarkerGroup& group) {
    auto* box = new QGroupBox(group.title, window);
    auto* layout = new QGridLayout(box);
    auto* modes = new QComboBox(box);
    for (const char* mode : group.modes)
        modes->addItem(mode);
    // Two columns of boxes, each box followed by a column for the options button.
    constexpr int kColumns = 4;
    Place(layout, modes, group.modeId, 0, 0, kColumns + 1);
    auto* text = new QTextEdit(box);
    if (group.singleLine)
        text->setFixedHeight(modes->sizeHint().height() + 8);
    else
        layout->setRowStretch(1, 1);
    Place(layout, text, group.textId, 1, 0, kColumns + 1);
    int row = 2;
    int column = 0;
    for (const KVBMarkerCheck& check : group.compare) {
        Place(layout, new QCheckBox(check.caption, box), check.id, row, column);
        // The button goes into the odd column beside its box: 1 for a box in column 0, 3 for a box
        // in column 2.
        if (check.id == group.regexpId)
            Place(layout, SquareButton(box), group.optionsId, row, column + 1);
        column = column == 0 ? 2 : 0;
        if (column == 0)
            ++row;
    }
    // An odd number of boxes leaves the last row half filled, and the next box must not land on
    // it. Three boxes end the loop at row 3, column 2, so the boxes below start at row 4.
    if (column != 0)
        ++row;
    for (const KVBMarkerCheck& check : group.after)
        Place(layout, new QCheckBox(check.caption, box), check.id, row++, 0, kColumns);
    // Column 4 holds no box and takes the spare width, which keeps the boxes and the options
    // button together on the left.
    layout->setColumnStretch(kColumns, 1);
    return box;
}

BOOL CKVBMarkerPage::OnInitDialog() {
    // With flags 0x10601 both modes are 1, and the bits 0x600 are left for the boxes.
    startMode_ = static_cast<int>(flags & KVBMarkerModeMask);
    endMode_ = static_cast<int>((flags >> KVBMarkerEndModeShift) & KVBMarkerModeMask);
    // A mode the list does not hold shows no selection.
    if (startMode_ >= static_cast<int>(controls_.start.modes.size()))
        startMode_ = -1;
    if (endMode_ >= static_cast<int>(controls_.end.modes.size()))
        endMode_ = -1;
    sourceIndex_ = KVBSourceListIndex(source);
    // This also creates the map entries. A box without one would be left out of DoDataExchange,
    // and its clicks would not reach UpdateControls. An entry whose bit value holds several bits
    // counts as checked when at least one is set.
    ForEachCheck(controls_,
                 [&](const KVBMarkerCheck& check) { checks_[check.id] = flags & check.bit ? TRUE : FALSE; });

    CKVBVariablePage::OnInitDialog();
    nameEdit_.SubclassDlgItem(controls_.result.editId, this);
    nameGroup_.SubclassDlgItem(controls_.result.groupId, this);
    if (controls_.iteration.labelId) {
        numberEdit_.SubclassDlgItem(controls_.iteration.editId, this);
        numberGroup_.SubclassDlgItem(controls_.iteration.groupId, this);
    }
    sourceNameEdit_.SubclassDlgItem(controls_.sourceNameId, this);
    sourceNameEdit_.SetPlaceholderForm(FALSE);
    startEdit_.SubclassDlgItem(controls_.start.textId, this);
    endEdit_.SubclassDlgItem(controls_.end.textId, this);
    for (const int id : {controls_.sourceId, controls_.start.modeId, controls_.end.modeId})
        if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(id)))
            QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(),
                             [this](int) { UpdateControls(); });
    // The signals report later changes only, so the rules for the opening values are applied here.
    UpdateControls();
    return TRUE;
}

// The same calls serve both directions, and dx decides which way the values go. source and flags
// are not exchanged themselves, only the indexes and boxes they are made from.
void CKVBMarkerPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, controls_.result.editId, name);
    if (controls_.iteration.labelId)
        vlm::ui::DDX_Text(dx, controls_.iteration.editId, number);
    vlm::ui::DDX_CBIndex(dx, controls_.sourceId, sourceIndex_);
    vlm::ui::DDX_Text(dx, controls_.sourceNameId, sourceName);
    vlm::ui::DDX_CBIndex(dx, controls_.start.modeId, startMode_);
    vlm::ui::DDX_Text(dx, controls_.start.textId, startText);
    vlm::ui::DDX_CBIndex(dx, controls_.end.modeId, endMode_);
    vlm::ui::DDX_Text(dx, controls_.end.textId, endText);
    for (auto& [id, checked] : checks_)
        vlm::ui::DDX_Check(dx, id, checked);
}

BOOL CKVBMarkerPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        for (const KVBMarkerVariableField* field : {&controls_.result, &controls_.iteration}) {
            // The label test keeps the ids of an absent field from matching a command.
            if (field->labelId && static_cast<int>(id) == field->groupId) {
                std::string variable;
                // Reads this one edit into a local, so the menu works with the name as typed while
                // the page's members stay as they are.
                vlm::ui::DataExchange dx(GetWidget(), true);
                vlm::ui::DDX_Text(dx, field->editId, variable);
                ShowVariableGroupMenu(field->editId, field->groupId, KVBVariableIdentifier(variable));
                return TRUE;
            }
        }
        if (checks_.contains(static_cast<int>(id))) {
            UpdateControls();
            return TRUE;
        }
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

// The read comes first because both following steps work from the members, not from the widgets.
// With no source selected the index is -1, which gives source -1.
void CKVBMarkerPage::UpdateControls() {
    UpdateData(TRUE);
    KVBFollowSourceChoice(KVBSourceAtListIndex(sourceIndex_), GetDlgItem(controls_.sourceNameId),
                          sourceNameEdit_);
    ApplyEnablingRules();
}

// Answers from the last exchange, not from the widget; an id that is not in the map counts as
// unchecked.
bool CKVBMarkerPage::IsChecked(int id) const {
    const auto found = checks_.find(id);
    return found != checks_.end() && found->second != FALSE;
}

void CKVBMarkerPage::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

LONG CKVBMarkerPage::PackFlags() const {
    // A list without a selection has index -1, whose bits are all ones and would set every flag,
    // so it is packed as mode 0. Start mode 1, end mode 1 and a checked box with bit 0x80 give
    // 0x10081.
    LONG packed = std::max(startMode_, 0) | (std::max(endMode_, 0) << KVBMarkerEndModeShift);
    ForEachCheck(controls_, [&](const KVBMarkerCheck& check) {
        if (IsChecked(check.id))
            packed |= check.bit;
    });
    return packed;
}

void CKVBMarkerPage::OnDestroy() {
    // Must run before the packing, which uses the exchanged members, and before the base class
    // handles the end of the window.
    UpdateData(TRUE);
    if (sourceIndex_ >= 0)
        source = KVBSourceAtListIndex(sourceIndex_);
    flags = PackFlags();
    CKVBVariablePage::OnDestroy();
}
