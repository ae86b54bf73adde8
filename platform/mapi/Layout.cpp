/*
 * Turns entry identifiers into relative paths and back, and tells what kind of object a path names
 * by looking at the disk. PathOfEntryId does the checking on the way in; KindOf and StoreOf join
 * or cut the text as given, so a path from outside has to pass IsSafeRelativePath first. Nothing
 * is cached, so an answer holds for the moment of the call.
 */
#include "platform/mapi/Layout.h"

#include "platform/win32/Registry.h"

#include <sys/stat.h>

namespace vlm::mapi {

std::string ProviderHome() {
    return vlm::VelmoraHome() + "/mapi";
}

bool IsSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool IsSafeRelativePath(const std::string& relative) {
    std::size_t start = 0;
    // With "<=" an empty path or a trailing "/" still yields a last, empty part, which is refused:
    // "Inbox/" has size 6, start becomes 6 and substr(6) is "".
    while (start <= relative.size()) {
        const std::size_t end = relative.find('/', start);
        const std::string part =
            relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!IsSafeName(part))
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool PathOfEntryId(ULONG size, const ENTRYID* id, std::string& relative) {
    if (!id || size <= kEntryIdFlagBytes || size > kMaxEntryIdBytes)
        return false;
    for (ULONG i = 0; i < kEntryIdFlagBytes; ++i)
        if (id->abFlags[i] != 0)
            return false;
    // The length comes from size, not from a terminator: 5 bytes give a one-character path.
    // relative is overwritten even when the check below then fails.
    relative.assign(reinterpret_cast<const char*>(id->ab), size - kEntryIdFlagBytes);
    return IsSafeRelativePath(relative);
}

std::string EntryIdOfPath(const std::string& relative) {
    return std::string(kEntryIdFlagBytes, '\0') + relative;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {
bool EndsWith(const std::string& text, const std::string& tail) {
    // The strict ">" means a text equal to the tail does not match.
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

std::string StoreOf(const std::string& relative) {
    return relative.substr(0, relative.find('/'));
}

ObjectKind KindOf(const std::string& profileDir, const std::string& relative) {
    const std::string full = profileDir + "/" + relative;
    const std::string store = StoreOf(relative);
    if (IsDirectory(full)) {
        // "Personal/Inbox" counts as a folder when "Personal/store.txt" exists.
        if (!IsFile(profileDir + "/" + store + "/" + kStoreFile))
            return ObjectKind::None;
        return store == relative ? ObjectKind::Store : ObjectKind::Folder;
    }
    if (!IsFile(full))
        return ObjectKind::None;
    if (EndsWith(relative, kMessageExtension) && IsFile(profileDir + "/" + store + "/" + kStoreFile))
        return ObjectKind::Message;
    // Unlike a message, a mail user needs no store file beside it.
    if (EndsWith(relative, kMailUserExtension))
        return ObjectKind::MailUser;
    return ObjectKind::None;
}

} // namespace vlm::mapi
