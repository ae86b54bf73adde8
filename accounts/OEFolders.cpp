/*
 * Reads the identities from the registry and the folder list from a store's "Folders.dbx", and
 * works out tree order and file paths from them. KVBReadOEFolders collects the records in a map by
 * folder id, finds the root and then links children to parents. KVBOEFolderOrder walks those links
 * from the root and returns a flat list in which a parent comes before its children, ready for
 * filling a tree control.
 */
#include "accounts/OEFolders.h"

#include "accounts/RegistryText.h"
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxFolderInfo.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxIndexTree.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace {
// Registry texts of the identities are read into buffers of this size, terminator included.
constexpr DWORD kIdentityTextSize = 261;

// The stored length limits the search for the terminator, so a value without one is not read past
// its end. The six bytes of "Inbox" with its terminator give five characters; a missing value
// gives an empty text.
std::string TextField(const DbxFolderInfo& record, unsigned index) {
    DWORD length = 0;
    const char* value = record.GetValue(index, &length);
    return value ? std::string(value, strnlen(value, length)) : std::string();
}
} // namespace

KVBOEIdentities KVBReadOEIdentities() {
    KVBOEIdentities identities;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Identities", 0, KEY_READ, &root) != ERROR_SUCCESS)
        return identities;
    identities.lastUserId = KVBRegistryText(root, "Last User ID", kIdentityTextSize);
    for (const std::string& keyName : KVBRegistrySubKeys(root)) {
        HKEY identity = nullptr;
        // An identity whose key cannot be opened is passed over and the rest are still read.
        if (RegOpenKeyExA(root, keyName.c_str(), 0, KEY_READ, &identity) != ERROR_SUCCESS)
            continue;
        const std::string userName = KVBRegistryText(identity, "Username", kIdentityTextSize);
        std::string storeRoot;
        HKEY store = nullptr;
        if (RegOpenKeyExA(identity, "Software\\Microsoft\\Outlook Express\\5.0", 0, KEY_READ, &store) ==
            ERROR_SUCCESS) {
            storeRoot = KVBRegistryText(store, "Store Root", kIdentityTextSize);
            RegCloseKey(store);
        }
        RegCloseKey(identity);
        // A missing store key leaves storeRoot empty, so that identity is dropped here too. The
        // key name is kept because it is what the dialog compares with lastUserId and with the
        // stored identity.
        if (!userName.empty() && !storeRoot.empty())
            identities.entries.push_back({userName, storeRoot, keyName});
    }
    RegCloseKey(root);
    return identities;
}

bool KVBReadOEFolders(const std::string& directory, KVBOEFolderList& list, std::string& error) {
    error.clear();
    const std::string path = directory + "Folders.dbx";
    std::error_code code;
    // With the error code argument a failed query does not throw; it counts as a missing file.
    if (!std::filesystem::is_regular_file(path, code)) {
        error = "Can't read file: " + path;
        return false;
    }
    // Reset only now: a missing file leaves the caller's list as it was, while the failures below
    // leave it empty.
    list = {};
    std::ifstream in(path, std::ios::binary);
    try {
        const DbxHeader header(in);
        const DWORD count = header.GetLong(DbxHeader::kFolderCountOffset);
        const DWORD rootNode = header.GetLong(DbxHeader::kFolderRootOffset);
        if (count == 0 || rootNode == 0)
            return false;
        const DbxIndexTree index(in, rootNode, count);
        std::vector<DWORD> order;
        for (DWORD i = 0; i < index.GetCount(); ++i) {
            const DbxFolderInfo record(in, index.GetValue(i));
            if (record.GetValueAsLong(DbxFolderInfo::kLocalFolderValue) != DbxFolderInfo::kLocalFolder)
                continue;
            KVBOEFolder folder;
            folder.name = TextField(record, DbxFolderInfo::kFolderName);
            folder.fileName = TextField(record, DbxFolderInfo::kFileName);
            folder.id = record.GetValueAsLong(DbxFolderInfo::kFolderIndex);
            folder.parentId = record.GetValueAsLong(DbxFolderInfo::kParentIndex);
            folder.flags = record.GetValueAsLong(DbxFolderInfo::kFlags);
            folder.specialIndex = record.GetValueAsLong(DbxFolderInfo::kSubfolderIndex);
            // Its own parent would be its own child.
            if (folder.parentId == folder.id && folder.id != 0)
                continue;
            // Linking goes by this vector, which holds the accepted ids in index order. A second
            // record with a known id is not inserted and so not linked twice.
            if (list.folders.emplace(folder.id, folder).second)
                order.push_back(folder.id);
        }
        // Linking waits until all records are read, since a child may come before its parent. The
        // root is settled first because folders with an unknown parent are hung below it.
        for (DWORD id : order) {
            const KVBOEFolder& folder = list.folders.at(id);
            if (folder.parentId == 0) {
                list.rootId = id;
                list.hasRoot = true;
            }
        }
        for (DWORD id : order) {
            const DWORD parentId = list.folders.at(id).parentId;
            if (parentId == 0)
                continue;
            // With root 1 and no folder 3, a folder 7 that names 3 as its parent becomes a child
            // of 1. Without a root it stays unlinked.
            if (auto parent = list.folders.find(parentId); parent != list.folders.end())
                parent->second.children.push_back(id);
            else if (list.hasRoot)
                list.folders.at(list.rootId).children.push_back(id);
        }
        for (auto& [id, folder] : list.folders)
            std::sort(folder.children.begin(), folder.children.end());
    } catch (const DbxException& problem) {
        error = std::string(problem.what()) + ": " + path;
        list = {};
        return false;
    }
    return true;
}

// Depth first: root 1 with children 2 and 5, and 3 below 2, gives {1, -1}, {2, 0}, {3, 1}, {5, 0}.
// The second number is a position in the result, not a folder id.
std::vector<KVBOEPlacedFolder> KVBOEFolderOrder(const KVBOEFolderList& list) {
    std::vector<KVBOEPlacedFolder> placed;
    if (!list.hasRoot)
        return placed;
    std::set<DWORD> seen;
    // Its own stack: a long chain of folders costs memory, not thread stack. Children are pushed in
    // reverse so that they come out in id order.
    std::vector<KVBOEPlacedFolder> pending{{list.rootId, -1}};
    while (!pending.empty()) {
        const KVBOEPlacedFolder next = pending.back();
        pending.pop_back();
        // A folder already placed is passed over, which also ends the walk if links form a ring.
        if (!seen.insert(next.id).second)
            continue;
        placed.push_back(next);
        const int index = static_cast<int>(placed.size()) - 1;
        const std::vector<DWORD>& children = list.folders.at(next.id).children;
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (!seen.count(*child))
                pending.push_back({*child, index});
    }
    return placed;
}

// The parts are joined as they are, so a directory must already end with a separator: "D:/Mail/"
// and "Inbox.dbx" give "D:/Mail/Inbox.dbx". If all the parts used are empty the result is empty,
// which the Files page refuses.
std::string KVBOEFolderPath(const std::string& storeDir, const std::string& folderFile,
                            const std::string& customFile, bool useCustomFile, const std::string& customDir,
                            bool useCustomDir) {
    if (useCustomDir && !customDir.empty())
        return customDir + folderFile;
    if (useCustomFile && !customFile.empty())
        return customFile;
    return storeDir + folderFile;
}

std::string KVBWithSeparator(std::string path) {
    // The test for an empty path must come first, as back() needs at least one character.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path;
}
