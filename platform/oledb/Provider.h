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
// The initialization string a data source of this provider was made from, read and replaced by the
// data-link object.
struct IInitializationText : IUnknown {
    static constexpr IID iid = MakeGuid("5B0E3A62-8C4D-4F1A-9D27-6E1B7C3F4A90");
    virtual std::string Text() const = 0;
    // Fails, leaving the old text, when the text cannot be read or the source is initialised.
    virtual HRESULT SetText(const std::string& text) = 0;

protected:
    ~IInitializationText() = default;
};

// A data source for initText, not yet initialised; an empty text makes one that names nothing yet.
// Fails with an error object when the text cannot be read or names another provider.
HRESULT CreateDataSource(const std::string& initText, REFIID riid, void** out);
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
