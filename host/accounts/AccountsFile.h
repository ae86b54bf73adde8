// The host's mail accounts: one KVBUserArray kept as component text in a file, by default
// VelmoraHome()/accounts.txt, mode 0600 (the passwords in it are sealed, the rest is the user's own).
//
// A missing file (unless it must exist), or one of blanks only, is an empty collection. Anything else must
// load whole: a file that is not one block, whose block is not an account collection, or whose accounts do
// not all load is an error that names the file, and such a file is never written over.
//
// Changes go through EditAccountsFile, which holds an exclusive lock (flock on the file beside it,
// ".lock" appended) from reading the file to replacing it, so that two processes that change accounts
// at once never lose each other's change. The new text goes into a new file beside it, is flushed and
// renamed over it: readers see the old or the new file whole and need no lock. Such a copy left by a
// writer killed before its rename is removed when the file is next read: at once under the lock, and
// once it is some minutes old (AccountsFile.cpp) by a reader without it.
//
// Each function answers an error line ("" on success). Loading makes the classes the registry names,
// so the components library must be registered; in a home never registered the line says that
// `velmora register` registers them.
#pragma once

#include "framework/holders/UserArray.h"

#include <functional>
#include <string>

namespace vlm::host {

std::string DefaultAccountsPath();

std::string LoadAccountsFile(const std::string& path, ComPtr<IKVBUserArray>& accounts);
// As LoadAccountsFile, for a command that serves or checks the accounts: a missing file is an error
// ("no accounts file PATH ...").
std::string LoadExistingAccountsFile(const std::string& path, ComPtr<IKVBUserArray>& accounts);

// Under the lock: loads the file, lets edit change the collection and, when edit answers "", writes it
// back. edit's error line is the answer, and the file stays as it was.
std::string EditAccountsFile(const std::string& path, const std::function<std::string(IKVBUserArray*)>& edit);

} // namespace vlm::host
