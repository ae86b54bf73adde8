// The provider's error objects: each failure hands its thread one object that answers IErrorInfo (the
// first record) and IErrorRecords (every record: source "ODBC", description "[SQLSTATE] message"),
// as consumers read them with GetErrorInfo after a failed call.
#pragma once

#include "platform/oledb/Odbc.h"
#include "platform/oledb/OleDb.h"

namespace vlm::oledb {
// Sets the thread's error object from the driver's records and answers failure (E_FAIL, or
// DB_SEC_E_AUTH_FAILED when the driver refused the login).
HRESULT ReportDiagnostics(const odbc::Diagnostics& diagnostics, REFIID iid, HRESULT failure = E_FAIL);
// One record of the provider's own.
HRESULT ReportProblem(const std::string& text, REFIID iid, HRESULT failure);
} // namespace vlm::oledb
