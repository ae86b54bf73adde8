// The fields a new Simple Database Access grid shows for a table: every column in the schema's order
// with its default role and variable. Roles come from the table's indexes: the first primary-key
// column met is "Autokey" when it is of a 2- or 4-byte integer type, other key columns "Key" (an
// index named "PrimaryKey" counts as the key), a column of another index "Search", any other column
// "Result" for Select and "Update" otherwise. The variable is KVBMakeVariableName of the column.
#pragma once

#include "platform/oledb/OleDb.h"

#include <string>
#include <vector>

struct KVBTableFieldDefault {
    std::string column;
    std::string role;
    std::string variable;

    bool operator==(const KVBTableFieldDefault&) const = default;
};

// The variable name a column gets by default: its letters, digits, "_" and "-".
std::string KVBMakeVariableName(const std::string& column);

// Reads the schema of table on session. Indexes that cannot be read mark no column; columns that
// cannot be read end the list where it got to.
std::vector<KVBTableFieldDefault> KVBTableFieldDefaults(IUnknown* session, const std::string& table,
                                                        bool select);
