// What one run of Database Access keeps, shared by the files that make up the run.
#pragma once

#include "database/AccessTrace.h"
#include "database/DBWriter.h"
#include "database/DatabaseConnection.h"
#include "database/DynamicAccessors.h"
#include "framework/persistence/ISSHelper.h"

#include <memory>

struct CKVBDBWriter::RunState {
    explicit RunState(KVBDatabaseConnection& opened) : connection(opened) {}

    KVBAccessTrace trace;
    LONG flags = 0;
    const KVBVariableMap* values = nullptr;           // this run's placeholder values
    KVBVariableMap doubledValues;                     // with doubled quotes, when the flags ask
    const KVBVariableMap* connectionValues = nullptr; // as the connection string and column sides take them
    std::string effective;            // the connection string with its placeholders filled, when it has any
    std::vector<std::string> columns; // this run's column sides, expanded when a row is read
    KVBFilledSql filled;              // this run's statement, when its text holds placeholders
    KVBDatabaseConnection& connection;
    std::vector<std::unique_ptr<KVBDBWriterCommand>> commands; // of the statements run so far
    const KVBFilledSql* running = nullptr; // the text whose statement `statement` (from 0) is running
    std::size_t statement = 0;
    std::size_t nextLine = 0; // the "SQLVariables" line the next dynamic marker takes
    KVBDynamicAccessor columnValues;
    bool columnFailed = false; // a result column that could not be read as text
    std::vector<std::unique_ptr<CISSHelper>> streams;
};

// A run that cannot go on for a reason of its own (not an OLE DB failure): its text is logged.
struct KVBDBWriterRefused {
    std::string text;
};
