/*
 * Keeps the process-wide table of open sessions and does the file work of each one. Logon finds
 * the profile, checks the password, settles the Inbox path and files the session under a new
 * handle; later calls turn that handle into a shared pointer and work on the session itself.
 * Logoff only takes the session out of the table: the temporary folder goes when the last shared
 * pointer does. The table has one lock, and each session has its own for its listing and temporary
 * files.
 */
#include "platform/mapi/SimpleSessions.h"

#include "platform/mapi/Layout.h"
#include "platform/mapi/Profile.h"
#include "platform/win32/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>

namespace vlm::mapi {
namespace {

constexpr ULONG PR_MESSAGE_CLASS = 0x001A001E;
// Temporary file names keep this much of the attachment's name.
constexpr std::size_t kTemporaryNameChars = 100;

// lock guards both open and next. Handles start at 1, as OpenSimpleSession gives 0 when it fails.
struct Sessions {
    std::mutex lock;
    std::map<LHANDLE, std::shared_ptr<SimpleSession>> open;
    LHANDLE next = 1;
};

Sessions& AllSessions() {
    // Allocated once and not destroyed, so the table still works while other statics are torn down
    // at exit. Sessions left open then do not run their destructors.
    static Sessions& sessions = *new Sessions;
    return sessions;
}

std::vector<std::string> SortedNames(const std::string& dir, bool folders) {
    std::vector<std::string> names;
    if (DIR* handle = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(handle)) {
            const std::string name = entry->d_name;
            if (!IsSafeName(name))
                continue;
            if (folders ? IsFile(dir + "/" + name + "/" + kStoreFile)
                        : name.ends_with(kMessageExtension) && IsFile(dir + "/" + name))
                names.push_back(name);
        }
        ::closedir(handle);
    }
    // FindNext searches this list with upper_bound, which needs exactly this order.
    std::sort(names.begin(), names.end());
    return names;
}

// The Inbox of the profile's default store, as a path below the profile folder; empty without a store.
std::string InboxOf(const std::string& profileDir, const PropertyFile& profile) {
    std::string store = profile.Top().Setting("DefaultStore");
    // Only an empty or refused name falls back to the first store. An accepted name whose store
    // file does not load leaves the session without an Inbox; logon still succeeds and FindNext
    // finds no messages.
    if (store.empty() || !IsSafeName(store)) {
        const std::vector<std::string> stores = SortedNames(profileDir, true);
        if (stores.empty())
            return {};
        store = stores.front();
    }
    PropertyFile storeFile;
    if (FAILED(LoadPropertyFile(profileDir + "/" + store + "/" + kStoreFile, storeFile)))
        return {};
    std::string folder = storeFile.Top().Setting("ReceiveFolder");
    if (!IsSafeRelativePath(folder))
        folder = "Inbox";
    return store + "/" + folder;
}

bool OfType(const PropertyFile& message, const char* type) {
    const StoredProp* found = FindProp(message.Top().props, PR_MESSAGE_CLASS);
    const std::string messageClass = found ? found->bytes : std::string();
    if (!type || !*type)
        return messageClass.empty() || vlm::EqualsNoCase(std::string_view(messageClass).substr(0, 3), "IPM");
    // A given type must match the whole class: "IPM.Note" does not take "IPM.Note.Custom".
    return vlm::EqualsNoCase(messageClass, type);
}

// Missing flags count as unread, as in BuildSimpleMessage.
bool IsUnread(const PropertyFile& message) {
    const StoredProp* flags = FindProp(message.Top().props, PR_MESSAGE_FLAGS);
    return !flags || !(flags->number & MSGFLAG_READ);
}

// Letters, digits, ".", "-" and "_" of the name's last part; others become "_".
std::string TemporaryName(const std::string& name) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. "a/b c.txt" ends up as "b_c.txt".
    std::string last = name.substr(name.find_last_of("/\\") + 1);
    std::string safe;
    for (char c : last.substr(0, kTemporaryNameChars))
        safe.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_');
    // "." and ".." would name folders, not a file.
    return safe.empty() || safe == "." || safe == ".." ? "file" : safe;
}

} // namespace

// The error_code overload is used so that a failed removal does not throw out of the destructor.
SimpleSession::~SimpleSession() {
    if (!temporaryDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporaryDir_, ignored);
    }
}

// Call with lock_ held: it replaces the names FindNext walks through.
void SimpleSession::ListInbox() {
    names_ = SortedNames(profileDir_ + "/" + inbox_, false);
    listed_ = true;
}

ULONG SimpleSession::FindNext(const char* type, const char* seed, ULONG flags, std::string& id) {
    std::lock_guard guard(lock_);
    if (inbox_.empty())
        return MAPI_E_NO_MESSAGES;
    const std::string prefix = inbox_ + "/";
    std::string after;
    if (seed && *seed) {
        const std::string text = seed;
        if (!text.starts_with(prefix) || !IsSafeName(text.substr(prefix.size())))
            return MAPI_E_INVALID_MESSAGE;
        after = text.substr(prefix.size());
        if (!listed_)
            ListInbox();
    } else {
        // A new listing sees the Inbox as it is now.
        ListInbox();
    }
    // Finds the first name greater than the seed, even if the seed's own file is gone. With
    // 0001.msg, 0002.msg and 0004.msg listed, both 0002.msg and 0003.msg lead to 0004.msg.
    auto next = after.empty() ? names_.begin() : std::upper_bound(names_.begin(), names_.end(), after);
    for (; next != names_.end(); ++next) {
        const std::string path = profileDir_ + "/" + prefix + *next;
        PropertyFile message;
        const HRESULT hr = LoadPropertyFile(path, message);
        if (hr == MAPI_E_NOT_FOUND)
            continue; // deleted since the listing started
        // A file that does not read is listed: reading it reports the damage.
        if (SUCCEEDED(hr) && (!OfType(message, type) || ((flags & MAPI_UNREAD_ONLY) && !IsUnread(message))))
            continue;
        id = prefix + *next;
        return SUCCESS_SUCCESS;
    }
    return MAPI_E_NO_MESSAGES;
}

// Needs no lock, since it reads only the two paths set by the constructor. The identifier must be
// the Inbox path plus one plain name, and a message must exist there.
bool SimpleSession::MessagePath(const char* id, std::string& path) const {
    const std::string prefix = inbox_ + "/";
    if (!id || inbox_.empty())
        return false;
    const std::string text = id;
    if (!text.starts_with(prefix) || !IsSafeName(text.substr(prefix.size())) ||
        KindOf(profileDir_, text) != ObjectKind::Message)
        return false;
    path = profileDir_ + "/" + text;
    return true;
}

bool SimpleSession::WriteTemporaryFile(const std::string& name, const std::string& bytes, std::string& path) {
    std::lock_guard guard(lock_);
    if (temporaryDir_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlmsmapi-XXXXXX").string();
        // mkdtemp writes the final name into pattern. temporaryDir_ is set only after it succeeds,
        // so the destructor removes only a folder made here.
        if (!::mkdtemp(pattern.data()))
            return false;
        temporaryDir_ = pattern;
    }
    // A folder per file keeps the sender's name whole and two files of one name apart.
    const std::string folder = temporaryDir_ + "/" + std::to_string(++temporaryCount_);
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error)
        return false;
    path = folder + "/" + TemporaryName(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings a failed write, such as on a full disk, into the result; a file that
    // did not open gives false as well.
    return static_cast<bool>(file.flush());
}

ULONG OpenSimpleSession(const char* profileName, const char* password, LHANDLE* handle) {
    if (!handle)
        return MAPI_E_FAILURE;
    *handle = 0;
    std::string profileDir;
    PropertyFile profile;
    if (FAILED(FindProfile(profileName, profileDir, profile)))
        return MAPI_E_LOGIN_FAILURE;
    // Comes before the password check, so the profile's set result is given whatever the password.
    if (auto failure = profile.Top().Failure("MAPILogon"))
        return static_cast<ULONG>(*failure);
    if (!PasswordAccepted(profile.Top(), password))
        return MAPI_E_LOGIN_FAILURE;
    Sessions& sessions = AllSessions();
    std::lock_guard guard(sessions.lock);
    // Checked under the same lock as the insertion: with 63 sessions open, two logons at once
    // cannot both get in.
    if (sessions.open.size() >= kMaxSimpleSessions)
        return SMAPI_E_TOO_MANY_SESSIONS;
    const LHANDLE made = sessions.next++;
    sessions.open.emplace(made, std::make_shared<SimpleSession>(profileDir, InboxOf(profileDir, profile)));
    *handle = made;
    return SUCCESS_SUCCESS;
}

ULONG CloseSimpleSession(LHANDLE handle) {
    std::shared_ptr<SimpleSession> closing;
    Sessions& sessions = AllSessions();
    {
        std::lock_guard guard(sessions.lock);
        auto found = sessions.open.find(handle);
        if (found == sessions.open.end())
            return MAPI_E_INVALID_SESSION;
        // closing outlives the inner block, so the folder is deleted after the table's lock is
        // released. A call still using the session in another thread keeps it alive until it ends.
        closing = std::move(found->second);
        sessions.open.erase(found);
    }
    return SUCCESS_SUCCESS;
}

std::shared_ptr<SimpleSession> FindSimpleSession(LHANDLE handle) {
    Sessions& sessions = AllSessions();
    std::lock_guard guard(sessions.lock);
    auto found = sessions.open.find(handle);
    return found == sessions.open.end() ? nullptr : found->second;
}

} // namespace vlm::mapi
