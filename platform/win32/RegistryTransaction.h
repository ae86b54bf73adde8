// RegistryTransaction: the registry changes a process makes while one lives, written as one
// replacement of each hive's file, or not at all.
//
// From the first change on, the registry folder's lock is held until the transaction ends: other
// processes' writers wait for it (and lose nothing), their readers keep seeing the files as they were.
// Within this process every registry call sees the changes at once, from any thread. Commit writes
// each changed hive's file once (temporary file, fsync, rename); a transaction destroyed without
// Commit drops its changes, so a registration that fails or is killed half-way leaves the files as
// they were. Transactions nest: an inner one joins the outermost, which alone writes or drops.
// A child process that writes the registry while its parent holds a transaction waits for its end.
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/Types.h"
#include "platform/win32/WinError.h"

namespace vlm {
class RegistryTransaction {
public:
    RegistryTransaction();
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // ERROR_SUCCESS, or ERROR_CANTWRITE when a hive's file could not be written (a line on stderr
    // names it; its changes are lost). Once only: later calls answer ERROR_SUCCESS and do nothing.
    LONG Commit();

private:
    bool ended_ = false;
};

// Makes the changes of change (a callable answering an HRESULT) in one transaction and writes them
// whatever it answers, as they would have been written one by one; a write that fails turns a success
// into writeFailure. A library's registration is hundreds of values, each otherwise a replacement of
// its hive's file.
template <class Change> HRESULT WriteRegistryChangesAtOnce(HRESULT writeFailure, Change&& change) {
    RegistryTransaction transaction;
    const HRESULT hr = change();
    const LONG written = transaction.Commit();
    return FAILED(hr) || written == ERROR_SUCCESS ? hr : writeFailure;
}
} // namespace vlm
