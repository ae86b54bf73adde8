// CKVBTableStatement: the statements of one run of Simple Database Access over one table, built from
// the component's field lists (column, role, variable entry per field), with every value a
// bound parameter; run on the connection's session, the first row of a result written into the
// variables of the result fields.
//
// An empty value, or a variable no parser filled, binds as SQL NULL, or as the empty text into a
// column declared NOT NULL.
//
// Roles: "Key", "Autokey" and "Search" make conditions, "Update" (and "Result", its name for a
// Select) returned columns and SET entries, "Unused" nothing, any other text only an inserted value.
// A builder answers the number of parameters it bound, or -1 when a variable was missing or held no
// text; a statement with none is not run. Key values that a key select reads are kept for the update
// that follows it. Run and FetchResult throw COLEDBException when the provider fails.
#pragma once

#include "database/DynamicAccessors.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/persistence/ISSHelper.h"
#include "framework/variables/Placeholders.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct KVBTableFields {
    std::vector<std::string> columns, roles, variables;
};

class CKVBTableStatement {
public:
    CKVBTableStatement(IOpenRowset* session, const KVBTableFields& fields, const KVBVariableTree& variables,
                       IKVBDebugger* debugger, std::string table);

    int BuildSelect(std::string& sql);
    int BuildInsert(std::string& sql);
    int BuildUpdate(std::string& sql);
    int BuildDelete(std::string& sql);
    int BuildKeySelect(std::string& sql);
    int BuildUpdateByKey(std::string& sql);
    // Turns the insert BuildInsert made into one that hands back the keys it gave the "Autokey" fields
    // (RETURNING, which PostgreSQL and SQLite from 3.35 know), those fields its result; false, sql as it
    // was, when there is no such field.
    bool AddReturning(std::string& sql);
    // Whether the session can prepare sql (a failure is dropped); the prepared command is what the next
    // Run of the same text runs.
    bool Prepares(const std::string& sql);
    // The read-backs of the keys an insert gave the "Autokey" fields, to try in turn: the row of
    // SQLite's last row id; PostgreSQL's last sequence value for one such field; the maximum of each
    // column. Answers the number of Autokey fields, or -1 when one's variable holds a value that is
    // not text.
    int BuildSelectMaxAutokey(std::vector<std::string>& candidates);

    void Run(const std::string& sql, bool updatable);
    // Writes the first row into the variables of the result fields (collecting the texts as key values
    // when collect); the empty text into each when there is none. A row that cannot be read throws.
    bool FetchResult(bool collect);
    std::size_t CollectedKeys() const { return lookups_.size(); }
    // Why the last builder answered -1.
    const std::string& Problem() const { return problem_; }
    bool HasRowset() const { return rowset_ != nullptr; }

private:
    struct Parameter {
        std::u16string column;
        DBLENGTH size = 0;
        std::string text;
    };
    void Start(std::string& sql, const char* head);
    void Fail(const std::string& problem);
    bool BindParameter(const std::string& column, const std::string& variable);
    void BindLookupValue(const std::string& column, const std::string& value);
    void Conditions(std::string& sql, bool keysOnly, bool searchOnly);
    bool SetEntries(std::string& sql);
    void DebugLine(const std::string& text) const;
    void SetVariable(const std::string& name, const std::u16string& value);
    void FillParameters();
    // Whether the table's column takes no NULL (read from the schema once per statement object).
    bool RefusesNull(const std::u16string& column);

    IOpenRowset* session_;
    const KVBTableFields& fields_;
    const KVBVariableTree& variables_;
    IKVBDebugger* debugger_;
    std::string table_;
    std::vector<Parameter> parameters_;
    bool failed_ = false;
    std::string problem_;
    std::vector<std::size_t> resultFields_;
    std::vector<std::string> lookups_;
    std::size_t nextLookup_ = 0;
    ComPtr<IUnknown> command_;
    ComPtr<IUnknown> prepared_; // by Prepares, for the Run of preparedText_
    std::string preparedText_;
    ComPtr<IRowset> rowset_;
    std::optional<std::set<std::string>> notNull_; // lower-cased names of the NOT NULL columns
    KVBDynamicAccessor parameterValues_;
    KVBDynamicAccessor columnValues_;
    std::vector<std::unique_ptr<CISSHelper>> streams_;
};
