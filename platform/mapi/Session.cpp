/*
 * Implements the MAPI session, message store, mail user and address book over a profile directory,
 * where an entry id stands for a path relative to that directory. A session lists the stores and
 * opens them or the address book; entries opened from any of these go through OpenEntryIn, which
 * decodes the id, asks KindOf what lies at the path and calls the matching open function. Objects
 * hold their own copies of the properties and failures they were created from, so later changes to
 * the files do not reach them. Several calls first look for a failure set up in the property files
 * and answer with it before doing their work.
 */
#include "platform/mapi/Buffers.h"
#include "platform/mapi/Layout.h"
#include "platform/mapi/Objects.h"
#include "platform/mapi/PropObject.h"
#include "platform/mapi/Table.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>

namespace vlm::mapi {
namespace {

std::string StoreDisplayName(const PropertyFile& file, const std::string& store) {
    const StoredProp* name = FindProp(file.Top().props, PR_DISPLAY_NAME);
    return name ? name->bytes : store;
}

// A directory counts as a store if it holds the store file. Sorting is needed because readdir
// promises no order, and the rows of the stores table follow this list. A profile directory that
// cannot be opened gives an empty list, not an error.
std::vector<std::string> StoresOf(const std::string& profileDir) {
    std::vector<std::string> stores;
    if (DIR* handle = ::opendir(profileDir.c_str())) {
        while (dirent* entry = ::readdir(handle)) {
            const std::string name = entry->d_name;
            if (IsSafeName(name) && IsFile(profileDir + "/" + name + "/" + kStoreFile))
                stores.push_back(name);
        }
        ::closedir(handle);
    }
    std::sort(stores.begin(), stores.end());
    return stores;
}

// A store read once from its property file. `file_` keeps the content as read, for failures and
// settings, while `props_` is a copy with computed values laid over it.
class MsgStore final : public PropObject<MsgStore, IMsgStore> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    MsgStore(std::string profileDir, std::string store, PropertyFile file)
        : profileDir_(std::move(profileDir)), store_(std::move(store)), file_(std::move(file)) {
        props_ = file_.Top().props;
        // PutProp replaces whatever the file says about these two properties: the entry id has to
        // lead back to this store's path, and the object type has to agree with the interface. The
        // display name and subtree id below only fill gaps, so a file can set its own.
        PutProp(props_, TextProp(PR_ENTRYID, EntryIdOfPath(store_)));
        PutProp(props_, NumberProp(PR_OBJECT_TYPE, MAPI_STORE));
        if (!FindProp(props_, PR_DISPLAY_NAME))
            props_.push_back(TextProp(PR_DISPLAY_NAME, store_));
        // By default the subtree has the same id as the store itself. That works because OpenEntry
        // below opens the store's path as a folder: for a store "Main", both ids stand for "Main".
        if (!FindProp(props_, PR_IPM_SUBTREE_ENTRYID))
            props_.push_back(TextProp(PR_IPM_SUBTREE_ENTRYID, EntryIdOfPath(store_)));
    }

    // Notifications are refused outright here, and the connection number is not written. The other
    // unsupported calls in these classes likewise return without touching their output parameters.
    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CompareEntryIDs(ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG,
                            ULONG* result) override {
        return CompareIds(size1, id1, size2, id2, result);
    }
    // Opens entries of this store only. The `true` in the scope makes the store's own id open as
    // its root folder instead of as another store object. The requested interface and the flags
    // are ignored.
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID, ULONG, ULONG* type, IUnknown** out) override {
        // An empty id asks for the root folder, so the store's own id is put in its place. `root`
        // is a named local because the call reads its bytes through a bare pointer.
        if (size == 0) {
            if (!out)
                return MAPI_E_INVALID_PARAMETER;
            const std::string root = EntryIdOfPath(store_);
            return OpenEntryIn(EntryScope{profileDir_, store_, true}, static_cast<ULONG>(root.size()),
                               reinterpret_cast<LPENTRYID>(const_cast<char*>(root.data())), type, out);
        }
        return OpenEntryIn(EntryScope{profileDir_, store_, true}, size, id, type, out);
    }
    HRESULT SetReceiveFolder(LPSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    // The folder named by the store's "ReceiveFolder" setting, else its "Inbox" folder.
    HRESULT GetReceiveFolder(LPSTR, ULONG, ULONG* size, LPENTRYID* id, LPSTR* explicitClass) override {
        if (!size || !id)
            return MAPI_E_INVALID_PARAMETER;
        // Cleared before the checks that can fail, so a caller that frees the string after an
        // error finds null.
        if (explicitClass)
            *explicitClass = nullptr;
        if (auto failure = file_.Top().Failure("GetReceiveFolder"))
            return *failure;
        std::string folder = file_.Top().Setting("ReceiveFolder");
        // Only a path that IsSafeRelativePath accepts is joined to the store's name; any other
        // value of the setting gives way to the default. For a store "Main" the default becomes
        // "Main/Inbox".
        if (!IsSafeRelativePath(folder))
            folder = "Inbox";
        const std::string relative = store_ + "/" + folder;
        // Checked before an id is handed out, so that the caller does not get one for a folder
        // that does not exist.
        if (KindOf(profileDir_, relative) != ObjectKind::Folder)
            return MAPI_E_NOT_FOUND;
        return CopyEntryId(EntryIdOfPath(relative), size, id);
    }
    HRESULT GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    // Succeeds without doing anything; the flags are neither read nor changed.
    HRESULT StoreLogoff(ULONG*) override { return S_OK; }
    HRESULT AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT NotifyNewMail(void*) override { return MAPI_E_NO_SUPPORT; }

protected:
    // Gives the adjusted copy, not the list in `file_`, so readers see the computed entry id and
    // object type.
    const PropList& Properties() const override { return props_; }
    const PropSection& Failures() const override { return file_.Top(); }

private:
    std::string profileDir_;
    std::string store_;
    PropertyFile file_;
    PropList props_;
};

// A mail user read from one property file. Unlike the store it fills no gaps: without a display
// name in the file, the property is simply missing.
class MailUser final : public PropObject<MailUser, IMailUser> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    MailUser(const std::string& relative, PropertyFile file) : file_(std::move(file)) {
        props_ = file_.Top().props;
        // The path the user was opened by decides the id, whatever the file says, so the id a
        // caller reads opens this same entry again.
        PutProp(props_, TextProp(PR_ENTRYID, EntryIdOfPath(relative)));
        PutProp(props_, NumberProp(PR_OBJECT_TYPE, MAPI_MAILUSER));
    }

protected:
    const PropList& Properties() const override { return props_; }
    const PropSection& Failures() const override { return file_.Top(); }

private:
    PropertyFile file_;
    PropList props_;
};

// The address book has no property file of its own. Its failures come from the section passed in,
// which for a session is the top of the profile, and its one property is the object type.
class AddrBook final : public PropObject<AddrBook, IAddrBook> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    AddrBook(std::string profileDir, PropSection failures)
        : profileDir_(std::move(profileDir)), failures_(std::move(failures)) {}

    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID, ULONG, ULONG* type, IUnknown** out) override {
        // An empty store name means no limit to one store, so ids from anywhere in the profile
        // open here. With `false`, a store's id gives a store object and not its root folder.
        return OpenEntryIn(EntryScope{profileDir_, std::string(), false}, size, id, type, out);
    }
    HRESULT CompareEntryIDs(ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG,
                            ULONG* result) override {
        return CompareIds(size1, id1, size2, id2, result);
    }
    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CreateOneOff(LPSTR, LPSTR, LPSTR, ULONG, ULONG*, LPENTRYID*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT NewEntry(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT ResolveName(ULONG_PTR, ULONG, LPSTR, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Address(ULONG_PTR*, LPADRPARM, LPADRLIST*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Details(ULONG_PTR*, void*, LPVOID, ULONG, LPENTRYID, void*, LPVOID, LPSTR, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT RecipOptions(ULONG_PTR, ULONG, void*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT QueryDefaultRecipOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetPAB(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetPAB(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetDefaultDir(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetDefaultDir(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetSearchPath(ULONG, LPSRowSet*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetSearchPath(ULONG, LPSRowSet) override { return MAPI_E_NO_SUPPORT; }
    HRESULT PrepareRecips(ULONG, LPSPropTagArray, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }

protected:
    const PropList& Properties() const override { return props_; }
    const PropSection& Failures() const override { return failures_; }

private:
    std::string profileDir_;
    PropSection failures_;
    PropList props_{NumberProp(PR_OBJECT_TYPE, MAPI_ADDRBOOK)};
};

// The entry point to a profile. It holds the profile's directory and parsed file; stores are read
// from disk anew on each call that needs them, so a store added later shows up in the next table.
class Session final : public vlm::ComClass<Session, IMAPISession> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Session(std::string profileDir, PropertyFile profile)
        : profileDir_(std::move(profileDir)), profile_(std::move(profile)) {}

    // The error code passed in is ignored: the text comes from the profile and is the same
    // whichever call failed.
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        return LastErrorOf(profile_.Top(), error);
    }
    HRESULT GetMsgStoresTable(ULONG, LPMAPITABLE* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (auto failure = profile_.Top().Failure("GetMsgStoresTable"))
            return *failure;
        std::vector<PropList> rows;
        for (const std::string& store : StoresOf(profileDir_)) {
            PropertyFile file;
            // The result is not tested, so a store that does not load still gets its row. If the
            // file could not be read at all there are no sections, and Top() must not be called;
            // the directory name serves as display name. After a parse error the sections read so
            // far are used.
            LoadPropertyFile(profileDir_ + "/" + store + "/" + kStoreFile, file);
            rows.push_back(
                {TextProp(PR_ENTRYID, EntryIdOfPath(store)),
                 TextProp(PR_DISPLAY_NAME, file.sections.empty() ? store : StoreDisplayName(file, store)),
                 NumberProp(PR_OBJECT_TYPE, MAPI_STORE)});
        }
        return CreateTable(std::move(rows), TableFailures(profile_.Top(), "StoresTable"), out);
    }
    // An id that cannot be decoded and an id of something else, such as a folder, give different
    // errors. Failures set up for this call are read from the store's own file in OpenStore, not
    // from the profile, so one store can fail while another opens.
    HRESULT OpenMsgStore(ULONG_PTR, ULONG size, LPENTRYID id, LPCIID, ULONG, LPMDB* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        std::string relative;
        if (!PathOfEntryId(size, id, relative))
            return MAPI_E_INVALID_ENTRYID;
        if (KindOf(profileDir_, relative) != ObjectKind::Store)
            return MAPI_E_NOT_FOUND;
        return OpenStore(profileDir_, relative, out);
    }
    HRESULT OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (auto failure = profile_.Top().Failure("OpenAddressBook"))
            return *failure;
        // The top section goes along so that failures set up in the profile also apply to the
        // address book's own calls.
        return CreateAddressBook(profileDir_, profile_.Top(), out);
    }
    HRESULT OpenProfileSection(LPGUID, LPCIID, ULONG, LPPROFSECT*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetStatusTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID, ULONG, ULONG* type, IUnknown** out) override {
        // The same scope as in the address book: the whole profile, with stores opened as stores.
        return OpenEntryIn(EntryScope{profileDir_, std::string(), false}, size, id, type, out);
    }
    HRESULT CompareEntryIDs(ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG,
                            ULONG* result) override {
        return CompareIds(size1, id1, size2, id2, result);
    }
    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT MessageOptions(ULONG_PTR, ULONG, LPSTR, LPMESSAGE) override { return MAPI_E_NO_SUPPORT; }
    HRESULT QueryDefaultMessageOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT EnumAdrTypes(ULONG, ULONG*, LPSTR**) override { return MAPI_E_NO_SUPPORT; }
    HRESULT QueryIdentity(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
    // There is no connection to end, so this changes nothing in the session, and objects opened
    // from it are not affected.
    HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override { return S_OK; }
    HRESULT SetDefaultStore(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT AdminServices(ULONG, LPSERVICEADMIN*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG, ULONG,
                     LPSTR) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT PrepareForm(LPCIID, LPMESSAGE, ULONG*) override { return MAPI_E_NO_SUPPORT; }

private:
    std::string profileDir_;
    PropertyFile profile_;
};

// CreateObject fills a pointer to the concrete class, and the address of such a pointer cannot be
// passed as an Interface**. The assignment here does the conversion. No reference is added: the
// one the object was created with passes to the caller.
template <class Object, class Interface> HRESULT Hand(HRESULT hr, Object* object, Interface** out) {
    *out = object;
    return hr;
}

} // namespace

HRESULT OpenStore(const std::string& profileDir, const std::string& store, IMsgStore** out) {
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    PropertyFile file;
    HRESULT hr = LoadPropertyFile(profileDir + "/" + store + "/" + kStoreFile, file);
    if (FAILED(hr))
        return hr;
    // Has to be read before `file` is moved into the object below. A failure set up here also
    // applies when the store is opened by OpenEntry on the session or the address book, since that
    // path ends in this function.
    if (auto failure = file.Top().Failure("OpenMsgStore"))
        return *failure;
    MsgStore* object = nullptr;
    hr = vlm::CreateObject(&object, profileDir, store, std::move(file));
    return Hand(hr, object, out);
}

// `out` must not be null; OpenEntryIn passes the address of a local.
HRESULT OpenMailUser(const std::string& profileDir, const std::string& relative, IMailUser** out) {
    *out = nullptr;
    PropertyFile file;
    HRESULT hr = LoadPropertyFile(profileDir + "/" + relative, file);
    if (FAILED(hr))
        return hr;
    // Looked up in the user's own file, so a single entry can be made to fail while others open.
    if (auto failure = file.Top().Failure("OpenEntry"))
        return *failure;
    MailUser* object = nullptr;
    hr = vlm::CreateObject(&object, relative, std::move(file));
    return Hand(hr, object, out);
}

HRESULT CreateAddressBook(const std::string& profileDir, const PropSection& profile, IAddrBook** out) {
    AddrBook* object = nullptr;
    HRESULT hr = vlm::CreateObject(&object, profileDir, profile);
    return Hand(hr, object, out);
}

// The session's constructor takes both arguments by value, so the caller's profile need not
// outlive this call.
HRESULT CreateSession(const std::string& profileDir, const PropertyFile& profile, IMAPISession** out) {
    Session* object = nullptr;
    HRESULT hr = vlm::CreateObject(&object, profileDir, profile);
    return Hand(hr, object, out);
}

// The shared way from an entry id to an object. `scope` says where the id may lead and how a
// store's own id is to be read; `type` may be null.
HRESULT OpenEntryIn(const EntryScope& scope, ULONG size, LPENTRYID id, ULONG* type, IUnknown** out) {
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    std::string relative;
    if (!PathOfEntryId(size, id, relative))
        return MAPI_E_INVALID_ENTRYID;
    // Keeps a store from opening entries of its neighbours: with the scope "Main", an id for
    // "Other/Inbox" is answered as not found. An empty scope skips the test.
    if (!scope.store.empty() && StoreOf(relative) != scope.store)
        return MAPI_E_NOT_FOUND;
    ULONG kind = 0;
    HRESULT hr = MAPI_E_NOT_FOUND;
    switch (KindOf(scope.profileDir, relative)) {
    case ObjectKind::Store:
        // For the id of the store "Main", a session gets an IMsgStore and MAPI_STORE. A store
        // asking for the same id sets storeAsFolder, falls through to the next case and gets an
        // IMAPIFolder and MAPI_FOLDER.
        if (!scope.storeAsFolder) {
            IMsgStore* store = nullptr;
            hr = OpenStore(scope.profileDir, relative, &store);
            *out = store;
            kind = MAPI_STORE;
            break;
        }
        [[fallthrough]];
    case ObjectKind::Folder: {
        IMAPIFolder* folder = nullptr;
        hr = OpenFolder(scope.profileDir, relative, &folder);
        *out = folder;
        kind = MAPI_FOLDER;
        break;
    }
    case ObjectKind::Message: {
        IMessage* message = nullptr;
        hr = OpenMessage(scope.profileDir, relative, &message);
        *out = message;
        kind = MAPI_MESSAGE;
        break;
    }
    case ObjectKind::MailUser: {
        IMailUser* user = nullptr;
        hr = OpenMailUser(scope.profileDir, relative, &user);
        *out = user;
        kind = MAPI_MAILUSER;
        break;
    }
    case ObjectKind::None:
        // Nothing at this path: `hr` keeps its starting value MAPI_E_NOT_FOUND.
        break;
    }
    // The type is written only on success, so after an error the caller's variable holds its old
    // value.
    if (SUCCEEDED(hr) && type)
        *type = kind;
    return hr;
}

// Copies an id into a MAPI buffer that the caller must free. `size` and `out` must not be null and
// are set only on success. The length travels separately because an id is binary and has no
// terminator.
HRESULT CopyEntryId(const std::string& bytes, ULONG* size, LPENTRYID* out) {
    void* block = nullptr;
    HRESULT hr = AllocateBuffer(static_cast<ULONG>(bytes.size()), &block);
    if (FAILED(hr))
        return hr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = static_cast<ULONG>(bytes.size());
    *out = static_cast<LPENTRYID>(block);
    return S_OK;
}

HRESULT LastErrorOf(const PropSection& section, LPMAPIERROR* error) {
    if (!error)
        return MAPI_E_INVALID_PARAMETER;
    *error = nullptr;
    const std::string text = section.Setting("LastError");
    // Without a text this is still a success, with *error null, so callers have to test the
    // pointer as well as the result.
    if (text.empty())
        return S_OK;
    void* block = nullptr;
    HRESULT hr = AllocateBuffer(static_cast<ULONG>(sizeof(MAPIERROR)), &block);
    if (FAILED(hr))
        return hr;
    void* textBlock = nullptr;
    // The text is allocated as part of the record's block, so the caller's single free of the
    // record releases both.
    hr = AllocateMore(static_cast<ULONG>(text.size() + 1), block, &textBlock);
    if (FAILED(hr)) {
        // Nothing has been handed out yet, so the record's block has to be freed here.
        FreeBuffer(block);
        return hr;
    }
    // The extra byte is the terminating zero, which c_str() provides.
    std::memcpy(textBlock, text.c_str(), text.size() + 1);
    auto* record = static_cast<MAPIERROR*>(block);
    *record = MAPIERROR{};
    record->lpszError = static_cast<LPSTR>(textBlock);
    *error = record;
    return S_OK;
}

// Ids are equal only if they match byte for byte, and two empty ids count as equal. The sizes are
// compared first, so ids of 4 and 5 bytes give 0 without memcmp reading past the shorter one, and
// null pointers with size 0 never reach it.
HRESULT CompareIds(ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG* result) {
    if (!result || (size1 && !id1) || (size2 && !id2))
        return MAPI_E_INVALID_PARAMETER;
    *result = size1 == size2 && (size1 == 0 || std::memcmp(id1, id2, size1) == 0);
    return S_OK;
}

} // namespace vlm::mapi
