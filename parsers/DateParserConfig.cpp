/*
 * Runs the "General" page of the Date Parser, where the user picks the source, the formats and the
 * languages and sees a sample date written in them. The two halves of the page are Side records,
 * so that the same methods fill, preview and store source and result alike. OnInitDialog fills the
 * controls in a fixed order and connects the signals at the end; a language change then rebuilds
 * that side's format list, and a format change redraws its example. filling_ mutes the redraw
 * while code alters a list. OnDestroy copies the controls back into the page's fields.
 */
#include "parsers/DateParserConfig.h"

#include "framework/ui/Resources.h"
#include "parsers/DateParser.h"
#include "parsers/DateTimeFormat.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Text.h"
#include "platform/win32/Nls.h"
#include "platform/win32/NlsEnum.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <cstdlib>
#include <utility>

namespace {

constexpr int kMessageDate = 0;
constexpr int kSystemDate = 1;
// Marks a format entry that is a preset or free text; other entries carry date index * 65536 +
// time index.
constexpr DWORD_PTR kNoPictures = static_cast<DWORD_PTR>(-1);
// The locale information and formatting calls write into buffers of these sizes.
constexpr int kLanguageNameSize = 256;

// The position in this list is the source kind that DDX_CBIndex exchanges, so 0 and 1 must stay
// the message and system date.
constexpr const char* kSourceKinds[] = {"Message Date", "System Date", "Custom Variable"};
constexpr const char* kPresets[] = {"Message Date Format", "RegNow Date Format", "Locale General Date",
                                    "Locale Long Date",    "Locale Short Date",  "Locale General Time"};
// Taken by position, so reordering kPresets would change the default and locked formats.
constexpr const char* kMessageDateFormat = kPresets[0];
constexpr const char* kLocaleGeneralDate = kPresets[2];

// Packs dialog and control into one number with the top bit set: dialog 210 and control 228 give
// 0x80D200E4.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

// The sample every example shows: 1 April 2002 18:45:30 local time (a Monday).
constexpr SYSTEMTIME kSample{2002, 4, 1, 1, 18, 45, 30, 0};

// The enumeration callbacks carry no context; the page fills one list at a time on its own thread.
thread_local std::vector<std::string>* enumerated = nullptr;
// Copies the text, whose buffer belongs to the system, and returns TRUE so that the enumeration
// goes on.
BOOL CollectEnumerated(LPSTR text) {
    enumerated->emplace_back(text);
    return TRUE;
}
// The call must run the enumeration to its end before returning, because the callback fills a
// local list. It cannot be nested: the inner call would clear the pointer the outer one still
// needs.
template <class Call> std::vector<std::string> Enumerate(Call call) {
    std::vector<std::string> texts;
    enumerated = &texts;
    call();
    enumerated = nullptr;
    return texts;
}

QComboBox* Combo(vlm::ui::Window& window) {
    return qobject_cast<QComboBox*>(window.GetWidget());
}

// The first item equal to text, letter case aside, or -1.
int FindStringExact(vlm::ui::ComboBox& box, const std::string& text) {
    const QString wanted = vlm::ui::ToQString(text);
    QComboBox* combo = Combo(box);
    for (int i = 0; combo && i < combo->count(); ++i)
        if (QString::compare(combo->itemText(i), wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::string EditText(vlm::ui::ComboBox& box) {
    QComboBox* combo = Combo(box);
    return combo ? vlm::ui::FromQString(combo->currentText()) : std::string();
}

void SetEditText(vlm::ui::ComboBox& box, const std::string& text) {
    if (QComboBox* combo = Combo(box))
        combo->setEditText(vlm::ui::ToQString(text));
}

} // namespace

CKVBDateParserConfig::CKVBDateParserConfig() : CKVBVariablePage("General") {
    // Both sides point at this page's own fields, so FillFormats, TakeFormat and the others write
    // straight into them. The pointers hold for this object and would be wrong in a copy.
    source_.formatId = IDC_KVB_DATE_SOURCE_FORMAT;
    source_.languageId = IDC_KVB_DATE_SOURCE_LANGUAGE;
    source_.exampleId = IDC_KVB_DATE_SOURCE_EXAMPLE;
    source_.format = &sourceFormat;
    source_.dateFormat = &sourceDateFormat;
    source_.timeFormat = &sourceTimeFormat;
    source_.lcid = &sourceLCID;
    result_.formatId = IDC_KVB_DATE_RESULT_FORMAT;
    result_.languageId = IDC_KVB_DATE_RESULT_LANGUAGE;
    result_.exampleId = IDC_KVB_DATE_RESULT_EXAMPLE;
    result_.format = &resultFormat;
    result_.dateFormat = &resultDateFormat;
    result_.timeFormat = &resultTimeFormat;
    result_.lcid = &resultLCID;
}

const DWORD* CKVBDateParserConfig::GetHelpIdMap() {
    static constexpr int kOwn[] = {
        IDC_KVB_DATE_SOURCE_FORMAT_LABEL, IDC_KVB_DATE_SOURCE_FORMAT,  IDC_KVB_DATE_SOURCE_EXAMPLE_LABEL,
        IDC_KVB_DATE_RESULT_FORMAT_LABEL, IDC_KVB_DATE_RESULT_FORMAT,  IDC_KVB_DATE_RESULT_EXAMPLE_LABEL,
        IDC_KVB_DATE_SOURCE_KIND,         IDC_KVB_DATE_SOURCE_NAME,    IDC_KVB_DATE_SOURCE_LANGUAGE_LABEL,
        IDC_KVB_DATE_SOURCE_LANGUAGE,     IDC_KVB_DATE_ADJUST,         IDC_KVB_DATE_RESULT_LANGUAGE_LABEL,
        IDC_KVB_DATE_RESULT_LANGUAGE,     IDC_KVB_DATE_SOURCE_EXAMPLE, IDC_KVB_DATE_RESULT_EXAMPLE};
    // Built once and kept for the life of the program, since the returned pointer leads into it.
    // The pair of zeros at the end closes the list.
    static const std::vector<DWORD> map = [] {
        // The Name field is the one of the Block Parser's page (dialog 210).
        std::vector<DWORD> pairs = {IDC_KVB_DATE_NAME, HelpId(210, IDC_KVB_DATE_NAME)};
        for (const int id : kOwn) {
            pairs.push_back(static_cast<DWORD>(id));
            pairs.push_back(HelpId(IDD_KVB_DATE_PARSER, id));
        }
        pairs.push_back(0);
        pairs.push_back(0);
        return pairs;
    }();
    return map.data();
}

void CKVBDateParserConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto place = [](QGridLayout* grid, QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        grid->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_DATE_PARSER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    place(layout, new QLabel("Name:", window), IDC_KVB_DATE_NAME_LABEL, 0, 1);
    place(layout, new QLineEdit(window), IDC_KVB_DATE_NAME, 0, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    place(layout, group, IDC_KVB_DATE_GROUP, 0, 3);

    // One side: format, language and example rows under a group box; the source side has the kind
    // list and the variable field above them.
    const auto side = [&](const char* title, int boxId, int row, int firstRow, int formatLabel, int formatId,
                          int languageLabel, int languageId, int exampleLabel, int exampleId) {
        auto* box = new QGroupBox(title, window);
        vlm::ui::SetControlId(box, boxId);
        auto* grid = new QGridLayout(box);
        place(grid, new QLabel("Format:", box), formatLabel, firstRow, 0);
        auto* format = new QComboBox(box);
        format->setEditable(true);
        // Typed text must not become a list entry by itself, because it would lack the item data
        // that UpdateExample and TakeFormat read.
        format->setInsertPolicy(QComboBox::NoInsert);
        // Completion could replace typed letters with those of a similar entry, and letter case
        // matters in a picture: MM is the month, mm the minute.
        format->setCompleter(nullptr);
        place(grid, format, formatId, firstRow, 1);
        place(grid, new QLabel("Language:", box), languageLabel, firstRow + 1, 0);
        auto* language = new QComboBox(box);
        vlm::ui::SetComboStyle(language, vlm::ui::CBS_SORT);
        place(grid, language, languageId, firstRow + 1, 1);
        place(grid, new QLabel("Example:", box), exampleLabel, firstRow + 2, 0);
        auto* example = new QLineEdit(box);
        example->setReadOnly(true);
        place(grid, example, exampleId, firstRow + 2, 1);
        grid->setColumnStretch(1, 1);
        layout->addWidget(box, row, 1, 1, 3);
        return grid;
    };
    // Row 0 of this group stays free for the kind list and the variable field, hence the first row
    // 1.
    QGridLayout* input =
        side("Input Source", IDC_KVB_DATE_INPUT_GROUP, 1, 1, IDC_KVB_DATE_SOURCE_FORMAT_LABEL,
             IDC_KVB_DATE_SOURCE_FORMAT, IDC_KVB_DATE_SOURCE_LANGUAGE_LABEL, IDC_KVB_DATE_SOURCE_LANGUAGE,
             IDC_KVB_DATE_SOURCE_EXAMPLE_LABEL, IDC_KVB_DATE_SOURCE_EXAMPLE);
    auto* kinds = new QComboBox(window);
    for (const char* kind : kSourceKinds)
        kinds->addItem(kind);
    place(input, kinds, IDC_KVB_DATE_SOURCE_KIND, 0, 0);
    auto* variable = new QTextEdit(window);
    variable->setFixedHeight(kinds->sizeHint().height());
    variable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(input, variable, IDC_KVB_DATE_SOURCE_NAME, 0, 1);
    side("Output Result", IDC_KVB_DATE_OUTPUT_GROUP, 2, 0, IDC_KVB_DATE_RESULT_FORMAT_LABEL,
         IDC_KVB_DATE_RESULT_FORMAT, IDC_KVB_DATE_RESULT_LANGUAGE_LABEL, IDC_KVB_DATE_RESULT_LANGUAGE,
         IDC_KVB_DATE_RESULT_EXAMPLE_LABEL, IDC_KVB_DATE_RESULT_EXAMPLE);
    place(layout, new QCheckBox("Adjust Time Zones", window), IDC_KVB_DATE_ADJUST, 3, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(4, 1);
}

BOOL CKVBDateParserConfig::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    for (auto [side, fallback] :
         {std::pair{&source_, kMessageDateFormat}, std::pair{&result_, kLocaleGeneralDate}}) {
        // A locale of 0 means none was chosen yet, and the system's is used.
        if (*side->lcid == 0)
            *side->lcid = static_cast<LONG>(GetSystemDefaultLCID());
        // Settings stored as a pair are shown as one text: "dd.MM.yy" and "HH:mm" become "dd.MM.yy
        // HH:mm".
        if (side->format->empty()) {
            *side->format = *side->dateFormat;
            if (!side->format->empty())
                *side->format += ' ';
            *side->format += *side->timeFormat;
        }
        if (side->format->empty())
            *side->format = fallback;
    }
    nameEdit_.SubclassDlgItem(IDC_KVB_DATE_NAME, this);
    groupButton_.SubclassDlgItem(IDC_KVB_DATE_GROUP, this);
    sourceNameEdit_.SubclassDlgItem(IDC_KVB_DATE_SOURCE_NAME, this);
    sourceNameEdit_.SetPlaceholderForm(FALSE);
    for (Side* side : {&source_, &result_}) {
        side->formatBox.SubclassDlgItem(side->formatId, this);
        side->languageBox.SubclassDlgItem(side->languageId, this);
    }
    // FillFormats reads the selected language, so the languages come first.
    FillLanguages();
    // Puts the fields into the controls before OnSourceKindChange reads them back; the other way
    // round, empty controls would overwrite the stored values.
    UpdateData(FALSE);
    FillFormats(source_);
    FillFormats(result_);
    OnSourceKindChange();
    UpdateExample(result_);

    // Connected after the filling, so that the setup above triggers none of these handlers.
    if (auto* kinds = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_DATE_SOURCE_KIND)))
        QObject::connect(kinds, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this](int) { OnSourceKindChange(); });
    for (Side* side : {&source_, &result_}) {
        QObject::connect(Combo(side->languageBox), &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this, side](int) { OnLanguageChange(*side); });
        QComboBox* format = Combo(side->formatBox);
        QObject::connect(format, &QComboBox::currentIndexChanged, ConnectionContext(), [this, side](int) {
            if (!filling_)
                UpdateExample(*side);
        });
        // textEdited reports the user's typing and not text set by code, so SetEditText does not
        // come back here.
        if (QLineEdit* edit = format->lineEdit())
            QObject::connect(edit, &QLineEdit::textEdited, ConnectionContext(),
                             [this, side](const QString&) { OnFormatTyped(*side); });
    }
    return TRUE;
}

// Formats and languages are not exchanged here: FillFormats stores the language and TakeFormat the
// format.
void CKVBDateParserConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_DATE_NAME, name);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DATE_SOURCE_KIND, sourceKind);
    vlm::ui::DDX_Text(dx, IDC_KVB_DATE_SOURCE_NAME, sourceName);
    vlm::ui::DDX_Check(dx, IDC_KVB_DATE_ADJUST, adjust);
}

BOOL CKVBDateParserConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_DATE_GROUP) {
        UpdateData(TRUE);
        ShowVariableGroupMenu(IDC_KVB_DATE_NAME, IDC_KVB_DATE_GROUP, name);
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBDateParserConfig::FillLanguages() {
    const std::vector<std::string> locales =
        Enumerate([] { EnumSystemLocalesA(CollectEnumerated, LCID_INSTALLED); });
    for (Side* side : {&source_, &result_}) {
        side->languageBox.ResetContent();
        for (const std::string& text : locales) {
            // The system hands over locale identifiers as hexadecimal text: "00000409" is 1033.
            const LCID lcid = static_cast<LCID>(std::strtoul(text.c_str(), nullptr, 16));
            char language[kLanguageNameSize];
            if (!GetLocaleInfoA(lcid, LOCALE_SLANGUAGE, language, sizeof language))
                continue;
            // The list is sorted, so a new item may land among the others; its data has to go to
            // the index AddString returns.
            const int at = side->languageBox.AddString(language);
            side->languageBox.SetItemData(at, lcid);
        }
        side->languageBox.SetCurSel(-1);
        // Selected after the list is complete, because sorted inserts shift earlier items. If the
        // stored locale is not in the list, nothing is selected and FillFormats keeps the stored
        // value.
        for (int i = 0; i < side->languageBox.GetCount(); ++i)
            if (side->languageBox.GetItemData(i) == static_cast<DWORD_PTR>(static_cast<LCID>(*side->lcid)))
                side->languageBox.SetCurSel(i);
    }
}

void CKVBDateParserConfig::FillFormats(Side& side) {
    const int language = side.languageBox.GetCurSel();
    if (language >= 0)
        *side.lcid = static_cast<LONG>(side.languageBox.GetItemData(language));
    const LCID lcid = static_cast<LCID>(*side.lcid);
    side.dates = Enumerate([lcid] { EnumDateFormatsA(CollectEnumerated, lcid, DATE_LONGDATE); });
    side.times = Enumerate([lcid] { EnumTimeFormatsA(CollectEnumerated, lcid, 0); });

    filling_ = true;
    // Emptying the box also drops the text in its edit field, so that text is saved here and put
    // back at the end.
    const std::string typed = EditText(side.formatBox);
    side.formatBox.ResetContent();
    for (const char* preset : kPresets)
        side.formatBox.SetItemData(side.formatBox.AddString(preset), kNoPictures);
    // Pairs each date with each time and packs both indexes: date 2 and time 3 give 2 * 65536 + 3
    // = 131075.
    for (std::size_t i = 0; i < side.dates.size(); ++i)
        for (std::size_t j = 0; j < side.times.size(); ++j)
            side.formatBox.SetItemData(side.formatBox.AddString(side.dates[i] + ' ' + side.times[j]),
                                       i * 65536 + j);
    if (!side.format->empty()) {
        int at = FindStringExact(side.formatBox, *side.format);
        // A stored format that matches neither preset nor pair is added as free text, so that it
        // can be selected.
        if (at < 0) {
            at = side.formatBox.AddString(*side.format);
            side.formatBox.SetItemData(at, kNoPictures);
        }
        side.formatBox.SetCurSel(at);
    }
    // The typed text wins over the selection just made, so the edit field may differ from the
    // selected item.
    if (!typed.empty())
        SetEditText(side.formatBox, typed);
    filling_ = false;
}

void CKVBDateParserConfig::UpdateExample(Side& side) {
    const int at = side.formatBox.GetCurSel();
    if (at < 0)
        return;
    const DWORD_PTR data = side.formatBox.GetItemData(at);
    const LCID lcid = static_cast<LCID>(*side.lcid);
    if (data == kNoPictures) {
        ShowExample(side, KVBFormatDateTime(side.formatBox.GetLBText(at), "", kSample, lcid));
        return;
    }
    // Undoes the packing: 131075 gives date 2 and time 3.
    const std::size_t date = data / 65536;
    const std::size_t time = data % 65536;
    if (date < side.dates.size() && time < side.times.size())
        ShowExample(side, KVBFormatDateTime(side.dates[date], side.times[time], kSample, lcid));
}

void CKVBDateParserConfig::OnLanguageChange(Side& side) {
    UpdateData(TRUE);
    FillFormats(side);
    // The text may differ from the selected item after FillFormats, so the example follows the
    // text.
    OnFormatTyped(side);
}

void CKVBDateParserConfig::OnFormatTyped(Side& side) {
    ShowExample(side,
                KVBFormatDateTime(EditText(side.formatBox), "", kSample, static_cast<LCID>(*side.lcid)));
}

void CKVBDateParserConfig::OnSourceKindChange() {
    UpdateData(TRUE);
    // Kinds 0 and 1 have a fixed format, so it is selected and the three controls are disabled;
    // kind 2 leaves them to the user.
    const bool locked = sourceKind == kMessageDate || sourceKind == kSystemDate;
    if (locked) {
        // The selection would redraw the example through the signal; UpdateExample at the end does
        // it once.
        filling_ = true;
        source_.formatBox.SetCurSel(FindStringExact(
            source_.formatBox, sourceKind == kMessageDate ? kMessageDateFormat : kLocaleGeneralDate));
        filling_ = false;
    }
    for (const int id : {IDC_KVB_DATE_SOURCE_NAME, IDC_KVB_DATE_SOURCE_FORMAT, IDC_KVB_DATE_SOURCE_LANGUAGE})
        Enable(id, !locked);
    UpdateExample(source_);
}

void CKVBDateParserConfig::ShowExample(const Side& side, const std::string& text) {
    if (auto* example = qobject_cast<QLineEdit*>(GetDlgItem(side.exampleId)))
        example->setText(vlm::ui::ToQString(text));
}

// Stores the text as the format and, if it is a pair from the list, also its two pictures. The
// pair is emptied first, so presets and free text leave no pictures of an earlier choice.
void CKVBDateParserConfig::TakeFormat(Side& side) {
    *side.format = EditText(side.formatBox);
    side.dateFormat->clear();
    side.timeFormat->clear();
    // Searched by text and not by selection, which may lag behind what was typed.
    const int at = FindStringExact(side.formatBox, *side.format);
    if (at < 0)
        return;
    const DWORD_PTR data = side.formatBox.GetItemData(at);
    if (data == kNoPictures)
        return;
    const std::size_t date = data / 65536;
    const std::size_t time = data % 65536;
    if (date < side.dates.size() && time < side.times.size()) {
        *side.dateFormat = side.dates[date];
        *side.timeFormat = side.times[time];
    }
}

void CKVBDateParserConfig::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

void CKVBDateParserConfig::OnDestroy() {
    // The controls are read before the base class's OnDestroy, while they still exist.
    UpdateData(TRUE);
    TakeFormat(source_);
    TakeFormat(result_);
    CKVBVariablePage::OnDestroy();
}
