#include "output/AttachmentsWriterConfig.h"

#include "framework/text/UniqueNames.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/Resources.h"
#include "output/AttachmentNaming.h"
#include "output/AttachmentsWriter.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Text.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <strings.h>

namespace {
constexpr int kAttachIconSize = 32;
// Both pages are one size, as their templates are, so the fixed sheet keeps its size from page to page.
constexpr int kAttachPageWidth = 640;
constexpr int kAttachPageHeight = 400;
constexpr const char* kAttachDatePictures[] = {"yyyy-MM-dd", "yyyy.MM.dd",  "yyyy_MM_dd",
                                               "yyyyMMdd",   "yyyy-MMM-dd", "yyyy-MMMM-dd"};
constexpr const char* kAttachTimePictures[] = {"HH-mm-ss", "HH.mm.ss", "HH_mm_ss", "HHmmss"};
// The page's group box "SubDirectory Name" takes the help of the General page's control of its id.
constexpr DWORD kAttachDirBoxHelpId = 0x840C01B2;

constexpr DWORD AttachHelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

// {control id, help id} pairs ended by 0, 0.
std::vector<DWORD> AttachHelpMap(int dialog, std::initializer_list<int> controls) {
    std::vector<DWORD> pairs;
    for (const int id : controls) {
        pairs.push_back(static_cast<DWORD>(id));
        pairs.push_back(AttachHelpId(dialog, id));
    }
    pairs.push_back(0);
    pairs.push_back(0);
    return pairs;
}

QLabel* AttachIcon(QWidget* window) {
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_ATTACHMENTS_WRITER).pixmap(kAttachIconSize, kAttachIconSize));
    icon->setFixedSize(kAttachIconSize, kAttachIconSize);
    return icon;
}

QTextEdit* AttachLineEdit(QWidget* window) {
    auto* edit = new QTextEdit(window);
    edit->setFixedHeight(edit->fontMetrics().height() * 2);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return edit;
}

std::string AttachTrimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Selects the entry equal to picture (letter case ignored), inserting it first when there is none.
void SelectPicture(QComboBox* box, const std::string& picture) {
    if (!box)
        return;
    for (int i = 0; i < box->count(); ++i)
        if (strcasecmp(vlm::ui::FromQString(box->itemText(i)).c_str(), picture.c_str()) == 0) {
            box->setCurrentIndex(i);
            return;
        }
    box->insertItem(0, vlm::ui::ToQString(picture));
    box->setCurrentIndex(0);
}

// An identifier length in 0 .. kKVBMaxRandomIdLength, or a failed exchange with the range message.
void ExchangeIdLength(vlm::ui::DataExchange& dx, int id, LONG& length) {
    vlm::ui::DDX_Text(dx, id, length);
    if (!dx.Saving() || dx.Failed() || (length >= 0 && length <= kKVBMaxRandomIdLength))
        return;
    const std::string text =
        "Please enter an integer between 0 and " + std::to_string(kKVBMaxRandomIdLength) + ".";
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
    dx.Fail();
}
} // namespace

CKVBAttachConfigDialog::CKVBAttachConfigDialog() : CKVBPropertyPageWithToolbar("General") {}

const std::string* CKVBAttachConfigDialog::RecordedGroup(const std::string& text) {
    if (const std::string* group = GetGrid().FindVariableGroup(text))
        return group;
    return FindVariableGroup(text);
}

const DWORD* CKVBAttachConfigDialog::GetHelpIdMap() {
    static const std::vector<DWORD> map = AttachHelpMap(
        IDD_KVB_ATTACHMENTS_WRITER,
        {IDC_KVB_ATTACH_FOLDER_LABEL, IDC_KVB_ATTACH_FOLDER, IDC_KVB_ATTACH_BROWSE, IDC_KVB_ATTACH_VARIABLES,
         IDC_KVB_ATTACH_STORE_LABEL, IDC_KVB_ATTACH_STORE, IDC_KVB_ATTACH_GROUP});
    return map.data();
}

void CKVBAttachConfigDialog::CreateControls(QWidget* window) {
    window->setMinimumSize(kAttachPageWidth, kAttachPageHeight);
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    layout->addWidget(AttachIcon(window), 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Output Directory for Attachment Files", window), IDC_KVB_ATTACH_FOLDER_LABEL, 0, 1, 3);
    add(AttachLineEdit(window), IDC_KVB_ATTACH_FOLDER, 1, 1, 2);
    add(new QPushButton("Browse...", window), IDC_KVB_ATTACH_BROWSE, 1, 3);
    add(new vlm::ui::GridWindow(window), IDC_KVB_ATTACH_VARIABLES, 2, 1, 3);
    add(new QLabel("Store All Filenames into Variable:", window), IDC_KVB_ATTACH_STORE_LABEL, 3, 1, 3);
    add(new QLineEdit(window), IDC_KVB_ATTACH_STORE, 4, 1, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Setup Variable Group");
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_ATTACH_GROUP, 4, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(2, 1);
}

BOOL CKVBAttachConfigDialog::OnInitDialog() {
    CKVBPropertyPageWithToolbar::OnInitDialog();
    folderEdit_.SubclassDlgItem(IDC_KVB_ATTACH_FOLDER, this);
    storeEdit_.SubclassDlgItem(IDC_KVB_ATTACH_STORE, this);
    groupButton_.SubclassDlgItem(IDC_KVB_ATTACH_GROUP, this);
    loadedStoreName_ = storeName;
    InitVariableGrid();
    return TRUE;
}

void CKVBAttachConfigDialog::InitVariableGrid() {
    InitGridFromText(outputVariables, "Variable List for File Names", IDC_KVB_ATTACH_VARIABLES,
                     IDC_KVB_ATTACH_BROWSE);
    SetRowsMoving(FALSE);
    loadedNames_.Load(GetGrid());
}

void CKVBAttachConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_FOLDER, outputDirName);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_STORE, storeName);
}

void CKVBAttachConfigDialog::ReadVariableGrid() {
    CKVBGridPage& grid = GetGrid();
    outputVariables.clear();
    rows.clear();
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        const std::string text = grid.GetItemText(row, 0);
        const std::string name = AttachTrimmed(text);
        if (name.empty())
            continue;
        KVBVariableRow variable{name, text, loadedNames_.Of(grid, row)};
        outputVariables += name + "\n";
        rows.push_back(std::move(variable));
    }
}

void CKVBAttachConfigDialog::OnDestroy() {
    UpdateData(TRUE);
    ReadVariableGrid();
    const std::string typed = storeName;
    storeName = AttachTrimmed(storeName);
    rows.push_back({storeName, typed, loadedStoreName_});
    CKVBPropertyPageWithToolbar::OnDestroy();
}

void CKVBAttachConfigDialog::OnBrowse() {
    UpdateData(TRUE);
    std::string folder = outputDirName;
    KVBBrowseForFolder(folder, GetWidget(), nullptr);
    if (folder.empty())
        return;
    outputDirName = folder;
    UpdateData(FALSE);
}

BOOL CKVBAttachConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_ATTACH_GROUP) {
        std::string text;
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_KVB_ATTACH_STORE)))
            text = vlm::ui::FromQString(edit->text());
        ShowVariableGroupMenu(IDC_KVB_ATTACH_STORE, IDC_KVB_ATTACH_GROUP, text);
        return TRUE;
    }
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_ATTACH_BROWSE) {
        OnBrowse();
        return TRUE;
    }
    return CKVBPropertyPageWithToolbar::OnCmdMsg(id, code, state);
}

CKVBAttachAdvancedConfigDialog::CKVBAttachAdvancedConfigDialog() : CKVBVariablePage("Advanced") {
    GetLocalTime(&constructed_);
}

const DWORD* CKVBAttachAdvancedConfigDialog::GetHelpIdMap() {
    static const std::vector<DWORD> map = [] {
        std::vector<DWORD> pairs = AttachHelpMap(
            IDD_KVB_ATTACHMENTS_WRITER_ADVANCED,
            {IDC_KVB_ATTACH_DIR_PREFIX_LABEL, IDC_KVB_ATTACH_DIR_PREFIX, IDC_KVB_ATTACH_DIR_CHECK_DATE,
             IDC_KVB_ATTACH_DIR_DATE, IDC_KVB_ATTACH_DIR_CHECK_TIME, IDC_KVB_ATTACH_DIR_TIME,
             IDC_KVB_ATTACH_DIR_CHECK_ID, IDC_KVB_ATTACH_DIR_ID, IDC_KVB_ATTACH_FILE_BOX,
             IDC_KVB_ATTACH_FILE_PREFIX_LABEL, IDC_KVB_ATTACH_FILE_PREFIX, IDC_KVB_ATTACH_FILE_CHECK_DATE,
             IDC_KVB_ATTACH_FILE_DATE, IDC_KVB_ATTACH_FILE_CHECK_TIME, IDC_KVB_ATTACH_FILE_TIME,
             IDC_KVB_ATTACH_FILE_CHECK_ID, IDC_KVB_ATTACH_FILE_ID, IDC_KVB_ATTACH_SAMPLE_LABEL,
             IDC_KVB_ATTACH_SAMPLE});
        pairs.insert(pairs.end() - 2, {static_cast<DWORD>(IDC_KVB_ATTACH_DIR_BOX), kAttachDirBoxHelpId});
        return pairs;
    }();
    return map.data();
}

void CKVBAttachAdvancedConfigDialog::CreateControls(QWidget* window) {
    window->setMinimumSize(kAttachPageWidth, kAttachPageHeight);
    auto* layout = new QGridLayout(window);
    layout->addWidget(AttachIcon(window), 0, 0, 2, 1, Qt::AlignTop);
    const auto place = [](QGridLayout* grid, QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        grid->addWidget(control, row, col, 1, colSpan);
    };
    const auto picture = [](QWidget* parent, const auto& pictures) {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        for (const char* text : pictures)
            box->addItem(text);
        return box;
    };
    const auto side = [&](const char* title, int boxId, int row, int prefixLabel, int prefixId, int checkDate,
                          int dateId, int checkTime, int timeId, int checkId, int lengthId) {
        auto* box = new QGroupBox(title, window);
        vlm::ui::SetControlId(box, boxId);
        auto* grid = new QGridLayout(box);
        place(grid, new QLabel("Prefix:", box), prefixLabel, 0, 0);
        place(grid, AttachLineEdit(box), prefixId, 0, 1);
        place(grid, new QCheckBox("Add Date:", box), checkDate, 1, 0);
        place(grid, picture(box, kAttachDatePictures), dateId, 1, 1);
        place(grid, new QCheckBox("Add Time:", box), checkTime, 2, 0);
        place(grid, picture(box, kAttachTimePictures), timeId, 2, 1);
        place(grid, new QCheckBox("Add Unique Identificator with Length:", box), checkId, 3, 0);
        place(grid, new QLineEdit(box), lengthId, 3, 1);
        grid->setColumnStretch(1, 1);
        layout->addWidget(box, row, 1, 1, 2);
    };
    side("SubDirectory Name", IDC_KVB_ATTACH_DIR_BOX, 0, IDC_KVB_ATTACH_DIR_PREFIX_LABEL,
         IDC_KVB_ATTACH_DIR_PREFIX, IDC_KVB_ATTACH_DIR_CHECK_DATE, IDC_KVB_ATTACH_DIR_DATE,
         IDC_KVB_ATTACH_DIR_CHECK_TIME, IDC_KVB_ATTACH_DIR_TIME, IDC_KVB_ATTACH_DIR_CHECK_ID,
         IDC_KVB_ATTACH_DIR_ID);
    side("Output File Name", IDC_KVB_ATTACH_FILE_BOX, 1, IDC_KVB_ATTACH_FILE_PREFIX_LABEL,
         IDC_KVB_ATTACH_FILE_PREFIX, IDC_KVB_ATTACH_FILE_CHECK_DATE, IDC_KVB_ATTACH_FILE_DATE,
         IDC_KVB_ATTACH_FILE_CHECK_TIME, IDC_KVB_ATTACH_FILE_TIME, IDC_KVB_ATTACH_FILE_CHECK_ID,
         IDC_KVB_ATTACH_FILE_ID);
    auto* sampleLabel = new QLabel("Sample:", window);
    vlm::ui::SetControlId(sampleLabel, IDC_KVB_ATTACH_SAMPLE_LABEL);
    layout->addWidget(sampleLabel, 2, 1);
    auto* sample = new QLineEdit(window);
    sample->setReadOnly(true);
    vlm::ui::SetControlId(sample, IDC_KVB_ATTACH_SAMPLE);
    layout->addWidget(sample, 2, 2);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBAttachAdvancedConfigDialog::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    dirPrefixEdit_.SubclassDlgItem(IDC_KVB_ATTACH_DIR_PREFIX, this);
    filePrefixEdit_.SubclassDlgItem(IDC_KVB_ATTACH_FILE_PREFIX, this);
    UpdateData(FALSE);
    const std::pair<int, const std::string*> pictures[] = {{IDC_KVB_ATTACH_DIR_DATE, &directory.date},
                                                           {IDC_KVB_ATTACH_DIR_TIME, &directory.time},
                                                           {IDC_KVB_ATTACH_FILE_DATE, &file.date},
                                                           {IDC_KVB_ATTACH_FILE_TIME, &file.time}};
    const auto update = [this] { UpdateControls(); };
    for (const auto& [id, stored] : pictures) {
        auto* box = qobject_cast<QComboBox*>(GetDlgItem(id));
        SelectPicture(box, *stored);
        if (box)
            QObject::connect(box, &QComboBox::currentTextChanged, ConnectionContext(), update);
    }
    for (const int id :
         {IDC_KVB_ATTACH_DIR_CHECK_DATE, IDC_KVB_ATTACH_DIR_CHECK_TIME, IDC_KVB_ATTACH_DIR_CHECK_ID,
          IDC_KVB_ATTACH_FILE_CHECK_DATE, IDC_KVB_ATTACH_FILE_CHECK_TIME, IDC_KVB_ATTACH_FILE_CHECK_ID})
        if (auto* check = qobject_cast<QCheckBox*>(GetDlgItem(id)))
            QObject::connect(check, &QCheckBox::toggled, ConnectionContext(), update);
    for (const int id : {IDC_KVB_ATTACH_DIR_PREFIX, IDC_KVB_ATTACH_FILE_PREFIX})
        if (auto* edit = qobject_cast<QTextEdit*>(GetDlgItem(id)))
            QObject::connect(edit, &QTextEdit::textChanged, ConnectionContext(), update);
    for (const int id : {IDC_KVB_ATTACH_DIR_ID, IDC_KVB_ATTACH_FILE_ID})
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            QObject::connect(edit, &QLineEdit::textChanged, ConnectionContext(), update);
    UpdateControls();
    return TRUE;
}

void CKVBAttachAdvancedConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_DIR_PREFIX, directory.prefix);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_DIR_CHECK_DATE, directory.checkDate);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_DIR_DATE, directory.date);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_DIR_CHECK_TIME, directory.checkTime);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_DIR_TIME, directory.time);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_DIR_CHECK_ID, directory.checkId);
    ExchangeIdLength(dx, IDC_KVB_ATTACH_DIR_ID, directory.idLength);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_FILE_PREFIX, file.prefix);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_FILE_CHECK_DATE, file.checkDate);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_FILE_DATE, file.date);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_FILE_CHECK_TIME, file.checkTime);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_FILE_TIME, file.time);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_FILE_CHECK_ID, file.checkId);
    ExchangeIdLength(dx, IDC_KVB_ATTACH_FILE_ID, file.idLength);
}

KVBAttachNamingFields CKVBAttachAdvancedConfigDialog::Shown(int prefixId, int checkDateId, int dateId,
                                                            int checkTimeId, int timeId, int checkId,
                                                            int lengthId) const {
    const auto checked = [this](int id) {
        auto* check = qobject_cast<QCheckBox*>(GetDlgItem(id));
        return check && check->isChecked() ? TRUE : FALSE;
    };
    const auto picture = [this](int id) {
        auto* box = qobject_cast<QComboBox*>(GetDlgItem(id));
        return box ? vlm::ui::FromQString(box->currentText()) : std::string();
    };
    KVBAttachNamingFields fields;
    if (auto* edit = qobject_cast<QTextEdit*>(GetDlgItem(prefixId)))
        fields.prefix = vlm::ui::FromQString(edit->toPlainText());
    fields.checkDate = checked(checkDateId);
    fields.date = picture(dateId);
    fields.checkTime = checked(checkTimeId);
    fields.time = picture(timeId);
    fields.checkId = checked(checkId);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(lengthId)))
        fields.idLength = edit->text().toLong();
    return fields;
}

std::string CKVBAttachAdvancedConfigDialog::SampleParts(const KVBAttachNamingFields& fields,
                                                        SampleId& id) const {
    const KVBNameAdditions additions{fields.checkDate != FALSE, fields.date,
                                     fields.checkTime != FALSE, fields.time,
                                     fields.checkId != FALSE,   fields.idLength};
    std::string parts = additions.DateAndTime(constructed_);
    if (!additions.addId)
        return parts;
    if (additions.idLength != id.length) {
        id.id = KVBMakeRandomName(additions.IdLength());
        id.length = additions.idLength;
    }
    return parts + id.id;
}

void CKVBAttachAdvancedConfigDialog::UpdateControls() {
    const std::pair<int, int> follows[] = {{IDC_KVB_ATTACH_DIR_DATE, IDC_KVB_ATTACH_DIR_CHECK_DATE},
                                           {IDC_KVB_ATTACH_DIR_TIME, IDC_KVB_ATTACH_DIR_CHECK_TIME},
                                           {IDC_KVB_ATTACH_DIR_ID, IDC_KVB_ATTACH_DIR_CHECK_ID},
                                           {IDC_KVB_ATTACH_FILE_DATE, IDC_KVB_ATTACH_FILE_CHECK_DATE},
                                           {IDC_KVB_ATTACH_FILE_TIME, IDC_KVB_ATTACH_FILE_CHECK_TIME},
                                           {IDC_KVB_ATTACH_FILE_ID, IDC_KVB_ATTACH_FILE_CHECK_ID}};
    for (const auto& [control, check] : follows) {
        auto* box = qobject_cast<QCheckBox*>(GetDlgItem(check));
        if (QWidget* widget = GetDlgItem(control))
            widget->setEnabled(box && box->isChecked());
    }
    const KVBAttachNamingFields dir =
        Shown(IDC_KVB_ATTACH_DIR_PREFIX, IDC_KVB_ATTACH_DIR_CHECK_DATE, IDC_KVB_ATTACH_DIR_DATE,
              IDC_KVB_ATTACH_DIR_CHECK_TIME, IDC_KVB_ATTACH_DIR_TIME, IDC_KVB_ATTACH_DIR_CHECK_ID,
              IDC_KVB_ATTACH_DIR_ID);
    const KVBAttachNamingFields name =
        Shown(IDC_KVB_ATTACH_FILE_PREFIX, IDC_KVB_ATTACH_FILE_CHECK_DATE, IDC_KVB_ATTACH_FILE_DATE,
              IDC_KVB_ATTACH_FILE_CHECK_TIME, IDC_KVB_ATTACH_FILE_TIME, IDC_KVB_ATTACH_FILE_CHECK_ID,
              IDC_KVB_ATTACH_FILE_ID);
    const std::string sample = "/" + dir.prefix + SampleParts(dir, directoryId_) + "/" + name.prefix +
                               "filename" + SampleParts(name, fileId_) + ".ext";
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_KVB_ATTACH_SAMPLE)))
        edit->setText(vlm::ui::ToQString(sample));
}
