// The hive files behind the registry calls: the cached tree of each hive, re-read when another
// process replaced its file, and every change written under the folder's lock.
//
// Identity of a file is its device, inode, size and modification time. The cache holds the file it
// read open, so that inode number cannot be reused by a later file while we compare against it.
// Changes re-read the file under an exclusive flock on RegistryHome()/.lock (opened per change, so a
// forked child never shares it), apply to that fresh tree and replace the file atomically. Taking the
// lock removes the temporary files of writers that died holding it.
//
// In a transaction the lock is taken at the first change and held to the end; changes apply to the
// cached trees only (every call of the process sees them) and the end writes each changed hive once,
// or drops the changes so the files are read again.
#pragma once

#include "platform/win32/Registry.h"
#include "platform/win32/RegistryHive.h"

#include <functional>

namespace vlm {
enum class Hive { LocalMachine, CurrentUser };

// Runs `read` on the hive's current tree, the store held meanwhile; `written` is the time the hive's
// file was last written (zero when it has none). Answers the hive's own error (ERROR_BADDB,
// ERROR_CANTREAD) without calling `read`, else what `read` answers.
LONG ReadHive(Hive hive, const std::function<LONG(const RegistryKey& root, FILETIME written)>& read);

// Runs `change` on the freshest tree under the folder's lock; when it answers ERROR_SUCCESS and has
// set `changed`, writes the hive's file, answering ERROR_CANTWRITE (and re-reading the file next
// time) when that fails. `change` must leave the tree as it was when it fails.
LONG WriteHive(Hive hive, const std::function<LONG(RegistryKey& root, bool& changed)>& change);

// Transactions nest; only the outermost end writes (`write`) or drops the changes. The end answers
// ERROR_CANTWRITE when a hive's file could not be written (that hive is read again next time).
void BeginRegistryTransaction();
LONG EndRegistryTransaction(bool write);
} // namespace vlm
