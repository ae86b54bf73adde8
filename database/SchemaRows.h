// The rows of a provider's schema rowset, each value by its column's name as text.
#pragma once

#include "platform/oledb/OleDb.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// A value that is NULL is missing from its row.
using KVBSchemaRow = std::map<std::string, std::string>;

// Reads the schema rowset of session under restrictions (VT_EMPTY where nullopt). A failure of the
// provider comes back with its error object set.
HRESULT KVBReadSchemaRows(IUnknown* session, REFGUID schema,
                          const std::vector<std::optional<std::string>>& restrictions,
                          std::vector<KVBSchemaRow>& rows);
