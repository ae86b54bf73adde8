// Where the provider's files live and how entry identifiers name them. A profile is the folder
// $VELMORA_HOME/mapi/PROFILE; an entry identifier is four zero flag bytes and the object's path
// below its profile folder ("Personal/Inbox/0001.msg"), so identifiers stay the same across sessions
// and a test can write them down. Paths from identifiers never leave the profile folder: empty, "."
// and ".." parts, NUL bytes and over-long identifiers are refused.
#pragma once

#include "platform/mapi/Mapi.h"

#include <string>

namespace vlm::mapi {

// Longer identifiers are refused: no path in a test's store comes near it.
inline constexpr ULONG kMaxEntryIdBytes = 1024;
inline constexpr ULONG kEntryIdFlagBytes = 4;

inline constexpr const char* kStoreFile = "store.txt";
inline constexpr const char* kFolderFile = "folder.txt";
inline constexpr const char* kProfileFile = "profile.txt";
inline constexpr const char* kMessageExtension = ".msg";
inline constexpr const char* kMailUserExtension = ".user";

// $VELMORA_HOME/mapi
std::string ProviderHome();

// The relative path an identifier names, or false when it is not one of ours or not safe.
bool PathOfEntryId(ULONG size, const ENTRYID* id, std::string& relative);
// The identifier's bytes for a relative path.
std::string EntryIdOfPath(const std::string& relative);

enum class ObjectKind { None, Store, Folder, Message, MailUser };

// What the path below the profile folder holds: a folder with store.txt is a store (and its own
// root folder), any other folder inside a store a folder, a *.msg file a message, a *.user file a
// mail user.
ObjectKind KindOf(const std::string& profileDir, const std::string& relative);

// The first part of a relative path: the store's folder name.
std::string StoreOf(const std::string& relative);

// A name that is one path part of ours: not empty, not "." or "..", no "/" and no NUL.
bool IsSafeName(const std::string& name);
// A relative path of safe names joined by "/": it stays below the folder it is taken from.
bool IsSafeRelativePath(const std::string& relative);

bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);

} // namespace vlm::mapi
