// What the Outlook Express pages read of a message store: the identities registered for the current
// user, the local folders listed by a store's "Folders.dbx", the path of an account's folder file and
// the name a folder file gives itself.
//
// Damaged folder lists: a record that is not a local folder is skipped; of two records with one
// folder id the first counts; a folder that names itself as its parent is skipped (it would be its
// own child); the order of linking cannot place one folder twice (KVBOEFolderOrder).
#pragma once

#include "platform/com/Types.h"

#include <map>
#include <string>
#include <vector>

// An identity with a message store: its user name, its store root (as registered, environment
// references unexpanded) and its registry key name.
struct KVBOEIdentity {
    std::string userName;
    std::string storeRoot;
    std::string keyName;
};

struct KVBOEIdentities {
    std::vector<KVBOEIdentity> entries;
    // The value "Last User ID" of the "Identities" key; empty when missing.
    std::string lastUserId;
};

// The current user's identities that have both a user name and a store root, in key order.
KVBOEIdentities KVBReadOEIdentities();

struct KVBOEFolder {
    std::string name;
    std::string fileName;
    DWORD flags = 0;
    // 1 the inbox, 0 an ordinary folder, others the further special folders.
    DWORD specialIndex = 0;
    DWORD id = 0;
    DWORD parentId = 0;
    std::vector<DWORD> children; // in id order
};

// The flag of a folder shown expanded.
inline constexpr DWORD kKVBOEFolderExpanded = 0x800000;

struct KVBOEFolderList {
    std::map<DWORD, KVBOEFolder> folders;
    // The folder whose parent id is 0 (the last such when several claim it); 0 when none.
    DWORD rootId = 0;
    bool hasRoot = false;
};

// Reads directory's "Folders.dbx" (directory ends with a separator and is expanded) into list. On
// failure error holds the message to show: "Can't read file: " and the path for a missing file, the
// reader's error, ": " and the path for a damaged one; a list with no entries or no index fails with
// error empty (nothing to show).
bool KVBReadOEFolders(const std::string& directory, KVBOEFolderList& list, std::string& error);

// The folders in the order they are added to the tree: each with the index of its parent entry in
// this order (-1 for the top level), starting from the root folder; every folder at most once.
struct KVBOEPlacedFolder {
    DWORD id;
    int parent;
};
std::vector<KVBOEPlacedFolder> KVBOEFolderOrder(const KVBOEFolderList& list);

// The folder file's path: the custom directory and the file name when that directory is used and
// not empty, else the custom file when used and not empty, else the store directory and the file
// name. Not expanded.
std::string KVBOEFolderPath(const std::string& storeDir, const std::string& folderFile,
                            const std::string& customFile, bool useCustomFile, const std::string& customDir,
                            bool useCustomDir);

// Ends path with "/" unless it ends with a separator already; an empty path stays empty.
std::string KVBWithSeparator(std::string path);
