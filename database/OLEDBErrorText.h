// The text of the thread's OLE DB error object and its report to the log.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/ComponentInterface.h"

#include <string>

// Appends "Source: " source LF "Description: " description LF for every record of the thread's
// error object, or "Unknown OLEDB error" LF when it has none; after SQLite's "database is locked" a
// "Waited for: " line says what the driver waited for. The error object is taken.
void KVBOLEDBErrorText(std::string& text);

// Logs text with the descriptor's RenderTitle as source and type 2 (component failed), through the
// debugger when there is one, else the host's logger.
void KVBLogDatabaseFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text);
// text with the line "Transaction: the open transaction was rolled back; ..." after it, when rolledBack:
// the failure ended a transaction an earlier run began (DatabaseConnection.h, EndFailedRun).
std::string KVBNoteRolledBack(std::string text, bool rolledBack);
