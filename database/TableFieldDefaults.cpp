/*
 * Turns two schema reads, indexes and then columns, into the starting rows of a field grid. The
 * index pass builds a map from column name to a primary-key flag, and the column pass looks each
 * column up in it: flagged gives a key role, present but unflagged gives Search, absent gives
 * Result or Update. The index pass has to finish first, because a column may occur in several
 * indexes and one later row can still make it a key.
 */
#include "database/TableFieldDefaults.h"

#include "database/SchemaRows.h"
#include "platform/win32/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace table_field_defaults {

bool IsShortInteger(const std::string& type) {
    // Schema values arrive as text, so the type is compared with the decimal form of each code:
    // DBTYPE_I4 is 3, so "3" matches.
    for (const DBTYPE integer : {DBTYPE_I2, DBTYPE_I4, DBTYPE_UI2, DBTYPE_UI4})
        if (type == std::to_string(integer))
            return true;
    return false;
}

bool IsTrue(const std::string& flag) {
    return flag == "1" || flag == "-1" || vlm::EqualsNoCase(flag, "true");
}

} // namespace table_field_defaults

std::string KVBMakeVariableName(const std::string& column) {
    std::string name;
    for (const char c : column)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-')
            name += c;
    return name;
}

std::vector<KVBTableFieldDefault> KVBTableFieldDefaults(IUnknown* session, const std::string& table,
                                                        bool select) {
    using namespace table_field_defaults;
    // Whether each indexed column belongs to the primary key; once primary it stays so.
    std::map<std::string, bool> primary;
    std::vector<KVBSchemaRow> indexes;
    if (SUCCEEDED(KVBReadSchemaRows(session, DBSCHEMA_INDEXES,
                                    {std::nullopt, std::nullopt, std::nullopt, std::nullopt, table},
                                    indexes)))
        for (KVBSchemaRow& index : indexes) {
            const auto column = index.find("COLUMN_NAME");
            if (column == index.end())
                continue;
            // A new column enters the map as false, which is what later makes it Search.
            bool& recorded = primary[column->second];
            recorded = recorded || IsTrue(index["PRIMARY_KEY"]) ||
                       vlm::EqualsNoCase(index["INDEX_NAME"], "PrimaryKey");
        }
    std::vector<KVBSchemaRow> columns;
    KVBReadSchemaRows(session, DBSCHEMA_COLUMNS, {std::nullopt, std::nullopt, table}, columns);
    std::vector<KVBTableFieldDefault> fields;
    bool autokeyTaken = false;
    for (KVBSchemaRow& column : columns) {
        KVBTableFieldDefault field{column["COLUMN_NAME"], {}, {}};
        const auto recorded = primary.find(field.column);
        if (recorded != primary.end() && recorded->second) {
            field.role = !autokeyTaken && IsShortInteger(column["DATA_TYPE"]) ? "Autokey" : "Key";
            // Set by the first key column whatever its type: a text key followed by an integer key
            // gives "Key" twice and no "Autokey".
            autokeyTaken = true;
        } else if (recorded != primary.end()) {
            field.role = "Search";
        } else {
            field.role = select ? "Result" : "Update";
        }
        field.variable = KVBMakeVariableName(field.column);
        fields.push_back(std::move(field));
    }
    return fields;
}
