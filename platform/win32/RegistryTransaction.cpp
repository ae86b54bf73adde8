/*
 * Ties a store transaction to an object's lifetime: destruction without Commit ends it unwritten.
 */
#include "platform/win32/RegistryTransaction.h"

#include "platform/win32/RegistryStore.h"

namespace vlm {

RegistryTransaction::RegistryTransaction() {
    BeginRegistryTransaction();
}

RegistryTransaction::~RegistryTransaction() {
    if (!ended_)
        EndRegistryTransaction(false);
}

LONG RegistryTransaction::Commit() {
    if (ended_)
        return ERROR_SUCCESS;
    // Set even if writing fails, since a second end would unbalance the depth.
    ended_ = true;
    return EndRegistryTransaction(true);
}

} // namespace vlm
