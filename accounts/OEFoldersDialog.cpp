/*
 * Runs the dialog in which a message folder is picked from the tree of an identity's store, from
 * the tree of a custom directory, or as a single file. OnInitDialog chooses the identity to start
 * with, and LoadTree fills the tree for it or for the custom directory. shown_ holds the index of
 * the identity whose store was loaded, or -1 when the choice does not come from an identity.
 * OnDestroy turns the selection, shown_ and the two check boxes into the public members that the
 * caller reads after DoModal.
 */
#include "accounts/OEFoldersDialog.h"

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/ui/FileDialogs.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/win32/Environment.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

namespace {
constexpr int kOEImageSize = 16;
// Expanded store directories are cut at this length, as the buffer they were expanded into.
constexpr DWORD kOEExpandedMax = 520;
constexpr int kOEPathSize = 260;
// The top item stands for no folder. As -1 it lies below a root id such as 1 in EnableOk, and as a
// DWORD it is 0xFFFFFFFF, for which OnDestroy normally finds no folder.
constexpr LONG_PTR kTopItemData = -1;
constexpr const char* kOEFileFilter = "Outlook Express Folder Files (*.dbx)|*.dbx|All Files (*.*)|*.*||";
constexpr const char* kOEFolderError = "Outlook Folder Error";

// One string for the whole run of the program, handed to the file dialog on each BrowseFile call,
// so it outlives the single dialog object.
std::string& OEFileFolder() {
    static std::string folder;
    return folder;
}

// A file that cannot be read as this format counts as a wrong file; the caller shows the message.
bool IsMessageFolderFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        return DbxHeader(in).GetLong(DbxHeader::kFileKindOffset) == DbxHeader::kMessageFileKind;
    } catch (const DbxException&) {
        return false;
    }
}
} // namespace

QImage KVBOEFolderImageStrip() {
    QImage strip(kOEImageSize * kKVBOEImageCount, kOEImageSize, QImage::Format_RGB32);
    // The same white is named when OnInitDialog adds the strip to the image list, so the two must
    // be changed together.
    strip.fill(Qt::white);
    QPainter painter(&strip);
    painter.setPen(Qt::black);
    // Folders in the colours of their kinds: the store's root, the special folders (inbox, outbox,
    // sent, deleted, drafts), an ordinary folder, the top item and a spare.
    const QColor colours[kKVBOEImageCount] = {
        QColor(120, 120, 200), QColor(80, 160, 220),  QColor(120, 200, 120),
        QColor(200, 120, 200), QColor(160, 160, 160), QColor(250, 230, 150),
        QColor(240, 200, 80),  QColor(40, 120, 200),  QColor(200, 200, 200),
    };
    // Image 2 starts at x = 32: its body fills 14 by 10 pixels from (33, 4), and the tab, 6 by 2,
    // sits on top of it from (33, 2).
    for (int index = 0; index < kKVBOEImageCount; ++index) {
        const int x = index * kOEImageSize;
        painter.fillRect(x + 1, 4, 14, 10, colours[index]);
        painter.fillRect(x + 1, 2, 6, 2, colours[index]);
        painter.drawRect(x + 1, 4, 13, 9);
    }
    // The top item: a globe rather than a folder.
    painter.fillRect(kKVBOETopImage * kOEImageSize, 0, kOEImageSize, kOEImageSize, Qt::white);
    painter.setBrush(colours[kKVBOETopImage]);
    painter.drawEllipse(kKVBOETopImage * kOEImageSize + 1, 1, 13, 13);
    return strip;
}

CKVBOEFoldersConfig::CKVBOEFoldersConfig()
    : Dialog("Select Outlook Express Folder"), images_(kOEImageSize, kOEImageSize) {}

void CKVBOEFoldersConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        // An id of 0 means that the control, here the label, is left without one.
        if (id)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("Select Identity:", window), 0, 0, 0);
    add(new QComboBox(window), IDC_KVB_OE_IDENTITY, 0, 1);
    add(vlm::ui::CreateTreeControl(window), IDC_KVB_OE_TREE, 1, 0, 3);
    add(new QCheckBox("Custom Directory With Outlook Express Folders", window), IDC_KVB_OE_CHECK_DIR, 2, 0,
        3);
    auto* directory = new QLineEdit(window);
    directory->setReadOnly(true);
    add(directory, IDC_KVB_OE_CUSTOM_DIR, 3, 0, 2);
    add(new QPushButton("Browse", window), IDC_KVB_OE_BROWSE_DIR, 3, 2);
    add(new QCheckBox("Custom Outlook Express Folder", window), IDC_KVB_OE_CHECK_FILE, 4, 0, 3);
    auto* file = new QLineEdit(window);
    file->setReadOnly(true);
    add(file, IDC_KVB_OE_CUSTOM_FILE, 5, 0, 2);
    add(new QPushButton("Browse", window), IDC_KVB_OE_BROWSE_FILE, 5, 2);
    auto* buttons = new QDialogButtonBox(window);
    vlm::ui::SetControlId(buttons->addButton("OK", QDialogButtonBox::AcceptRole), IDOK);
    vlm::ui::SetControlId(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), IDCANCEL);
    layout->addWidget(buttons, 6, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBOEFoldersConfig::OnInitDialog() {
    Dialog::OnInitDialog();
    const auto trim = [](const std::string& text) {
        const std::size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string()
                                          : text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    // LoadTree compares this name exactly with the file names in the list, so outer spaces must go
    // before the first load: "  a.dbx " becomes "a.dbx".
    folderFile = trim(folderFile);
    tree_.SubclassDlgItem(IDC_KVB_OE_TREE, this);
    identities_.SubclassDlgItem(IDC_KVB_OE_IDENTITY, this);
    images_.Add(KVBOEFolderImageStrip(), Qt::white);
    tree_.SetImageList(&images_);
    if (auto* tree = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_KVB_OE_TREE)))
        QObject::connect(tree, &QTreeWidget::currentItemChanged, ConnectionContext(), [this] { EnableOk(); });

    // The stored identity is looked for first, by key name. The next loop runs only if it was not
    // found, and looks for the last user.
    found_ = KVBReadOEIdentities();
    for (std::size_t i = 0; i < found_.entries.size(); ++i) {
        identities_.AddString(found_.entries[i].userName);
        if (selected_ < 0 && !identity.empty() && found_.entries[i].keyName == identity)
            selected_ = static_cast<int>(i);
    }
    for (std::size_t i = 0; selected_ < 0 && i < found_.entries.size(); ++i)
        if (found_.entries[i].keyName == found_.lastUserId)
            selected_ = static_cast<int>(i);
    // Neither the stored identity nor the last user: the first identity's store is shown.
    if (selected_ < 0 && !found_.entries.empty())
        selected_ = 0;
    // DoDataExchange writes identityIndex_ to the combo box, so it must match the selection before
    // UpdateData(FALSE) below.
    identityIndex_ = selected_;
    identities_.SetCurSel(selected_);
    // The signal activated comes from a choice by the user, not from SetCurSel, so setting the
    // selection in code does not load the tree again.
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_OE_IDENTITY)))
        QObject::connect(combo, &QComboBox::activated, ConnectionContext(), [this] { OnIdentityChanged(); });

    // A custom directory is tried before the identity's store. If it cannot be loaded its box is
    // cleared and the identity takes over, and UpdateData(FALSE) below then shows the cleared box.
    bool loaded = false;
    if (checkDir && !customDir.empty()) {
        loaded = LoadTree(customDir);
        if (!loaded)
            checkDir = FALSE;
        shown_ = -1;
    }
    if (!loaded && selected_ >= 0)
        LoadSelectedIdentity();
    UpdateData(FALSE);
    EnableControls();
    return TRUE;
}

void CKVBOEFoldersConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_OE_IDENTITY, identityIndex_);
    vlm::ui::DDX_Check(dx, IDC_KVB_OE_CHECK_DIR, checkDir);
    vlm::ui::DDX_Text(dx, IDC_KVB_OE_CUSTOM_DIR, customDir);
    vlm::ui::DDX_Check(dx, IDC_KVB_OE_CHECK_FILE, checkFile);
    vlm::ui::DDX_Text(dx, IDC_KVB_OE_CUSTOM_FILE, customFile);
}

// selected_ must be a valid index into found_.entries; the callers see to that.
void CKVBOEFoldersConfig::LoadSelectedIdentity() {
    shown_ = LoadTree(found_.entries[static_cast<std::size_t>(selected_)].storeRoot) ? selected_ : -1;
}

bool CKVBOEFoldersConfig::LoadTree(const std::string& directory) {
    loadedDir_.clear();
    const std::string expanded = KVBWithSeparator(ExpandedPath(directory, kOEExpandedMax));
    KVBOEFolderList list;
    std::string error;
    // A failed read returns before list_ and the tree are touched, so the earlier tree stays in
    // view. An empty error text means there is nothing to report.
    if (!KVBReadOEFolders(expanded, list, error)) {
        if (!error.empty())
            MessageBoxA(nullptr, error.c_str(), kOEFolderError, MB_OK | MB_ICONERROR);
        return false;
    }
    loadedDir_ = expanded;
    list_ = std::move(list);

    tree_.DeleteAllItems();
    inbox_ = nullptr;
    // A list without a root counts as loaded but leaves the tree empty.
    if (!list_.hasRoot)
        return true;
    const vlm::ui::HTREEITEM top = tree_.InsertItem("Outlook Express", kKVBOETopImage);
    tree_.SetItemData(top, kTopItemData);
    tree_.Expand(top);
    // Runs parallel to the order from KVBOEFolderOrder, so that placed.parent can serve as an
    // index. As parents come first, the parent's slot is already filled.
    std::vector<vlm::ui::HTREEITEM> items;
    vlm::ui::HTREEITEM selected = nullptr;
    for (const KVBOEPlacedFolder& placed : KVBOEFolderOrder(list_)) {
        const KVBOEFolder& folder = list_.folders.at(placed.id);
        const vlm::ui::HTREEITEM parent =
            placed.parent < 0 ? top : items[static_cast<std::size_t>(placed.parent)];
        std::error_code code;
        // The root is shown in any case; other folders need an existing file in the loaded
        // directory.
        const bool shown = placed.id == list_.rootId ||
                           (!folder.fileName.empty() &&
                            std::filesystem::is_regular_file(loadedDir_ + folder.fileName, code));
        if (!shown) {
            // A folder that is not shown still takes a slot. Without it the later entries would
            // move up and parent indexes would point at the wrong items.
            items.push_back(nullptr);
            continue;
        }
        // A parent id of 0 gives the root image. Otherwise a special index within the strip is the
        // image number itself, so 3 gives image 3, and 0 or a number too large gives the ordinary
        // folder.
        const int image = folder.parentId == 0 ? kKVBOERootFolderImage
                          : folder.specialIndex != 0 && folder.specialIndex < kKVBOEImageCount
                              ? static_cast<int>(folder.specialIndex)
                              : kKVBOEFolderImage;
        const vlm::ui::HTREEITEM item = tree_.InsertItem(folder.name, image, parent);
        tree_.SetItemData(item, static_cast<LONG_PTR>(folder.id));
        if (folder.flags & kKVBOEFolderExpanded)
            tree_.Expand(item);
        // Looks for the folder chosen earlier, or for the inbox when no file name is stored. With
        // a custom file nothing is matched, and the selection falls back to the inbox below.
        if (!checkFile && (folderFile.empty() ? folder.specialIndex == 1 : folder.fileName == folderFile))
            selected = item;
        if (folder.specialIndex == 1)
            inbox_ = item;
        items.push_back(item);
    }
    // If neither the wanted folder nor an inbox is in the tree, the argument is null and no item
    // is selected.
    tree_.SelectItem(selected ? selected : inbox_);
    EnableOk();
    return true;
}

void CKVBOEFoldersConfig::EnableOk() {
    const vlm::ui::HTREEITEM item = tree_.GetSelectedItem();
    // OK needs a folder with an id above the root's. With root id 1 the top item (-1) and the root
    // (1) do not count, while folder 5 does. A ticked custom file box enables OK without a
    // selection.
    const bool folder =
        item && tree_.GetItemData(item) > static_cast<LONG_PTR>(static_cast<LONG>(list_.rootId));
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(folder || checkFile);
}

// The two boxes exclude each other: ticking one disables the other, and a custom file also
// disables the tree. The identity list is enabled only when there are at least two to choose from.
void CKVBOEFoldersConfig::EnableControls() {
    const auto enable = [this](int id, bool on) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(on);
    };
    enable(IDC_KVB_OE_CHECK_DIR, !checkFile);
    enable(IDC_KVB_OE_CUSTOM_DIR, checkDir && !checkFile);
    enable(IDC_KVB_OE_BROWSE_DIR, checkDir && !checkFile);
    enable(IDC_KVB_OE_CHECK_FILE, !checkDir);
    enable(IDC_KVB_OE_CUSTOM_FILE, checkFile == 1);
    enable(IDC_KVB_OE_BROWSE_FILE, checkFile == 1);
    enable(IDC_KVB_OE_TREE, !checkFile && (!found_.entries.empty() || (checkDir && !customDir.empty())));
    enable(IDC_KVB_OE_IDENTITY, !checkFile && !checkDir && found_.entries.size() >= 2);
    EnableOk();
}

BOOL CKVBOEFoldersConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code != vlm::ui::CN_COMMAND)
        return Dialog::OnCmdMsg(id, code, state);
    switch (id) {
    case IDC_KVB_OE_CHECK_DIR:
        OnCheckDirectory();
        return TRUE;
    case IDC_KVB_OE_CHECK_FILE:
        // EnableControls works from the members, so the box has to be read first. The tree is not
        // loaded again, as a custom file does not change it.
        UpdateData(TRUE);
        EnableControls();
        return TRUE;
    case IDC_KVB_OE_BROWSE_DIR:
        BrowseDirectory();
        return TRUE;
    case IDC_KVB_OE_BROWSE_FILE:
        BrowseFile();
        return TRUE;
    default:
        return Dialog::OnCmdMsg(id, code, state);
    }
}

void CKVBOEFoldersConfig::OnIdentityChanged() {
    UpdateData(TRUE);
    // The range check also covers -1, an index for no selection.
    if (identityIndex_ >= 0 && static_cast<std::size_t>(identityIndex_) < found_.entries.size()) {
        selected_ = identityIndex_;
        LoadSelectedIdentity();
    }
    EnableControls();
}

void CKVBOEFoldersConfig::OnCheckDirectory() {
    UpdateData(TRUE);
    // Without a usable custom directory the tree goes back to the selected identity, but only if
    // its store is not already the one shown, which spares a second read.
    if (!checkDir || customDir.empty()) {
        if (selected_ >= 0 && selected_ != shown_)
            LoadSelectedIdentity();
    } else if (LoadTree(customDir)) {
        shown_ = -1;
    }
    EnableControls();
}

void CKVBOEFoldersConfig::BrowseDirectory() {
    UpdateData(TRUE);
    std::string folder = customDir;
    KVBBrowseForFolder(folder, GetWidget(), "Select folder with Outlook Express files...");
    if (!folder.empty()) {
        folder = KVBWithSeparator(folder);
        // customDir changes only after the folder has loaded. A folder without a readable list
        // leaves the earlier directory, tree and shown_ in place.
        if (LoadTree(folder)) {
            shown_ = -1;
            customDir = folder;
            UpdateData(FALSE);
        }
    }
    EnableControls();
}

void CKVBOEFoldersConfig::BrowseFile() {
    UpdateData(TRUE);
    char name[kOEPathSize] = {};
    // A result of 0 ends the method with the earlier file unchanged.
    if (KVBBrowseForFile(name, sizeof name, "Choose Outlook Express Folder...", OEFileFolder(),
                         kOEFileFilter) == 0)
        return;
    if (IsMessageFolderFile(name)) {
        shown_ = -1;
        // Both members get the full path. KVBOEFolderPath uses customFile alone when the custom
        // file applies, without a directory in front.
        customFile = folderFile = name;
    } else {
        MessageBoxA(nullptr, "Invalid Outlook Express Folder file!", kOEFolderError, MB_OK | MB_ICONERROR);
        // A refused file also drops the one chosen before, and UpdateData(FALSE) empties the
        // field.
        customFile.clear();
        folderFile.clear();
    }
    UpdateData(FALSE);
}

void CKVBOEFoldersConfig::OnDestroy() {
    // Reads the controls while they still exist; the steps after it work on the members.
    UpdateData(TRUE);
    const vlm::ui::HTREEITEM item = tree_.GetSelectedItem();
    // Without a selected item the root folder stands in. The lookup that follows leaves folderFile
    // alone when the id is not in the list, as for the top item.
    const DWORD id = item ? static_cast<DWORD>(tree_.GetItemData(item)) : list_.rootId;
    if (const auto folder = list_.folders.find(id); folder != list_.folders.end() && list_.hasRoot)
        folderFile = folder->second.fileName;
    // A custom file or directory outranks the identity, so the block for identities below is
    // skipped.
    if (checkFile || checkDir)
        shown_ = -1;
    if (shown_ >= 0) {
        identity = found_.entries[static_cast<std::size_t>(shown_)].keyName;
        // The store root is kept as registered, with its environment references; expansion happens
        // when a file is opened.
        storeDir = found_.entries[static_cast<std::size_t>(shown_)].storeRoot;
        checkFile = checkDir = FALSE;
    }
    // The path of a box that is not ticked is dropped, so that the caller does not store a
    // leftover.
    if (!checkDir)
        customDir.clear();
    if (!checkFile)
        customFile.clear();
    // No source is left: the emptied members make KVBOEFolderPath return an empty path, which the
    // Files page reports as an invalid folder name.
    if (shown_ < 0 && !checkFile && !checkDir) {
        storeDir.clear();
        folderFile.clear();
        identity.clear();
    }
    // Emptied only now, since the lookup of the file name above still needs the list.
    list_ = {};
    // KVBOEFolderPath joins directory and file name without adding a separator, so both
    // directories get theirs here: "C:/Store" becomes "C:/Store/", while an empty one stays empty.
    storeDir = KVBWithSeparator(storeDir);
    customDir = KVBWithSeparator(customDir);
    Dialog::OnDestroy();
}
