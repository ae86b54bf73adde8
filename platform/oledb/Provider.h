// The objects of the ODBC provider, created by the one above them: the initialisation service makes
// data sources, a data source sessions, a session commands, a command rowsets.
#pragma once

#include "platform/oledb/Odbc.h"
#include "platform/oledb/OleDb.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace vlm::oledb {
// A data source for the ODBC connection string, not yet initialised.
HRESULT CreateDataSource(const std::string& connection, REFIID riid, void** out);
// A session on connection; it keeps dataSource alive.
HRESULT CreateSession(std::shared_ptr<odbc::Connection> connection, IUnknown* dataSource, REFIID riid,
                      void** out);
HRESULT CreateCommand(std::shared_ptr<odbc::Connection> connection, IUnknown* session, REFIID riid,
                      void** out);
// A forward-only rowset over the executed statement, which it takes over.
HRESULT CreateRowset(std::unique_ptr<odbc::Statement> statement, std::vector<odbc::Column> columns,
                     REFIID riid, IUnknown** out);

// One row as text, NULL as nothing.
using RowTexts = std::vector<std::optional<std::string>>;
// A forward-only rowset over rows already read.
HRESULT CreateRowset(std::vector<odbc::Column> columns, std::deque<RowTexts> rows, REFIID riid,
                     IUnknown** out);

// The schema rowsets a session serves: DBSCHEMA_TABLES, DBSCHEMA_COLUMNS and DBSCHEMA_INDEXES under
// their OLE DB restrictions.
HRESULT CreateSchemaRowset(odbc::Connection& connection, REFGUID schema,
                           const std::vector<std::optional<std::string>>& restrictions, REFIID riid,
                           IUnknown** out);

// The OLE DB type a column of kind is described and read as.
DBTYPE ColumnType(odbc::ColumnKind kind);
} // namespace vlm::oledb
