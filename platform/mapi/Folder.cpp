/*
 * Presents a directory of a profile as a MAPI folder: subdirectories are its subfolders, files
 * with the message extension its messages, and folder.txt holds its own properties and the
 * failures it should answer. OpenFolder loads that file and creates the object. Tables are built
 * as fresh snapshots of the directory, while entry identifiers turn back into paths relative to
 * the profile. Calls on a list of messages go through ForEachMessage, which resolves each
 * identifier to a file of this very folder before it acts.
 */
#include "platform/mapi/Layout.h"
#include "platform/mapi/Objects.h"
#include "platform/mapi/PropObject.h"
#include "platform/mapi/Table.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace vlm::mapi {
namespace {

// Contents and hierarchy tables carry short values only, as stores truncate long ones in tables.
constexpr std::size_t kTableValueBytes = 255;

// The severity bit is clear, so SUCCEEDED accepts it; a caller must compare with S_OK to see that
// some messages failed.
inline constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = MakeHResult(0x00040680);

// Lists either the subfolders or the message files. A directory that cannot be opened gives an
// empty list, and the sort makes up for readdir's lack of a fixed order.
std::vector<std::string> SortedEntries(const std::string& dir, bool folders) {
    std::vector<std::string> names;
    if (DIR* handle = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(handle)) {
            const std::string name = entry->d_name;
            if (!IsSafeName(name))
                continue;
            const std::string full = dir + "/" + name;
            // Asking for more than four characters means that a name that is nothing but the
            // extension is no message, and that size() - 4 cannot wrap.
            if (folders ? IsDirectory(full)
                        : IsFile(full) && name.size() > 4 &&
                              name.compare(name.size() - 4, 4, kMessageExtension) == 0)
                names.push_back(name);
        }
        ::closedir(handle);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A tag already in the row keeps its value, so columns computed beforehand win over stored ones. A
// value of 255 bytes goes in; one of 256 is left out whole, not cut.
void AddShortProps(PropList& row, const PropList& props) {
    for (const StoredProp& prop : props)
        if (prop.bytes.size() <= kTableValueBytes && PROP_TYPE(prop.tag) != PT_OBJECT &&
            !FindProp(row, prop.tag))
            row.push_back(prop);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string BaseName(const std::string& relative) {
    return relative.substr(relative.rfind('/') + 1);
}

std::string ParentOf(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// The folder's own file: folder.txt (a store's root folder too); absent is empty.
PropertyFile FolderFile(const std::string& dir) {
    PropertyFile file;
    // Any failed load counts as an absent file, and the folder then has one section with nothing
    // in it.
    if (FAILED(LoadPropertyFile(dir + "/" + kFolderFile, file)))
        file.sections.assign(1, PropSection{});
    return file;
}

class Folder final : public PropObject<Folder, IMAPIFolder> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Folder(std::string profileDir, std::string relative, PropertyFile file)
        : profileDir_(std::move(profileDir)), relative_(std::move(relative)), file_(std::move(file)) {
        dir_ = profileDir_ + "/" + relative_;
        props_ = file_.Top().props;
        const bool root = relative_.find('/') == std::string::npos;
        // These two are put whatever folder.txt says, while the display name and folder type below
        // are only filled in when the file has none.
        PutProp(props_, TextProp(PR_ENTRYID, EntryIdOfPath(relative_)));
        PutProp(props_, NumberProp(PR_OBJECT_TYPE, MAPI_FOLDER));
        if (!FindProp(props_, PR_DISPLAY_NAME))
            props_.push_back(TextProp(PR_DISPLAY_NAME, root ? std::string() : BaseName(relative_)));
        if (!FindProp(props_, PR_FOLDER_TYPE))
            props_.push_back(NumberProp(PR_FOLDER_TYPE, root ? FOLDER_ROOT : FOLDER_GENERIC));
        // Both counts are taken once, here. Messages moved or deleted later through this object do
        // not change them, though a new contents table shows the difference.
        props_.push_back(NumberProp(PR_SUBFOLDERS, !SortedEntries(dir_, true).empty()));
        props_.push_back(
            NumberProp(PR_CONTENT_COUNT, static_cast<int64_t>(SortedEntries(dir_, false).size())));
    }

    const std::string& Dir() const { return dir_; }

    HRESULT GetContentsTable(ULONG, LPMAPITABLE* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (auto failure = file_.Top().Failure("GetContentsTable"))
            return *failure;
        std::vector<PropList> rows;
        for (const std::string& name : SortedEntries(dir_, false)) {
            const std::string relative = relative_ + "/" + name;
            PropList row{TextProp(PR_ENTRYID, EntryIdOfPath(relative)),
                         NumberProp(PR_OBJECT_TYPE, MAPI_MESSAGE)};
            PropertyFile message;
            // A message file that does not load still gets its row, with the identifier, type,
            // flags and size that need nothing from its contents.
            if (SUCCEEDED(LoadPropertyFile(dir_ + "/" + name, message)))
                AddShortProps(row, message.Top().props);
            if (!FindProp(row, PR_MESSAGE_FLAGS))
                row.push_back(NumberProp(PR_MESSAGE_FLAGS, 0));
            if (!FindProp(row, PR_MESSAGE_SIZE)) {
                struct stat info {};
                ::stat((dir_ + "/" + name).c_str(), &info);
                row.push_back(NumberProp(PR_MESSAGE_SIZE, info.st_size));
            }
            rows.push_back(std::move(row));
        }
        return CreateTable(std::move(rows), TableFailures(file_.Top(), "ContentsTable"), out);
    }
    HRESULT GetHierarchyTable(ULONG, LPMAPITABLE* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (auto failure = file_.Top().Failure("GetHierarchyTable"))
            return *failure;
        std::vector<PropList> rows;
        for (const std::string& name : SortedEntries(dir_, true)) {
            const PropertyFile child = FolderFile(dir_ + "/" + name);
            PropList row{TextProp(PR_ENTRYID, EntryIdOfPath(relative_ + "/" + name)),
                         NumberProp(PR_OBJECT_TYPE, MAPI_FOLDER),
                         NumberProp(PR_SUBFOLDERS, !SortedEntries(dir_ + "/" + name, true).empty())};
            // Added after the computed columns, so a PR_SUBFOLDERS stored in the child's file
            // cannot replace the real answer.
            AddShortProps(row, child.Top().props);
            if (!FindProp(row, PR_DISPLAY_NAME))
                row.push_back(TextProp(PR_DISPLAY_NAME, name));
            if (!FindProp(row, PR_FOLDER_TYPE))
                row.push_back(NumberProp(PR_FOLDER_TYPE, FOLDER_GENERIC));
            rows.push_back(std::move(row));
        }
        return CreateTable(std::move(rows), TableFailures(file_.Top(), "HierarchyTable"), out);
    }
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID, ULONG, ULONG* type, IUnknown** out) override {
        return OpenEntryIn(EntryScope{profileDir_, StoreOf(relative_), true}, size, id, type, out);
    }
    HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CreateMessage(LPCIID, ULONG, IMessage**) override { return MAPI_E_NO_SUPPORT; }

    HRESULT CopyMessages(LPENTRYLIST list, LPCIID, LPVOID destination, ULONG_PTR, LPMAPIPROGRESS,
                         ULONG flags) override {
        if (auto failure = file_.Top().Failure("CopyMessages"))
            return *failure;
        // destination must be an IMAPIFolder pointer, since the cast from void takes it at its
        // word. The dynamic_cast then turns a folder of another implementation, or null, into a
        // refusal, because the copy needs the target's directory.
        auto* target = dynamic_cast<Folder*>(static_cast<IMAPIFolder*>(destination));
        if (!list || !target)
            return MAPI_E_INVALID_PARAMETER;
        return ForEachMessage(list, [&](const std::string& name) {
            const std::string from = dir_ + "/" + name;
            // rename would replace a file already at the target, so a free name is chosen first.
            const std::string to = target->FreeName(name);
            // The error_code overloads report a failure as a value; without it they would throw
            // out of a COM method.
            std::error_code error;
            if (flags & MESSAGE_MOVE)
                std::filesystem::rename(from, to, error);
            else
                std::filesystem::copy_file(from, to, error);
            return !error;
        });
    }
    HRESULT CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPSTR, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (auto failure = file_.Top().Failure("DeleteMessages"))
            return *failure;
        if (!list)
            return MAPI_E_INVALID_PARAMETER;
        return ForEachMessage(
            list, [&](const std::string& name) { return std::remove((dir_ + "/" + name).c_str()) == 0; });
    }
    HRESULT CreateFolder(ULONG, LPSTR, LPSTR, LPCIID, ULONG, IMAPIFolder**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    // A null list marks every message of the folder.
    HRESULT SetReadFlags(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override {
        if (auto failure = file_.Top().Failure("SetReadFlags"))
            return *failure;
        auto mark = [&](const std::string& name) {
            const std::string path = dir_ + "/" + name;
            const int64_t value = StoredNumber(path, PR_MESSAGE_FLAGS);
            // Only the read bit changes: 8 becomes 9, and clearing turns 9 back into 8. The
            // constant is widened before it is inverted, so the upper half of the stored number
            // survives.
            const int64_t changed =
                (flags & CLEAR_READ_FLAG) ? (value & ~int64_t{MSGFLAG_READ}) : (value | MSGFLAG_READ);
            return SUCCEEDED(WriteNumberProperty(path, PR_MESSAGE_FLAGS, changed));
        };
        if (list)
            return ForEachMessage(list, mark);
        // mark comes before all in the && below, so the messages after a failed one are still
        // marked.
        bool all = true;
        for (const std::string& name : SortedEntries(dir_, false))
            all = mark(name) && all;
        return all ? S_OK : MAPI_W_PARTIAL_COMPLETION;
    }
    HRESULT GetMessageStatus(ULONG size, LPENTRYID id, ULONG, ULONG* status) override {
        std::string name;
        if (!status)
            return MAPI_E_INVALID_PARAMETER;
        if (HRESULT hr = MessageName(size, id, name); FAILED(hr))
            return hr;
        *status = static_cast<ULONG>(StoredNumber(dir_ + "/" + name, PR_MSG_STATUS));
        return S_OK;
    }
    HRESULT SetMessageStatus(ULONG size, LPENTRYID id, ULONG status, ULONG mask, ULONG* old) override {
        if (auto failure = file_.Top().Failure("SetMessageStatus"))
            return *failure;
        std::string name;
        if (HRESULT hr = MessageName(size, id, name); FAILED(hr))
            return hr;
        const std::string path = dir_ + "/" + name;
        const ULONG before = static_cast<ULONG>(StoredNumber(path, PR_MSG_STATUS));
        // Handed out before the write, so the caller has the old status even when the write fails.
        if (old)
            *old = before;
        // Bits outside mask are kept: before 5, status 2 and mask 3 give 4 | 2 = 6.
        return WriteNumberProperty(path, PR_MSG_STATUS, (before & ~mask) | (status & mask));
    }
    HRESULT SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }

protected:
    const PropList& Properties() const override { return props_; }
    const PropSection& Failures() const override { return file_.Top(); }

private:
    // The file name of a message of this folder that the identifier names.
    HRESULT MessageName(ULONG size, LPENTRYID id, std::string& name) const {
        std::string relative;
        if (!PathOfEntryId(size, id, relative))
            return MAPI_E_INVALID_ENTRYID;
        // Only direct children qualify: a message in a subfolder has another parent and is not
        // found, and an identifier that names a folder gets the same answer.
        if (ParentOf(relative) != relative_ || KindOf(profileDir_, relative) != ObjectKind::Message)
            return MAPI_E_NOT_FOUND;
        name = BaseName(relative);
        return S_OK;
    }
    template <class Action> HRESULT ForEachMessage(LPENTRYLIST list, Action action) {
        bool all = true;
        for (ULONG i = 0; i < list->cValues; ++i) {
            std::string name;
            const SBinary& entry = list->lpbin[i];
            // One bad entry does not stop the rest; all stands last so that it cannot skip the
            // work. action runs only when the identifier gave a name. An empty list ends in S_OK.
            all = SUCCEEDED(MessageName(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), name)) &&
                  action(name) && all;
        }
        return all ? S_OK : MAPI_W_PARTIAL_COMPLETION;
    }
    // A path in this folder for a message named like name that no file holds yet.
    std::string FreeName(const std::string& name) const {
        std::string candidate = dir_ + "/" + name;
        // Drops the four-character extension, so a taken "a" leads to "a-2", then "a-3", each with
        // the extension put back.
        const std::string stem = name.substr(0, name.size() - 4);
        for (int n = 2; std::filesystem::exists(candidate); ++n)
            candidate = dir_ + "/" + stem + "-" + std::to_string(n) + kMessageExtension;
        return candidate;
    }
    // A file that does not load and a property that is absent both read as 0, so a message without
    // PR_MESSAGE_FLAGS counts as unread.
    static int64_t StoredNumber(const std::string& path, ULONG tag) {
        PropertyFile file;
        if (FAILED(LoadPropertyFile(path, file)))
            return 0;
        const StoredProp* prop = FindProp(file.Top().props, tag);
        return prop ? prop->number : 0;
    }

    std::string profileDir_;
    std::string relative_;
    std::string dir_;
    PropertyFile file_;
    PropList props_;
};

} // namespace

// Does not check that the directory exists: a missing one opens as an empty folder, so the caller
// has to know what relative names.
HRESULT OpenFolder(const std::string& profileDir, const std::string& relative, IMAPIFolder** out) {
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    PropertyFile file = FolderFile(profileDir + "/" + relative);
    if (auto failure = file.Top().Failure("OpenEntry"))
        return *failure;
    Folder* folder = nullptr;
    HRESULT hr = vlm::CreateObject(&folder, profileDir, relative, std::move(file));
    *out = folder;
    return hr;
}

} // namespace vlm::mapi
