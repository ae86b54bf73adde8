/*
 * Builds the settings page and ties its controls to the three strings it edits. The key tables
 * drive both the creation of the buttons and the lookup of a pressed one, so a key's id, label and
 * text stay in one place. Control ids are the link between the steps: CreateControls assigns them,
 * and OnInitDialog, DoDataExchange and OnCmdMsg find the controls by them. The controls must
 * therefore exist before the wrappers are attached, and the wrappers before the strings are shown.
 */
#include "programs/CalculatorConfig.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "programs/Calculator.h"

#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <vector>

namespace calculator_config {

constexpr int kIconSize = 32;
constexpr int kKeyColumns = 4;
constexpr const char* kFormats[] = {"%d", "%05d", "$%d", "0x%08x"};

// The order here is the order on screen, four to a row: sin, arcsin, sinh and abs come first.
// Label and inserted text can differ, as arcsin inserts "asin(". Each text opens a parenthesis and
// leaves closing it to the user.
constexpr KVBCalculatorKey kFunctionKeys[] = {
    {1229, "sin", "sin("},   {1230, "arcsin", "asin("}, {1231, "sinh", "sinh("},   {1241, "abs", "abs("},
    {1232, "cos", "cos("},   {1233, "arccos", "acos("}, {1234, "cosh", "cosh("},   {1242, "mod", "mod("},
    {1235, "tan", "tan("},   {1236, "arctan", "atan("}, {1237, "tanh", "tanh("},   {1243, "pow", "pow("},
    {1238, "exp", "exp("},   {1239, "log", "log("},     {1240, "log10", "log10("}, {1244, "min", "min("},
    {1247, "ceil", "ceil("}, {1248, "floor", "floor("}, {1249, "sqrt", "sqrt("},   {1245, "max", "max("},
};

// The source has three entries to a line but the grid has four to a row, so the second row reads
// 7, 8, 9, /. "x^2" inserts only "^2" and so belongs after an operand, while "10^x" leaves the
// caret where the exponent goes.
constexpr KVBCalculatorKey kNumericKeys[] = {
    {1250, "10^x", "10^"}, {1246, "x^2", "^2"}, {1251, "(", "("},
    {1252, ")", ")"},      {1255, "7", "7"},    {1256, "8", "8"},
    {1257, "9", "9"},      {1253, "/", "/"},    {1263, "4", "4"},
    {1264, "5", "5"},      {1265, "6", "6"},    {1254, "*", "*"},
    {1267, "1", "1"},      {1268, "2", "2"},    {1269, "3", "3"},
    {1258, "-", "-"},      {1271, "0", "0"},    {1273, ".", "."},
    {1274, "^", "^"},      {1266, "+", "+"},    {IDC_KVB_CALCULATOR_KEY_ENTER, "Enter", "\r\n\r\n"},
};

// Ids must be unique across both tables and the page's other controls: the first match wins, and
// the function keys are searched first. Null tells OnCmdMsg that the command is no key.
const KVBCalculatorKey* FindKey(UINT id) {
    for (const KVBCalculatorKey& key : kFunctionKeys)
        if (static_cast<UINT>(key.id) == id)
            return &key;
    for (const KVBCalculatorKey& key : kNumericKeys)
        if (static_cast<UINT>(key.id) == id)
            return &key;
    return nullptr;
}

// The buttons are children of the group and the group is a child of the window, so Qt deletes them
// along with it.
QGroupBox* Keypad(QWidget* window, const char* title, int id, const KVBCalculatorKey* keys,
                  std::size_t count) {
    auto* group = new QGroupBox(title, window);
    vlm::ui::SetControlId(group, id);
    auto* grid = new QGridLayout(group);
    for (std::size_t i = 0; i < count; ++i) {
        auto* button = new QPushButton(keys[i].label, group);
        vlm::ui::SetControlId(button, keys[i].id);
        // Index 5 gives row 1, column 1. The 21st numeric key has index 20, so it starts row 5
        // and, being last, spans it; the 20th function key has index 19, ends row 4 and keeps a
        // single column.
        const int row = static_cast<int>(i) / kKeyColumns;
        const int column = static_cast<int>(i) % kKeyColumns;
        // Enter, alone in the last row, spans it.
        const bool last = i + 1 == count && column == 0;
        grid->addWidget(button, row, column, 1, last ? kKeyColumns : 1);
    }
    return group;
}

// Packs the dialog id above the low 16 bits, which hold the control id, and sets the top bit.
// Dialog 1280 with control 1260 gives 0x850004EC. A control id above 0xFFFF would run into the
// dialog id.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_CALCULATOR) << 16) | static_cast<DWORD>(control);
}

} // namespace calculator_config

// The table has no end marker, so the caller needs the count to walk it.
const KVBCalculatorKey* KVBCalculatorFunctionKeys(std::size_t& count) {
    count = std::size(calculator_config::kFunctionKeys);
    return calculator_config::kFunctionKeys;
}

const KVBCalculatorKey* KVBCalculatorNumericKeys(std::size_t& count) {
    count = std::size(calculator_config::kNumericKeys);
    return calculator_config::kNumericKeys;
}

const KVBPropertyMapEntry* CKVBCalculatorConfig::GetPropertyMap() {
    // The entries point at this page's own strings, so the map must not outlive the page. The
    // names have to match those CKVBCalculator reads, and the empty entry closes the list; another
    // property also needs a larger map_.
    map_ = {{{"CalcText", VT_BSTR, 0, &calcText},
             {"ResultVariable", VT_BSTR, 0, &resultVariable},
             {"ResultFormat", VT_BSTR, 0, &resultFormat},
             {}}};
    return map_.data();
}

const DWORD* CKVBCalculatorConfig::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros. The keypads and the Group button
    // have no entry.
    static constexpr DWORD map[] = {
        IDC_KVB_CALCULATOR_FORMAT,
        calculator_config::HelpId(IDC_KVB_CALCULATOR_FORMAT),
        IDC_KVB_CALCULATOR_RESULT,
        calculator_config::HelpId(IDC_KVB_CALCULATOR_RESULT),
        IDC_KVB_CALCULATOR_FORMULA,
        calculator_config::HelpId(IDC_KVB_CALCULATOR_FORMULA),
        IDC_KVB_CALCULATOR_FORMAT_LABEL,
        calculator_config::HelpId(IDC_KVB_CALCULATOR_FORMAT_LABEL),
        IDC_KVB_CALCULATOR_RESULT_LABEL,
        calculator_config::HelpId(IDC_KVB_CALCULATOR_RESULT_LABEL),
        IDC_KVB_CALCULATOR_FORMULA_LABEL,
        calculator_config::HelpId(IDC_KVB_CALCULATOR_FORMULA_LABEL),
        0,
        0,
    };
    return map;
}

void CKVBCalculatorConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Sets the id together with the place in the grid, as a control without its id could not be
    // found later.
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_CALCULATOR)
                        .pixmap(calculator_config::kIconSize, calculator_config::kIconSize));
    icon->setFixedSize(calculator_config::kIconSize, calculator_config::kIconSize);
    // The icon takes column 0 beside the label and the formula; everything else starts at column
    // 1.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Function:", window), IDC_KVB_CALCULATOR_FORMULA_LABEL, 0, 1, 3);
    add(new QTextEdit(window), IDC_KVB_CALCULATOR_FORMULA, 1, 1, 3);

    // The keypad keeps its size and stays centred as the page grows.
    auto* keypad = new QHBoxLayout;
    keypad->addStretch(1);
    keypad->addWidget(calculator_config::Keypad(window, "Functions", IDC_KVB_CALCULATOR_FUNCTIONS,
                                                calculator_config::kFunctionKeys,
                                                std::size(calculator_config::kFunctionKeys)));
    keypad->addWidget(calculator_config::Keypad(window, "Numeric", IDC_KVB_CALCULATOR_NUMERIC,
                                                calculator_config::kNumericKeys,
                                                std::size(calculator_config::kNumericKeys)));
    keypad->addStretch(1);
    layout->addLayout(keypad, 2, 1, 1, 3);

    add(new QLabel("Result Variable:", window), IDC_KVB_CALCULATOR_RESULT_LABEL, 3, 1);
    auto* result = new QTextEdit(window);
    // Room for about two lines, too low for a useful scroll bar.
    result->setFixedHeight(result->fontMetrics().height() * 2);
    result->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    add(result, IDC_KVB_CALCULATOR_RESULT, 3, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    // The height serves for both sides, which makes the button square.
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_CALCULATOR_GROUP, 3, 3);
    add(new QLabel("Result Format:", window), IDC_KVB_CALCULATOR_FORMAT_LABEL, 4, 1);
    auto* format = new QComboBox(window);
    format->setEditable(true);
    // Pressing Enter in the box keeps the typed format as text without adding it to the list.
    format->setInsertPolicy(QComboBox::NoInsert);
    add(format, IDC_KVB_CALCULATOR_FORMAT, 4, 2, 2);
    // Spare width goes to the column of the edit fields and spare height to the formula's row.
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBCalculatorConfig::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    formulaEdit_.SubclassDlgItem(IDC_KVB_CALCULATOR_FORMULA, this);
    resultEdit_.SubclassDlgItem(IDC_KVB_CALCULATOR_RESULT, this);
    groupButton_.SubclassDlgItem(IDC_KVB_CALCULATOR_GROUP, this);
    formatBox_.SubclassDlgItem(IDC_KVB_CALCULATOR_FORMAT, this);
    for (const char* format : calculator_config::kFormats)
        formatBox_.AddString(format);
    // Comes last, because it shows the strings in the controls attached above, and the format list
    // is already filled by then.
    UpdateData(FALSE);
    return TRUE;
}

// One function serves both directions, with dx carrying which one is meant. The format is
// exchanged as text, not as a list index, so formats outside the list survive.
void CKVBCalculatorConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_CALCULATOR_FORMULA, calcText);
    vlm::ui::DDX_Text(dx, IDC_KVB_CALCULATOR_RESULT, resultVariable);
    vlm::ui::DDX_Text(dx, IDC_KVB_CALCULATOR_FORMAT, resultFormat);
}

void CKVBCalculatorConfig::InsertKey(const char* text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    // Latin-1 is enough, since the key tables hold only ASCII.
    clipboard->setText(QString::fromLatin1(text));
    formulaEdit_.PastePlainText();
    // Clicking a key can move the focus to its button; giving it back lets the user type on in the
    // formula.
    if (QWidget* formula = GetDlgItem(IDC_KVB_CALCULATOR_FORMULA))
        formula->setFocus();
}

BOOL CKVBCalculatorConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    // Other codes skip both branches, even for the id of a key, and go to the base class.
    if (code == vlm::ui::CN_COMMAND) {
        if (id == IDC_KVB_CALCULATOR_GROUP) {
            // Fetches what has been typed first, so the menu works with the current name and not
            // the one last exchanged.
            UpdateData(TRUE);
            ShowVariableGroupMenu(IDC_KVB_CALCULATOR_RESULT, IDC_KVB_CALCULATOR_GROUP, resultVariable);
            return TRUE;
        }
        if (const KVBCalculatorKey* key = calculator_config::FindKey(id)) {
            InsertKey(key->text);
            return TRUE;
        }
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}
