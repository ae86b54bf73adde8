/*
 * Edits the source, method, expression, result variables and iteration variable of the iterator in
 * one page. The public fields are the exchange with the caller: OnInitDialog turns them into list
 * indexes and grid rows, and OnDestroy turns the controls back into fields. Source and method
 * travel as list indexes, where -1 stands for a value without an entry. The grid lies outside
 * DoDataExchange and is filled by InitResultGrid and read by ReadResultGrid.
 */
#include "iterators/RegexpIteratorConfigDialog.h"

#include "framework/ui/Resources.h"
#include "parsers/SourceList.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {
// The index in this list is the stored method value itself, so the order must stay: 0 match, 1
// search.
constexpr const char* kMethods[] = {"Regular Expression Match", "Regular Expression Search"};

// Control 214 (0xD6) gets 0x841300D6, as dialog 1043 is 0x413.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_REGEXP_ITERATOR) << 16) | static_cast<DWORD>(control);
}

// Strips spaces and tabs at both ends and keeps those inside: " a b " gives "a b".
std::string TrimmedBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

CKVBRegexpIteratorConfigDialog::CKVBRegexpIteratorConfigDialog() : CKVBPropertyPageWithToolbar("General") {}

// A group chosen in the grid wins over one chosen with the button when both were recorded for the
// same text.
const std::string* CKVBRegexpIteratorConfigDialog::RecordedGroup(const std::string& text) {
    if (const std::string* group = GetGrid().FindVariableGroup(text))
        return group;
    return FindVariableGroup(text);
}

const DWORD* CKVBRegexpIteratorConfigDialog::GetHelpIdMap() {
    static const DWORD map[] = {
        IDC_KVB_RXITER_SOURCE,
        HelpId(IDC_KVB_RXITER_SOURCE),
        IDC_KVB_RXITER_SOURCE_NAME,
        HelpId(IDC_KVB_RXITER_SOURCE_NAME),
        IDC_KVB_RXITER_METHOD,
        HelpId(IDC_KVB_RXITER_METHOD),
        IDC_KVB_RXITER_EXPRESSION,
        HelpId(IDC_KVB_RXITER_EXPRESSION),
        IDC_KVB_RXITER_RESULTS,
        HelpId(IDC_KVB_RXITER_RESULTS),
        IDC_KVB_RXITER_NUMBER,
        HelpId(IDC_KVB_RXITER_NUMBER),
        IDC_KVB_RXITER_GROUP,
        HelpId(IDC_KVB_RXITER_GROUP),
        0,
        0,
    };
    return map;
}

void CKVBRegexpIteratorConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // An id of 0 marks a control that is never looked up, such as a label, and leaves it without
    // one.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_REGEXP_ITERATOR).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Source:", window), 0, 0, 1);
    auto* sources = new QComboBox(window);
    KVBFillSourceList(*sources);
    add(sources, IDC_KVB_RXITER_SOURCE, 0, 2, 2);
    auto* name = new QTextEdit(window);
    name->setFixedHeight(name->fontMetrics().height() * 2);
    add(name, IDC_KVB_RXITER_SOURCE_NAME, 1, 1, 3);
    add(new QLabel("Method:", window), 0, 2, 1);
    auto* methods = new QComboBox(window);
    for (const char* method : kMethods)
        methods->addItem(method);
    add(methods, IDC_KVB_RXITER_METHOD, 2, 2, 2);
    add(new QLabel("Expression:", window), 0, 3, 1, 3);
    auto* pattern = new QTextEdit(window);
    pattern->setFixedHeight(pattern->fontMetrics().height() * 4);
    add(pattern, IDC_KVB_RXITER_EXPRESSION, 4, 1, 3);
    add(new vlm::ui::GridWindow(window), IDC_KVB_RXITER_RESULTS, 5, 1, 3);
    add(new QLabel("Iteration Variable:", window), 0, 6, 1);
    add(new QLineEdit(window), IDC_KVB_RXITER_NUMBER, 6, 2);
    auto* group = new QPushButton(window);
    // The height is used for both sides, which makes the button square.
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_RXITER_GROUP, 6, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(5, 1);
}

BOOL CKVBRegexpIteratorConfigDialog::OnInitDialog() {
    // The indexes are set ahead of the base call, so that they are ready when the controls take
    // their values.
    sourceIndex_ = KVBSourceListIndex(source);
    // A stored method of 5, say, selects nothing, and OnDestroy then leaves the 5 in place.
    methodIndex_ =
        method >= 0 && method < static_cast<LONG>(std::size(kMethods)) ? static_cast<int>(method) : -1;
    CKVBPropertyPageWithToolbar::OnInitDialog();
    sourceNameEdit_.SubclassDlgItem(IDC_KVB_RXITER_SOURCE_NAME, this);
    expressionEdit_.SubclassDlgItem(IDC_KVB_RXITER_EXPRESSION, this);
    numberEdit_.SubclassDlgItem(IDC_KVB_RXITER_NUMBER, this);
    groupButton_.SubclassDlgItem(IDC_KVB_RXITER_GROUP, this);
    InitResultGrid();
    auto* sources = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_RXITER_SOURCE));
    // Brings the source name field in line with the selected source; a missing list counts as no
    // selection.
    const auto follow = [this, sources] {
        KVBFollowSourceChoice(KVBSourceAtListIndex(sources ? sources->currentIndex() : -1),
                              GetDlgItem(IDC_KVB_RXITER_SOURCE_NAME), sourceNameEdit_);
    };
    if (sources)
        QObject::connect(sources, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [follow](int) { follow(); });
    // Connecting reports later changes only, so the source selected at opening has to be handled
    // by hand.
    follow();
    return TRUE;
}

void CKVBRegexpIteratorConfigDialog::InitResultGrid() {
    InitGridFromText(names, "Result Variables", IDC_KVB_RXITER_RESULTS, IDC_KVB_RXITER_EXPRESSION);
    SetRowsMoving(FALSE);
    // Must follow the filling of the grid: it records the name each row was loaded with, which
    // ReadResultGrid asks for to recognise a renamed variable.
    loadedNames_.Load(GetGrid());
}

void CKVBRegexpIteratorConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_RXITER_SOURCE, sourceIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_RXITER_SOURCE_NAME, sourceName);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_RXITER_METHOD, methodIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_RXITER_EXPRESSION, expression);
    vlm::ui::DDX_Text(dx, IDC_KVB_RXITER_NUMBER, number);
}

BOOL CKVBRegexpIteratorConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    // The field is read directly, because number still holds the value of the last data exchange
    // and not what the user has typed since.
    if (id == IDC_KVB_RXITER_GROUP && code == vlm::ui::CN_COMMAND) {
        std::string text;
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_KVB_RXITER_NUMBER)))
            text = vlm::ui::FromQString(edit->text());
        ShowVariableGroupMenu(IDC_KVB_RXITER_NUMBER, IDC_KVB_RXITER_GROUP, text);
        return TRUE;
    }
    return CKVBPropertyPageWithToolbar::OnCmdMsg(id, code, state);
}

// Rebuilds names and resultRows together, so line n of names and element n of resultRows describe
// the same variable.
void CKVBRegexpIteratorConfigDialog::ReadResultGrid() {
    CKVBGridPage& grid = GetGrid();
    names.clear();
    resultRows.clear();
    // Row 0 holds the column heading.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        const std::string text = TrimmedBlanks(grid.GetItemText(row, 0));
        // Leaving out an empty row moves the later ones up: with rows a, empty, b, the variable b
        // becomes the second name and receives capture group 2.
        if (text.empty())
            continue;
        KVBVariableRow variable{KVBVariableIdentifier(text), text, loadedNames_.Of(grid, row)};
        names += variable.name + "\n";
        resultRows.push_back(std::move(variable));
    }
}

void CKVBRegexpIteratorConfigDialog::OnDestroy() {
    // Everything below works on the exchanged values, so this comes first, while the controls
    // still exist.
    UpdateData(TRUE);
    // With no selection the index is -1 and the source loaded from the settings survives.
    if (sourceIndex_ >= 0)
        source = KVBSourceAtListIndex(sourceIndex_);
    // Needs the source settled just above, as the form of the stored name depends on it.
    sourceName = KVBStoredSourceName(source, sourceName);
    if (methodIndex_ >= 0)
        method = methodIndex_;
    // The typed text is kept before number is reduced to an identifier, since a chosen group is
    // looked up by the text.
    numberText = number;
    number = KVBVariableIdentifier(TrimmedBlanks(number));
    ReadResultGrid();
    CKVBPropertyPageWithToolbar::OnDestroy();
}
