// The steps every database component takes to run its SQL: a command made on an open session, given its
// text and prepared, and the rowset properties asked for when rows may be changed through the result.
#pragma once

#include "platform/oledb/OleDb.h"

#include <string>

// CreateCommand, SetCommandText (the ANSI text as UTF-16) and Prepare on session; the command's
// IUnknown. A failure raises COLEDBException over the session.
ComPtr<IUnknown> KVBPrepareCommand(IOpenRowset* session, const std::string& sql);

// Asks command for a rowset that can change, delete and insert rows (IRowsetChange); the provider's
// answer.
HRESULT KVBRequestChangeableRowset(IUnknown* command);
