/*
 * Lets the user choose a Eudora mailbox from a tree, or name a file directly. The starting folder
 * comes from Eudora's registry command line or from a custom directory, and the tree is filled by
 * reading the descmap.pce list in that folder and, recursively, in its subfolders. Tree items
 * carry a number that leads to a path in paths_, so tree and paths are rebuilt together. Check
 * boxes and Browse buttons update the members first, then the tree and the enabled state. The
 * result is worked out as the window is destroyed, and the caller takes it after OK.
 */
#include "accounts/EudoraFoldersDialog.h"

#include "accounts/RegistryText.h"
#include "framework/ui/FileDialogs.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/win32/AsciiCase.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

namespace {
constexpr int kEudoraImageSize = 16;
constexpr int kEudoraImageCount = 6;
// The registry value's buffer, terminator included (MAX_PATH + 1).
constexpr DWORD kCommandLineSize = 261;
constexpr int kEudoraPathSize = 260;
constexpr const char* kEudoraFileFilter = "Qualcomm Eudora Folder Files (*.mbx)|*.mbx|All Files (*.*)|*.*||";

std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // A nonblank character is known to exist here, so the second search cannot fail. For a space,
    // a tab, "Mail" and a space, the positions are 2 and 5, giving length 4.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The fields of a list line, empty ones skipped.
std::vector<std::string> ListFields(const std::string& line) {
    // Skipping empty fields moves later ones forward: "In,,S" gives two fields, not three.
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        // With no comma left, find gives npos and min turns it into the line's size, so the last
        // field is taken as well. For "In,In.mbx,S" start goes 0, 3, 10 and then 12, past the size
        // of 11, which ends the loop.
        const std::size_t end = std::min(line.find(',', start), line.size());
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Called for entries of type "S" only; a system mailbox with another name gets the ordinary
// mailbox picture.
int SystemMailboxImage(const std::string& name) {
    if (vlm::EqualsNoCase(name, "In"))
        return kKVBEudoraInImage;
    if (vlm::EqualsNoCase(name, "Out"))
        return kKVBEudoraOutImage;
    if (vlm::EqualsNoCase(name, "Trash"))
        return kKVBEudoraTrashImage;
    return kKVBEudoraMailboxImage;
}

// The folder each "Browse" of the custom file last found a file in, kept for the process.
std::string& EudoraFileFolder() {
    static std::string folder;
    return folder;
}
} // namespace

// Takes the text between the first and second space as the folder. "Eudora.exe D:\Mail Eudora.ini"
// has spaces at 10 and 18, so the 7 characters "D:\Mail" are cut out and become "D:\Mail/". With
// fewer than two spaces the whole text is returned unchanged, and two adjacent spaces give an
// empty folder.
std::string KVBEudoraFolderFromCommandLine(const std::string& commandLine) {
    const std::size_t first = commandLine.find(' ');
    const std::size_t second = first == std::string::npos ? first : commandLine.find(' ', first + 1);
    std::string folder = second == std::string::npos
                             ? commandLine
                             : TrimBlanks(commandLine.substr(first + 1, second - first - 1));
    if (second != std::string::npos && !folder.empty() && !EndsWithSeparator(folder))
        folder += '/';
    return folder;
}

std::string KVBEudoraMailFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Qualcomm\\Eudora\\CommandLine", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    const std::string commandLine = KVBRegistryText(key, "current", kCommandLineSize);
    RegCloseKey(key);
    return KVBEudoraFolderFromCommandLine(commandLine);
}

// Draws the tree's pictures side by side in one 96 by 16 strip. Each picture starts at its image
// constant times 16, so the constants and the drawing must change together. The white background
// matches the colour OnInitDialog passes to the image list with the strip.
QImage KVBEudoraFolderImageStrip() {
    QImage strip(kEudoraImageSize * kEudoraImageCount, kEudoraImageSize, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    painter.setPen(Qt::black);
    const auto tray = [&](int index, QColor colour) {
        const int x = index * kEudoraImageSize;
        painter.fillRect(x + 1, 5, 14, 9, colour);
        // A one-pixel outline in Qt reaches one pixel beyond the given width and height, so 13 by
        // 8 frames the 14 by 9 fill exactly. The other outlines are one smaller for the same
        // reason.
        painter.drawRect(x + 1, 5, 13, 8);
    };
    // The root: a stamp.
    painter.fillRect(2, 2, 12, 12, QColor(200, 60, 60));
    painter.fillRect(5, 5, 6, 6, QColor(250, 230, 120));
    tray(kKVBEudoraInImage, QColor(80, 160, 220));
    painter.fillRect(kEudoraImageSize * kKVBEudoraInImage + 7, 1, 2, 8, Qt::black);
    tray(kKVBEudoraOutImage, QColor(120, 200, 120));
    painter.fillRect(kEudoraImageSize * kKVBEudoraOutImage + 4, 8, 8, 2, Qt::black);
    // Trash: a bin.
    painter.fillRect(kEudoraImageSize * kKVBEudoraTrashImage + 4, 3, 8, 12, QColor(150, 150, 150));
    painter.drawRect(kEudoraImageSize * kKVBEudoraTrashImage + 4, 3, 7, 11);
    // A mailbox: an envelope.
    painter.fillRect(kEudoraImageSize * kKVBEudoraMailboxImage + 1, 4, 14, 9, QColor(250, 250, 230));
    painter.drawRect(kEudoraImageSize * kKVBEudoraMailboxImage + 1, 4, 13, 8);
    painter.drawLine(kEudoraImageSize * kKVBEudoraMailboxImage + 1, 4,
                     kEudoraImageSize * kKVBEudoraMailboxImage + 8, 9);
    painter.drawLine(kEudoraImageSize * kKVBEudoraMailboxImage + 14, 4,
                     kEudoraImageSize * kKVBEudoraMailboxImage + 8, 9);
    // A folder.
    const int folderX = kEudoraImageSize * kKVBEudoraFolderImage;
    painter.fillRect(folderX + 1, 4, 14, 10, QColor(240, 200, 80));
    painter.fillRect(folderX + 1, 2, 6, 2, QColor(240, 200, 80));
    painter.drawRect(folderX + 1, 4, 13, 9);
    return strip;
}

CKVBEudoraFoldersDialog::CKVBEudoraFoldersDialog()
    : Dialog("Select Qualcomm Eudora Folder"), images_(kEudoraImageSize, kEudoraImageSize) {}

void CKVBEudoraFoldersDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(vlm::ui::CreateTreeControl(window), IDC_KVB_EUDORA_TREE, 0, 0, 2);
    add(new QCheckBox("Custom Directory With Qualcomm Eudora Folders", window), IDC_KVB_EUDORA_CHECK_DIR, 1,
        0, 2);
    auto* directory = new QLineEdit(window);
    directory->setReadOnly(true);
    add(directory, IDC_KVB_EUDORA_CUSTOM_DIR, 2, 0);
    add(new QPushButton("Browse", window), IDC_KVB_EUDORA_BROWSE_DIR, 2, 1);
    add(new QCheckBox("Custom Qualcomm Eudora Folder", window), IDC_KVB_EUDORA_CHECK_FILE, 3, 0, 2);
    auto* file = new QLineEdit(window);
    file->setReadOnly(true);
    add(file, IDC_KVB_EUDORA_CUSTOM_FILE, 4, 0);
    add(new QPushButton("Browse", window), IDC_KVB_EUDORA_BROWSE_FILE, 4, 1);
    auto* buttons = new QDialogButtonBox(window);
    vlm::ui::SetControlId(buttons->addButton("OK", QDialogButtonBox::AcceptRole), IDOK);
    vlm::ui::SetControlId(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), IDCANCEL);
    layout->addWidget(buttons, 5, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(0, 1);
}

// The tree needs its control attached and its images set before BuildTree inserts items. The
// members already hold the caller's values, so the tree can be built before UpdateData shows them
// in the controls.
BOOL CKVBEudoraFoldersDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    tree_.SubclassDlgItem(IDC_KVB_EUDORA_TREE, this);
    images_.Add(KVBEudoraFolderImageStrip(), Qt::white);
    tree_.SetImageList(&images_);
    // Each change of the current item rechecks OK, since not every item stands for a mailbox.
    if (auto* tree = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_KVB_EUDORA_TREE)))
        QObject::connect(tree, &QTreeWidget::currentItemChanged, ConnectionContext(), [this] { EnableOk(); });
    eudoraFolder_ = KVBEudoraMailFolder();
    shownFolder_ = checkDir ? customDir : eudoraFolder_;
    BuildTree();
    UpdateData(FALSE);
    EnableControls();
    return TRUE;
}

void CKVBEudoraFoldersDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, IDC_KVB_EUDORA_CHECK_DIR, checkDir);
    vlm::ui::DDX_Text(dx, IDC_KVB_EUDORA_CUSTOM_DIR, customDir);
    vlm::ui::DDX_Check(dx, IDC_KVB_EUDORA_CHECK_FILE, checkFile);
    vlm::ui::DDX_Text(dx, IDC_KVB_EUDORA_CUSTOM_FILE, customFile);
}

// Item numbers are positions in paths_, so both are emptied together. visited_ must be cleared
// too, or folders read for the previous tree would appear with nothing beneath them.
void CKVBEudoraFoldersDialog::BuildTree() {
    tree_.DeleteAllItems();
    paths_.clear();
    visited_.clear();
    const vlm::ui::HTREEITEM root = tree_.InsertItem("Eudora", kKVBEudoraRootImage);
    // 0 marks an item without a mailbox, which keeps OK disabled while the root is selected.
    tree_.SetItemData(root, 0);
    // No folder reads nothing, not a list in the current directory.
    if (!shownFolder_.empty())
        ReadFolder(shownFolder_, root, 0);
    tree_.Expand(root);
    EnableOk();
}

// Adds the entries of one folder's list beneath parent. The folder must end with a separator, as
// the list's name is appended directly; the recursive call adds one. Both the depth limit and
// visited_ bound the recursion.
void CKVBEudoraFoldersDialog::ReadFolder(const std::string& folder, vlm::ui::HTREEITEM parent, int depth) {
    if (depth >= kKVBEudoraMaxDepth)
        return;
    // A list naming a folder already read ("." or ".." among them) shows its entry with nothing beneath:
    // two such lines a level would double the reading at every level.
    std::error_code error;
    // Different spellings of one folder, such as a detour through "..", resolve to the same key.
    // If resolving fails, the path tidied as text alone serves as the key.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    if (!visited_
             .insert(error ? std::filesystem::path(folder).lexically_normal().string() : resolved.string())
             .second)
        return;
    // A folder without a readable list simply gets no children. Binary mode leaves the carriage
    // return of a CR LF ending in place, and it is removed below; otherwise it would cling to the
    // last field and a type "M" would not match.
    std::ifstream list(folder + "descmap.pce", std::ios::binary);
    std::string line;
    while (list && std::getline(list, line)) {
        if (line.size() > kKVBEudoraMaxLine)
            line.resize(kKVBEudoraMaxLine);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> fields = ListFields(line);
        // Name, file and type are all needed; fields after the third are ignored.
        if (fields.size() < 3)
            continue;
        const std::string& name = fields[0];
        const std::string& file = fields[1];
        const std::string& type = fields[2];
        // This exact text becomes mailboxFile and is compared with it at the next opening, so
        // joining it differently would stop earlier choices from being found again.
        const std::string path = folder + "/" + file;
        const bool system = type == "S", mailbox = type == "M", subfolder = type == "F";
        const int image = system      ? SystemMailboxImage(name)
                          : subfolder ? kKVBEudoraFolderImage
                                      : kKVBEudoraMailboxImage;
        const vlm::ui::HTREEITEM item = tree_.InsertItem(name, image, parent);
        LONG_PTR data = 0;
        if (system || mailbox) {
            paths_.push_back(path);
            // The size after the push is the position plus one: the third mailbox gets 3 and its
            // path is paths_[2]. That leaves 0 free for items without a mailbox.
            data = static_cast<LONG_PTR>(paths_.size());
        }
        // Set before the item is selected, because the selection change runs EnableOk, which reads
        // this number.
        tree_.SetItemData(item, data);
        // Preselects the In mailbox or the one chosen earlier. Each match moves the selection, so
        // the last match in reading order stays selected.
        if (image == kKVBEudoraInImage || (data && vlm::EqualsNoCase(path, mailboxFile)))
            tree_.SelectItem(item);
        if (subfolder) {
            ReadFolder(folder + file + "/", item, depth + 1);
            tree_.Expand(item);
        }
    }
}

// OK needs either the custom file box checked or a selected item with a mailbox number; the root
// and subfolders have 0. With the box checked, an empty file name does not disable it.
void CKVBEudoraFoldersDialog::EnableOk() {
    const vlm::ui::HTREEITEM selected = tree_.GetSelectedItem();
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(checkFile || (selected && tree_.GetItemData(selected) > 0));
}

// Each check box is disabled while the other is checked, so a user has to clear one source before
// choosing the other. It reads the members, so callers run UpdateData(TRUE) first when a control
// has changed.
void CKVBEudoraFoldersDialog::EnableControls() {
    const auto enable = [this](int id, bool on) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(on);
    };
    enable(IDC_KVB_EUDORA_CHECK_DIR, !checkFile);
    enable(IDC_KVB_EUDORA_CUSTOM_DIR, checkDir && !checkFile);
    enable(IDC_KVB_EUDORA_BROWSE_DIR, checkDir && !checkFile);
    enable(IDC_KVB_EUDORA_CHECK_FILE, !checkDir);
    enable(IDC_KVB_EUDORA_CUSTOM_FILE, checkFile == 1);
    enable(IDC_KVB_EUDORA_BROWSE_FILE, checkFile == 1);
    enable(IDC_KVB_EUDORA_TREE, !checkFile || (checkDir && !customDir.empty()));
    EnableOk();
}

BOOL CKVBEudoraFoldersDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code != vlm::ui::CN_COMMAND)
        return Dialog::OnCmdMsg(id, code, state);
    switch (id) {
    case IDC_KVB_EUDORA_CHECK_DIR:
        UpdateData(TRUE);
        // Clearing the box returns to the folder found in the registry when the dialog opened; it
        // is not looked up again.
        shownFolder_ = checkDir ? customDir : eudoraFolder_;
        BuildTree();
        EnableControls();
        return TRUE;
    case IDC_KVB_EUDORA_CHECK_FILE:
        UpdateData(TRUE);
        EnableControls();
        return TRUE;
    case IDC_KVB_EUDORA_BROWSE_DIR:
        BrowseDirectory();
        return TRUE;
    case IDC_KVB_EUDORA_BROWSE_FILE:
        BrowseFile();
        return TRUE;
    default:
        return Dialog::OnCmdMsg(id, code, state);
    }
}

void CKVBEudoraFoldersDialog::BrowseDirectory() {
    // Reads every control first, because the UpdateData(FALSE) below writes them all back from the
    // members.
    UpdateData(TRUE);
    std::string folder = customDir;
    KVBBrowseForFolder(folder, GetWidget(), "Select folder with Qualcomm Eudora files...");
    if (folder.empty())
        return;
    // ReadFolder and later openings with this directory depend on the closing separator.
    if (!EndsWithSeparator(folder))
        folder += '/';
    customDir = shownFolder_ = folder;
    BuildTree();
    UpdateData(FALSE);
    EnableControls();
}

void CKVBEudoraFoldersDialog::BrowseFile() {
    UpdateData(TRUE);
    char name[kEudoraPathSize] = {};
    // 0 means no file was chosen, and the previous custom file stays.
    if (KVBBrowseForFile(name, sizeof name, "Choose Qualcomm Eudora Folder...", EudoraFileFolder(),
                         kEudoraFileFilter) == 0)
        return;
    customFile = name;
    UpdateData(FALSE);
}

// Derives the result from the final state of the controls, whichever button closed the dialog. The
// tree and controls are still needed here, so the base call comes last.
void CKVBEudoraFoldersDialog::OnDestroy() {
    UpdateData(TRUE);
    mailboxFile.clear();
    mailboxName.clear();
    // The custom file takes precedence over whatever is selected in the tree, and a fixed text
    // stands in as its mailbox name.
    if (checkFile) {
        mailboxFile = customFile;
        mailboxName = "Custom File";
    } else if (const vlm::ui::HTREEITEM selected = tree_.GetSelectedItem()) {
        const LONG_PTR data = tree_.GetItemData(selected);
        // Turns the number back into a position: 3 leads to paths_[2]. For the root or a subfolder
        // the number is 0, and both results stay empty.
        if (data > 0 && static_cast<std::size_t>(data) <= paths_.size()) {
            mailboxFile = paths_[static_cast<std::size_t>(data) - 1];
            mailboxName = tree_.GetItemText(selected);
        }
    }
    Dialog::OnDestroy();
}
