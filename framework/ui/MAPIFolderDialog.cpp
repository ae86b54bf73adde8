/*
 * Lets the user pick a message store and one of its folders through Extended MAPI, and hands both
 * back as names and hexadecimal entry ids. OnInitDialog loads the client library, logs on, lists
 * the stores and builds the folder tree of the current one; picking another store builds the tree
 * anew. A position in the store list is an index into stores_, and a tree item's data is an index
 * into folderRecords_, so each control and its vector are filled and emptied together. OnDestroy
 * copies the selection into the result fields before it lets go of the records, the store and the
 * session.
 */
#include "framework/ui/MAPIFolderDialog.h"

#include "framework/mapi/MAPITrace.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/WaitCursor.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/RegistryHive.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

constexpr int kImageSize = 16;
// Cells 0 to 8 side by side make a strip of 144 by 16 pixels.
constexpr int kImageCount = 9;
// Item data of a tree item that has no entry in folderRecords_: the store's own node, or a folder
// that could not be opened. Real indexes start at 0, so -1 cannot collide with one.
constexpr LONG_PTR kNoRecord = -1;
// Folders further down are not shown: the tree is built by recursion over each level's hierarchy
// table, and a store whose hierarchy loops back on itself must not take the stack with it.
constexpr int kMaxFolderDepth = 64;

// The store's root folder names the folders the user never picks from here, in this order.
constexpr ULONG kHiddenFolderProps[] = {
    PR_IPM_APPOINTMENT_ENTRYID, PR_IPM_CONTACT_ENTRYID,  PR_IPM_JOURNAL_ENTRYID,
    PR_IPM_NOTE_ENTRYID,        PR_IPM_TASK_ENTRYID,     PR_IPM_DRAFTS_ENTRYID,
    PR_VIEWS_ENTRYID,           PR_COMMON_VIEWS_ENTRYID, PR_FINDER_ENTRYID,
};
// The store properties of the system-folder slots 2, 3 and 4 (slot 1 is the receive folder).
constexpr ULONG kSystemFolderProps[] = {PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                                        PR_IPM_WASTEBASKET_ENTRYID};

// The hierarchy table's columns, in the order the rows are read.
enum FolderColumn : ULONG { kFolderId, kFolderName, kFolderType, kFolderObjectType, kFolderSubfolders };

// HRESULT is signed, while the %08x of the traces and messages takes an unsigned value.
unsigned Code(HRESULT hr) {
    return static_cast<unsigned>(hr);
}

// The row's value in column when it holds tag (a missing value comes back as PT_ERROR).
const SPropValue* Column(const SRow& row, ULONG column, ULONG tag) {
    return column < row.cValues && row.lpProps && row.lpProps[column].ulPropTag == tag ? &row.lpProps[column]
                                                                                       : nullptr;
}

// Answers an empty string in place of null, so the result can go straight into a std::string. The
// value must hold 8-bit text, which callers ensure by asking Column for an _A tag.
const char* TextOf(const SPropValue* value) {
    return value && value->Value.lpszA ? value->Value.lpszA : "";
}

// Points into the row's or record's own bytes, so the result must not be used after the row set is
// freed.
LPENTRYID IdOf(const SBinary& bin) {
    return reinterpret_cast<LPENTRYID>(bin.lpb);
}

// One binary property of a MAPI object (GetProps) into record; answers the call's result. A value
// that did not come back as binary data (a warning's error value) leaves record empty.
template <class Object>
HRESULT ReadEntryId(Object* object, ULONG tag, std::optional<CKVBMAPIEntryID>& record,
                    CKVBMAPILibrary& library, const char* name = "") {
    // A record left from an earlier call must not pass for this one's result when the call fails.
    record.reset();
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    const HRESULT hr = object->GetProps(tags.Get(), 0, &count, &values);
    if (SUCCEEDED(hr) && count == 1 && values && values[0].ulPropTag == tag)
        record.emplace(name, values[0]);
    // Runs on success and failure alike, and after the record has been built from the values.
    library.FreeProps(values);
    return hr;
}

// The process's current directory, set back when the scope ends: a mail client's library may move it.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() : saved_(std::filesystem::current_path(error_)) {}
    ~CurrentDirectoryKeeper() {
        // When the directory could not be read there is nothing to go back to. The overload with
        // an error code is used because a destructor must not throw.
        if (!error_)
            std::filesystem::current_path(saved_, error_);
    }
    // A copy would set the directory back a second time, at the end of its own scope.
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
    CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

private:
    // Must stay declared before saved_: members are initialised in declaration order, and the
    // initializer of saved_ writes its error here.
    std::error_code error_;
    std::filesystem::path saved_;
};

// Paints one folder into cell index of the strip; index 3, for instance, starts at x = 48. It
// leaves the painter with a black pen, which the marks drawn with drawLine afterwards rely on.
void FolderPicture(QPainter& painter, int index, QColor colour) {
    const int x = index * kImageSize;
    painter.fillRect(x + 1, 2, 6, 2, colour);
    painter.fillRect(x + 1, 4, 14, 10, colour);
    painter.setPen(Qt::black);
    // An outline drawn with a one-pixel pen covers one pixel more than its given size each way, so
    // 13 by 9 frames the 14 by 10 body.
    painter.drawRect(x + 1, 4, 13, 9);
}

} // namespace

// Cell positions matter beyond the drawing: ImageOf returns a system-folder slot as the image
// index, so the pictures of the receive folder, Outbox, Sent Items and Deleted Items have to sit
// at 1 to 4. The white background is the colour OnInitDialog names when it adds the strip to the
// image list.
QImage KVBMAPIFolderImageStrip() {
    QImage strip(kImageSize * kImageCount, kImageSize, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    // The store: a cabinet with two drawers.
    painter.fillRect(2, 1, 12, 14, QColor(150, 110, 60));
    painter.fillRect(4, 3, 8, 4, QColor(230, 200, 150));
    painter.fillRect(4, 9, 8, 4, QColor(230, 200, 150));
    // Inbox: an arrow in; Outbox: an arrow out; Sent Items: a tick; Deleted Items: a cross.
    FolderPicture(painter, kKVBMAPIInboxImage, QColor(80, 160, 220));
    painter.fillRect(kImageSize * kKVBMAPIInboxImage + 7, 5, 2, 7, Qt::black);
    FolderPicture(painter, kKVBMAPIOutboxImage, QColor(240, 150, 80));
    painter.fillRect(kImageSize * kKVBMAPIOutboxImage + 4, 8, 8, 2, Qt::black);
    FolderPicture(painter, kKVBMAPISentImage, QColor(120, 200, 120));
    painter.drawLine(kImageSize * kKVBMAPISentImage + 4, 9, kImageSize * kKVBMAPISentImage + 7, 12);
    painter.drawLine(kImageSize * kKVBMAPISentImage + 7, 12, kImageSize * kKVBMAPISentImage + 12, 6);
    FolderPicture(painter, kKVBMAPIDeletedImage, QColor(170, 170, 170));
    painter.drawLine(kImageSize * kKVBMAPIDeletedImage + 5, 6, kImageSize * kKVBMAPIDeletedImage + 11, 12);
    painter.drawLine(kImageSize * kKVBMAPIDeletedImage + 11, 6, kImageSize * kKVBMAPIDeletedImage + 5, 12);
    for (const int unused : {5, 7, 8})
        FolderPicture(painter, unused, QColor(220, 220, 220));
    FolderPicture(painter, kKVBMAPIFolderImage, QColor(240, 200, 80));
    return strip;
}

CKVBMAPIFolderDialog::CKVBMAPIFolderDialog()
    : Dialog("Select MAPI Storage Folder"), images_(kImageSize, kImageSize) {}

CKVBMAPIFolderDialog::~CKVBMAPIFolderDialog() {
    // Members are destroyed after this body, so the string still holds the password here.
    vlm::accounts::WipePassword(profilePassword);
}

// The control ids given here are the ones OnInitDialog and EnableFor look the controls up by. The
// tree spans both columns, and its row and the combo box's column take the extra space when the
// window grows.
void CKVBMAPIFolderDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    layout->addWidget(new QLabel("Select Storage:", window), 0, 0);
    auto* storages = new QComboBox(window);
    vlm::ui::SetControlId(storages, IDC_KVB_MAPI_STORAGE_LIST);
    layout->addWidget(storages, 0, 1);
    QTreeWidget* tree = vlm::ui::CreateTreeControl(window);
    vlm::ui::SetControlId(tree, IDC_KVB_MAPI_FOLDER_TREE);
    tree->setDragEnabled(false);
    tree->setAllColumnsShowFocus(true);
    layout->addWidget(tree, 1, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(window);
    vlm::ui::SetControlId(buttons->addButton("OK", QDialogButtonBox::AcceptRole), IDOK);
    vlm::ui::SetControlId(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), IDCANCEL);
    layout->addWidget(buttons, 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
    window->resize(348, 420);
}

// The order of the steps matters: the controls are attached first, then the current folder and the
// images are set, then OpenMAPI fills the list and the tree, and the store list's change handler
// is connected last.
BOOL CKVBMAPIFolderDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    storageList_.SubclassDlgItem(IDC_KVB_MAPI_STORAGE_LIST, this);
    tree_.SubclassDlgItem(IDC_KVB_MAPI_FOLDER_TREE, this);
    // Connected before the tree is filled, so that a folder selected while it is being built is
    // reported too.
    if (auto* tree = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_KVB_MAPI_FOLDER_TREE)))
        QObject::connect(tree, &QTreeWidget::currentItemChanged, ConnectionContext(),
                         [this](QTreeWidgetItem* selected) { EnableFor(selected); });
    {
        vlm::ui::WaitCursor wait;
        KVBMAPITrace("Initialize...");
        {
            // Its scope takes in the loading of the client library and the logon, and ends before
            // the last trace.
            const CurrentDirectoryKeeper directory;
            // Has to come before OpenMAPI, since AddFolderRow compares each folder it adds with
            // currentFolder_. While that is empty, the receive folder is selected instead.
            currentFolder_.FromHex(folderId.c_str());
            images_.Add(KVBMAPIFolderImageStrip(), Qt::white);
            tree_.SetImageList(&images_);
            OpenMAPI();
            // AddStorage has set storeIndex_ if a store bore the name in storageName. Selecting it
            // here, ahead of the connection below, does not build the tree a second time.
            storageList_.SetCurSel(storeIndex_);
            const int stores = storageList_.GetCount();
            // With a single store there is nothing to choose, so the list is enabled from two
            // stores up, and then just when the caller allows it.
            GetDlgItem(IDC_KVB_MAPI_STORAGE_LIST)->setEnabled(allowStorageChoice && stores > 1);
            GetDlgItem(IDC_KVB_MAPI_FOLDER_TREE)->setEnabled(stores > 0);
            GetDlgItem(IDOK)->setEnabled(stores > 0);
        }
        KVBMAPITrace("Initialized.");
    }
    if (auto* storages = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_MAPI_STORAGE_LIST)))
        QObject::connect(storages, &QComboBox::currentIndexChanged, ConnectionContext(), [this](int index) {
            // Qt reports -1 when a combo box loses its current item, and the store already shown
            // needs no new tree. With store 0 shown, picking the third entry sets storeIndex_ to 2
            // and builds the tree from stores_[2].
            if (index == storeIndex_ || index < 0)
                return;
            storeIndex_ = index;
            CreateFoldersTree(index);
        });
    return TRUE;
}

// Loads the library, initialises MAPI, logs on, then fills the store list and the tree. A failure
// before the stores are read shows a message and returns with the list empty, which makes
// OnInitDialog disable the list, the tree and OK.
void CKVBMAPIFolderDialog::OpenMAPI() {
    library_ = std::make_unique<CKVBMAPILibrary>(clientLibrary.c_str());
    KVBMAPITrace("Context Attached...");
    if (library_->IsIncomplete()) {
        MessageBoxA(nullptr, "Can't load MAPI library.", nullptr, MB_OK | MB_ICONERROR);
        return;
    }
    KVBMAPITrace("Context Initialized1...");
    // MAPI_NO_COINIT tells MAPI not to initialise COM itself. A MAPI that does not know the flag
    // answers MAPI_E_UNKNOWN_FLAGS, and the call is then repeated without it.
    MAPIINIT_0 init{MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NO_COINIT};
    HRESULT hr = library_->Initialize(&init);
    if (hr == MAPI_E_UNKNOWN_FLAGS) {
        KVBMAPITrace("Context Initialized2...");
        init.ulFlags = MAPI_MULTITHREAD_NOTIFICATIONS;
        hr = library_->Initialize(&init);
    }
    // The longer of the two messages, the one for MAPIInitialize, takes 67 characters and the
    // terminator.
    char message[96];
    if (FAILED(hr)) {
        KVBMAPITrace("Initialization failed.");
        std::snprintf(message, sizeof message,
                      "MAPIInitialize::Can't initialize MAPI system. Error code 0x%08x", Code(hr));
        MessageBoxA(nullptr, message, nullptr, MB_OK | MB_ICONERROR);
        return;
    }
    KVBMAPITrace("Initialization success.");
    KVBMAPITrace("MAPILogonEx...");
    // The name and the password are passed independently of each other, each as null unless its
    // flag is set.
    hr = library_->Logon(0, useProfileName ? profileName.data() : nullptr,
                         useProfilePassword ? profilePassword.data() : nullptr, MAPI_EXTENDED,
                         session_.ReleaseAndGetAddressOf());
    // A logon that reports success but gives no session counts as failed too, and is shown as
    // MAPI_E_CALL_FAILED, since its own result would read as a success.
    if (FAILED(hr) || !session_) {
        std::snprintf(message, sizeof message, "MAPILogonEx::Can't initialize MAPI system. Error code 0x%08x",
                      Code(FAILED(hr) ? hr : MAPI_E_CALL_FAILED));
        MessageBoxA(nullptr, message, nullptr, MB_OK | MB_ICONERROR);
        return;
    }
    library_->SetSession(session_.Get());
    KVBMAPITrace("Loading Storages...");
    if (LoadStorages()) {
        KVBMAPITrace("Loading Folders...");
        CreateFoldersTree(storeIndex_);
    }
}

// Shows the text MAPI keeps for a failed call and returns hr unchanged. The object should be the
// one whose call failed, as GetLastError describes that object's last error. When it has no text,
// nothing is shown.
template <class Object> HRESULT CKVBMAPIFolderDialog::ReportMAPIError(HRESULT hr, Object* object) {
    LPMAPIERROR error = nullptr;
    // Flags of 0 ask for 8-bit text, which MessageBoxA takes.
    if (object && object->GetLastError(hr, 0, &error) == S_OK && error) {
        if (error->lpszError)
            MessageBoxA(nullptr, error->lpszError, "MAPI Error", MB_OK | MB_ICONERROR);
        // The message text lies in the same allocation as the structure, so the buffer is freed
        // after the message box has closed.
        library_->FreeBuffer(error);
    }
    return hr;
}

// Reads the session's table of message stores and passes each row to AddStorage. False means the
// table could not be read and no tree is to be built; an empty table is no failure.
bool CKVBMAPIFolderDialog::LoadStorages() {
    ComPtr<IMAPITable> table;
    HRESULT hr = session_->GetMsgStoresTable(0, table.ReleaseAndGetAddressOf());
    KVBMAPITrace("LoadStorages::GetMsgStoresTable 0x%08x", Code(hr));
    if (FAILED(hr) || !table) {
        ReportMAPIError(hr, session_.Get());
        return false;
    }
    // AddStorage reads the values by position: 0 is the entry id, 1 the name. A change of order
    // here has to be made there as well.
    SizedSPropTagArray<2> columns{2, {PR_ENTRYID, PR_DISPLAY_NAME_A}};
    hr = table->SetColumns(columns.Get(), 0);
    KVBMAPITrace("LoadStorages::SetColumns 0x%08x", Code(hr));
    if (FAILED(hr)) {
        ReportMAPIError(hr, table.Get());
        return false;
    }
    ULONG remaining = 0;
    hr = table->GetRowCount(0, &remaining);
    KVBMAPITrace("LoadStorages::GetRowCount 0x%08x returned %d rows", Code(hr), static_cast<int>(remaining));
    if (FAILED(hr))
        return false;
    // QueryRows may return fewer rows than asked for. With 5 rows and a first answer of 3,
    // remaining falls to 2 and the table is asked again.
    while (remaining > 0) {
        LPSRowSet rows = nullptr;
        hr = table->QueryRows(static_cast<LONG>(remaining), 0, &rows);
        const ULONG count = SUCCEEDED(hr) && rows ? rows->cRows : 0;
        KVBMAPITrace("LoadStorages::QueryRows 0x%08x returned %d rows", Code(hr), static_cast<int>(count));
        if (FAILED(hr)) {
            ReportMAPIError(hr, table.Get());
            return false;
        }
        // The table may have shrunk since it was counted; without this exit, empty answers would
        // keep the loop going for ever.
        if (count == 0) {
            library_->FreeRows(rows);
            break;
        }
        // The count is unsigned: if more rows came than remained, a plain subtraction would wrap
        // round to a huge number.
        remaining -= std::min(count, remaining);
        for (ULONG i = 0; i < count; ++i)
            AddStorage(rows->aRow[i]);
        // AddStorage reads ids and names inside this memory, so it is freed after the last row.
        library_->FreeRows(rows);
    }
    return true;
}

// Adds one store to stores_ and to the list. A store that cannot be opened, or whose own entry id
// cannot be read, is left out without a message, so one unavailable store does not hide the
// others.
void CKVBMAPIFolderDialog::AddStorage(const SRow& row) {
    const SPropValue* id = Column(row, 0, PR_ENTRYID);
    if (!id)
        return;
    ComPtr<IUnknown> opened;
    ULONG type = 0;
    HRESULT hr = session_->OpenEntry(id->Value.bin.cb, IdOf(id->Value.bin), &IID_IMsgStore, MAPI_BEST_ACCESS,
                                     &type, opened.ReleaseAndGetAddressOf());
    KVBMAPITrace("LoadStorages::Session::OpenEntry 0x%08x", Code(hr));
    ComPtr<IMsgStore> store;
    if (FAILED(hr) || !opened || FAILED(opened.As(store)))
        return;
    const std::string name = TextOf(Column(row, 1, PR_DISPLAY_NAME_A));
    std::optional<CKVBMAPIEntryID> record;
    hr = ReadEntryId(store.Get(), PR_ENTRYID, record, *library_, name.c_str());
    KVBMAPITrace("LoadStorages::Table::MAPIGetProp 0x%08x", Code(hr));
    if (!record)
        return;
    // The record and the list entry are added as a pair, after the last early return. The list
    // must keep this order, because its positions are used as indexes into stores_.
    stores_.push_back(std::move(*record));
    storageList_.AddString(name);
    // Case is ignored, and if several stores bear the name the last one wins. When the third store
    // added matches, storeIndex_ becomes 2.
    if (vlm::EqualsNoCase(name, storageName))
        storeIndex_ = static_cast<int>(stores_.size() - 1);
}

// Replaces the whole tree with that of stores_[index]. An index out of range, such as that of an
// empty list, leaves the tree empty and no store open.
void CKVBMAPIFolderDialog::CreateFoldersTree(int index) {
    vlm::ui::WaitCursor wait;
    KVBMAPITrace("CreateFoldersTree::Delete Content");
    tree_.DeleteAllItems();
    folderRecords_.clear();
    // A folder noted here is not added again, so going back to a store shown before would give an
    // empty tree if its ids were kept.
    addedFolders_.clear();
    KVBMAPITrace("CreateFoldersTree %d", index);
    store_.Reset();
    KVBMAPITrace("CreateFoldersTree::Opening MsgStore...");
    if (index < 0 || static_cast<std::size_t>(index) >= stores_.size())
        return;
    CKVBMAPIEntryID& storeId = stores_[static_cast<std::size_t>(index)];
    LPVOID buffer = nullptr;
    // OpenMsgStore gets the id in a buffer from MAPI's own allocator, freed whether or not the
    // store opens.
    HRESULT hr = library_->AllocateBuffer(storeId.Size(), &buffer);
    if (SUCCEEDED(hr)) {
        // An empty id may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!storeId.Empty())
            std::memcpy(buffer, storeId.Bytes().data(), storeId.Size());
        hr = session_->OpenMsgStore(0, storeId.Size(), static_cast<LPENTRYID>(buffer), nullptr,
                                    MAPI_BEST_ACCESS, store_.ReleaseAndGetAddressOf());
        library_->FreeBuffer(buffer);
    }
    KVBMAPITrace("CreateFoldersTree::OpenMsgStore 0x%08x", Code(hr));
    if (FAILED(hr) || !store_) {
        store_.Reset();
        ReportMAPIError(hr, session_.Get());
        return;
    }
    // Both lists have to be ready before AddFolder runs, as each row is checked against the hidden
    // folders and the system folders.
    FillSystemEntries();
    FillSystemFolders();

    // The IPM subtree is the part of a store that holds the user's folders; the store's root also
    // has folders for internal use, such as those for views and searches.
    std::optional<CKVBMAPIEntryID> subtree;
    hr = ReadEntryId(store_.Get(), PR_IPM_SUBTREE_ENTRYID, subtree, *library_);
    KVBMAPITrace("CreateFoldersTree::GetStorageProp 0x%08x", Code(hr));
    if (!subtree) {
        ReportMAPIError(hr, store_.Get());
        return;
    }
    ComPtr<IUnknown> top;
    ULONG type = 0;
    hr = store_->OpenEntry(subtree->Size(), subtree->Id(), nullptr, MAPI_BEST_ACCESS, &type,
                           top.ReleaseAndGetAddressOf());
    KVBMAPITrace("CreateFoldersTree::Storage::OpenEntry 0x%08x", Code(hr));
    // The top node stands for the store itself. It gets kNoRecord, so EnableFor disables OK when
    // it is selected.
    const vlm::ui::HTREEITEM root = tree_.InsertItem(storeId.DisplayName(), kKVBMAPIStoreImage);
    tree_.SetItemData(root, kNoRecord);
    // If the subtree could not be opened, AddFolder gets null and returns at once, leaving the
    // store's node without children.
    AddFolder(SUCCEEDED(hr) ? top.Get() : nullptr, root, 0);
    tree_.Expand(root);
}

// Collects the entry ids of the folders that IsHidden keeps out of the tree. A property the store
// does not have just adds nothing, so the list may hold fewer ids than there are tags.
void CKVBMAPIFolderDialog::FillSystemEntries() {
    KVBMAPITrace("FillSystemEntries.");
    hiddenFolders_.clear();
    ComPtr<IUnknown> root;
    ULONG type = 0;
    // A null entry id of size 0 stands for the store's root folder.
    HRESULT hr =
        store_->OpenEntry(0, nullptr, nullptr, MAPI_BEST_ACCESS, &type, root.ReleaseAndGetAddressOf());
    KVBMAPITrace("FillSystemEntries::Storage::OpenEntry 0x%08x", Code(hr));
    ComPtr<IMAPIProp> folder;
    if (FAILED(hr) || !root || FAILED(root.As(folder))) {
        // When the call itself succeeded but gave no usable object, hr is no error, so a code for
        // the missing interface takes its place.
        ReportMAPIError(FAILED(hr) ? hr : MAPI_E_INTERFACE_NOT_SUPPORTED, session_.Get());
        return;
    }
    for (const ULONG tag : kHiddenFolderProps) {
        std::optional<CKVBMAPIEntryID> hidden;
        hr = ReadEntryId(folder.Get(), tag, hidden, *library_);
        KVBMAPITrace("FillSystemEntries::GetFolderProp 0x%08x", Code(hr));
        if (hr == S_OK && hidden)
            hiddenFolders_.push_back(std::move(*hidden));
    }
}

// Fills slots 1 to 4 of systemFolders_ with the receive folder, Outbox, Sent Items and Deleted
// Items. Slot 0 stays empty, and so does the slot of a folder the store does not name; ImageOf
// passes over empty slots.
void CKVBMAPIFolderDialog::FillSystemFolders() {
    systemFolders_.fill(CKVBMAPIEntryID());
    ComPtr<IUnknown> root;
    ULONG type = 0;
    HRESULT hr =
        store_->OpenEntry(0, nullptr, nullptr, MAPI_BEST_ACCESS, &type, root.ReleaseAndGetAddressOf());
    KVBMAPITrace("FillSystemFolders::Storage::OpenEntry 0x%08x", Code(hr));
    if (FAILED(hr)) {
        ReportMAPIError(hr, session_.Get());
        return;
    }
    ULONG size = 0;
    LPENTRYID inbox = nullptr;
    // No message class is given, which asks for the default receive folder. MAPI allocates the id,
    // hence the FreeBuffer below.
    hr = store_->GetReceiveFolder(nullptr, 0, &size, &inbox, nullptr);
    KVBMAPITrace("FillSystemFolders::Storage::GetReceiveFolder 0x%08x", Code(hr));
    if (SUCCEEDED(hr) && inbox) {
        // An entry id record is built from a property value, so the bare id is dressed up as one.
        SPropValue value{};
        value.ulPropTag = PR_ENTRYID;
        value.Value.bin = SBinary{size, reinterpret_cast<LPBYTE>(inbox)};
        systemFolders_[1] = CKVBMAPIEntryID("", value);
    }
    library_->FreeBuffer(inbox);
    // Slot 2 takes kSystemFolderProps[0], slot 3 takes [1] and slot 4 takes [2]; systemFolders_
    // must therefore not grow without the property array growing too.
    for (std::size_t slot = 2; slot < systemFolders_.size(); ++slot) {
        std::optional<CKVBMAPIEntryID> folder;
        hr = ReadEntryId(store_.Get(), kSystemFolderProps[slot - 2], folder, *library_);
        KVBMAPITrace("FillSystemFolders::Storage::GetStorageProp 0x%08x", Code(hr));
        if (hr == S_OK && folder)
            systemFolders_[slot] = std::move(*folder);
    }
}

// Adds the subfolders of object under parent, one hierarchy table row at a time. AddFolderRow
// calls back here for a row with subfolders, so the tree is filled depth first. Null, an object
// that is no folder, and a depth of kMaxFolderDepth end the walk quietly; with the top at 0,
// levels 0 to 63 are read.
HRESULT CKVBMAPIFolderDialog::AddFolder(IUnknown* object, vlm::ui::HTREEITEM parent, int depth) {
    KVBMAPITrace("AddFolder.");
    ComPtr<IMAPIFolder> folder;
    if (!object || FAILED(QueryInterfaceTo(object, folder)) || depth >= kMaxFolderDepth)
        return S_OK;
    ComPtr<IMAPITable> table;
    HRESULT hr = folder->GetHierarchyTable(0, table.ReleaseAndGetAddressOf());
    KVBMAPITrace("AddFolder::GetHierarchyTable 0x%08x", Code(hr));
    if (FAILED(hr) || !table)
        return FAILED(hr) ? hr : MAPI_E_CALL_FAILED;
    // The order must match FolderColumn, whose values index the row.
    SizedSPropTagArray<5> columns{
        5, {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_FOLDER_TYPE, PR_OBJECT_TYPE, PR_SUBFOLDERS}};
    hr = table->SetColumns(columns.Get(), 0);
    KVBMAPITrace("AddFolder::SetColumns 0x%08x", Code(hr));
    // One sort column and no categories. Items are inserted in table order, so this is what puts
    // siblings in order of name; if sorting fails they still appear, in the table's own order.
    SSortOrderSet byName{1, 0, 0, {{PR_DISPLAY_NAME_A, TABLE_SORT_ASCEND}}};
    hr = table->SortTable(&byName, 0);
    KVBMAPITrace("AddFolder::SortTable 0x%08x", Code(hr));
    ULONG remaining = 0;
    hr = table->GetRowCount(0, &remaining);
    KVBMAPITrace("AddFolder::GetRowCount 0x%08x returned %d rows", Code(hr), static_cast<int>(remaining));
    if (FAILED(hr))
        remaining = 0;
    // Cleared when AddFolderRow returns false. That ends this folder's list of children, while the
    // levels above go on with their next row.
    bool levelGoesOn = true;
    while (remaining > 0 && levelGoesOn) {
        LPSRowSet rows = nullptr;
        hr = table->QueryRows(static_cast<LONG>(remaining), 0, &rows);
        KVBMAPITrace("AddFolder::QueryRows 0x%08x", Code(hr));
        if (FAILED(hr))
            break;
        const ULONG count = rows ? rows->cRows : 0;
        KVBMAPITrace("AddFolder::QueryRows 0x%08x returned %d rows", Code(hr), static_cast<int>(count));
        if (count == 0) {
            library_->FreeRows(rows);
            break;
        }
        remaining -= std::min(count, remaining);
        for (ULONG i = 0; i < count && levelGoesOn; ++i)
            levelGoesOn = AddFolderRow(folder.Get(), rows->aRow[i], parent, depth);
        // The rows are still in use while the levels below are walked, so each level on the
        // current path keeps its row set until its own rows are done.
        library_->FreeRows(rows);
    }
    return S_OK;
}

// Adds one folder and, through AddFolder, everything below it. True also stands for a row that was
// skipped; false stops the rest of the level. Folders already added are recognised by the bytes of
// their ids, taken with their length because an entry id may contain zero bytes.
bool CKVBMAPIFolderDialog::AddFolderRow(IMAPIFolder* folder, const SRow& row, vlm::ui::HTREEITEM parent,
                                        int depth) {
    const SPropValue* folderType = Column(row, kFolderType, PR_FOLDER_TYPE);
    const SPropValue* id = Column(row, kFolderId, PR_ENTRYID);
    // Search folders and root folders have other types and are skipped, as is a row without a type
    // or an id.
    if (!folderType || folderType->Value.l != static_cast<LONG>(FOLDER_GENERIC) || !id)
        return true;
    // Skipped before any recursion, so the subfolders of a hidden folder do not appear either.
    if (IsHidden(id->Value.bin))
        return true;
    // A store may list a folder under several parents, or under itself: each is walked once, so the
    // walk costs at most one visit per folder.
    if (!addedFolders_.emplace(reinterpret_cast<const char*>(id->Value.bin.lpb), id->Value.bin.cb).second)
        return true;
    const std::string name = TextOf(Column(row, kFolderName, PR_DISPLAY_NAME_A));
    ComPtr<IUnknown> opened;
    ULONG type = 0;
    // MAPI allows a table to list short-term ids, which do not outlast the session. The folder is
    // opened to read its own entry id, which is the one OnDestroy hands out as folderId.
    HRESULT hr = folder->OpenEntry(id->Value.bin.cb, IdOf(id->Value.bin), &IID_IMAPIFolder, MAPI_BEST_ACCESS,
                                   &type, opened.ReleaseAndGetAddressOf());
    KVBMAPITrace("AddFolder::Folder::OpenEntry1 0x%08x returned %d object", Code(hr), static_cast<int>(type));
    // Stays so when the folder cannot be opened: it is still shown, but cannot be chosen with OK.
    LONG_PTR record = kNoRecord;
    ComPtr<IMAPIProp> props;
    if (SUCCEEDED(hr) && type == MAPI_FOLDER && opened && SUCCEEDED(opened.As(props))) {
        std::optional<CKVBMAPIEntryID> own;
        hr = ReadEntryId(props.Get(), PR_ENTRYID, own, *library_, name.c_str());
        KVBMAPITrace("AddFolder::GetFolderProp 0x%08x", Code(hr));
        if (!own)
            return false;
        folderRecords_.push_back(std::move(*own));
        // An index rather than a pointer, because folderRecords_ moves its elements as it grows.
        record = static_cast<LONG_PTR>(folderRecords_.size() - 1);
    }
    // Both references are dropped before the recursion, so that these objects do not stay open for
    // the whole walk below.
    props.Reset();
    opened.Reset();
    const int image = ImageOf(id->Value.bin);
    const vlm::ui::HTREEITEM item = tree_.InsertItem(name, image, parent);
    // Has to precede SelectItem, since the selection handler reads the item data to decide about
    // OK.
    tree_.SetItemData(item, record);
    // The loop opens each ancestor up to the store's node, whose parent is null, so that the
    // selected folder is in view.
    if (IsCurrentFolder(id->Value.bin, image)) {
        for (vlm::ui::HTREEITEM above = parent; above; above = above->parent())
            tree_.Expand(above);
        tree_.SelectItem(item);
    }
    // Saves opening a folder a second time when it has nothing below it.
    const SPropValue* subfolders = Column(row, kFolderSubfolders, PR_SUBFOLDERS);
    if (subfolders && subfolders->Value.b) {
        hr = folder->OpenEntry(id->Value.bin.cb, IdOf(id->Value.bin), &IID_IMAPIFolder, MAPI_BEST_ACCESS,
                               &type, opened.ReleaseAndGetAddressOf());
        KVBMAPITrace("AddFolder::Folder::OpenEntry2 0x%08x returned %d object", Code(hr),
                     static_cast<int>(type));
        if (SUCCEEDED(hr))
            AddFolder(opened.Get(), item, depth + 1);
    }
    return true;
}

// Asks MAPI to compare, because two entry ids with different bytes can name the same folder. A
// comparison that fails counts as different, so in doubt the folder is shown.
bool CKVBMAPIFolderDialog::IsHidden(const SBinary& id) {
    for (CKVBMAPIEntryID& hidden : hiddenFolders_) {
        ULONG equal = 0;
        const HRESULT hr = session_->CompareEntryIDs(hidden.Size(), hidden.Id(), id.cb, IdOf(id), 0, &equal);
        KVBMAPITrace("AddFolder::CompareEntryIDs1 0x%08x", Code(hr));
        if (SUCCEEDED(hr) && equal)
            return true;
    }
    return false;
}

// Returns the slot itself as the image index: a folder equal to slot 3 gets image 3, Sent Items.
// The first matching slot wins, and a folder that matches none gets the plain picture.
int CKVBMAPIFolderDialog::ImageOf(const SBinary& id) {
    for (std::size_t slot = 0; slot < systemFolders_.size(); ++slot) {
        CKVBMAPIEntryID& system = systemFolders_[slot];
        if (system.Empty())
            continue;
        ULONG equal = 0;
        const HRESULT hr = session_->CompareEntryIDs(system.Size(), system.Id(), id.cb, IdOf(id), 0, &equal);
        KVBMAPITrace("AddFolder::CompareEntryIDs2 0x%08x", Code(hr));
        if (SUCCEEDED(hr) && equal)
            return static_cast<int>(slot);
    }
    return kKVBMAPIFolderImage;
}

// Tells whether this is the folder to select at the start. Without a current folder it is the
// receive folder, known by the image that ImageOf gave it.
bool CKVBMAPIFolderDialog::IsCurrentFolder(const SBinary& id, int image) {
    if (currentFolder_.Empty())
        return image == kKVBMAPIInboxImage;
    ULONG equal = 0;
    const HRESULT hr =
        session_->CompareEntryIDs(currentFolder_.Size(), currentFolder_.Id(), id.cb, IdOf(id), 0, &equal);
    KVBMAPITrace("AddFolder::CompareEntryIDs3 0x%08x", Code(hr));
    return SUCCEEDED(hr) && equal;
}

// Allows OK for a folder with a record. The item is null when the tree loses its current item, as
// when it is emptied, and OK is then disabled.
void CKVBMAPIFolderDialog::EnableFor(vlm::ui::HTREEITEM item) {
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(item && tree_.GetItemData(item) != kNoRecord);
}

// Copies the results out while the controls and records still exist. Without a usable folder
// selection, folderName and folderId keep the values they came with; the storage fields are
// cleared first and stay empty when no store is selected.
void CKVBMAPIFolderDialog::OnDestroy() {
    const int selected = storageList_.GetCurSel();
    const vlm::ui::HTREEITEM item = tree_.GetSelectedItem();
    const LONG_PTR record = item ? tree_.GetItemData(item) : kNoRecord;
    // Also turns away kNoRecord, which is negative, before the cast to an unsigned index.
    if (record >= 0 && static_cast<std::size_t>(record) < folderRecords_.size()) {
        const CKVBMAPIEntryID& folder = folderRecords_[static_cast<std::size_t>(record)];
        folderName = folder.DisplayName();
        folderId = folder.ToHex();
    }
    storageName.clear();
    storageId.clear();
    if (selected >= 0 && static_cast<std::size_t>(selected) < stores_.size()) {
        storageName = stores_[static_cast<std::size_t>(selected)].DisplayName();
        storageId = stores_[static_cast<std::size_t>(selected)].ToHex();
    }
    tree_.DeleteAllItems();
    folderRecords_.clear();
    addedFolders_.clear();
    stores_.clear();
    // The store was opened through the session, so it is released first. The library object is
    // kept past both, as their code lives in it.
    store_.Reset();
    session_.Reset();
    Dialog::OnDestroy();
}
