// Whether a session's connection is inside a transaction that one of its statements began: the drivers
// run in autocommit mode, where no ODBC call tells it, so the provider follows the statements it runs.
#pragma once

#include "platform/oledb/OleDb.h"

namespace vlm::oledb {
// Answered by a session of this provider.
struct ITransactionState : IUnknown {
    static constexpr IID iid = MakeGuid("8E4C2D17-5A3B-4F60-B1D9-2C7E9A04F3B6");
    // A BEGIN or START TRANSACTION ran and no COMMIT, END, ROLLBACK (but to a savepoint) or ABORT ran
    // after it.
    virtual bool TransactionBegun() const = 0;

protected:
    ~ITransactionState() = default;
};
} // namespace vlm::oledb
