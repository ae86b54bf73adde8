// Multi-line text to the debugger, and messages to the debugger or the host's logger. Results of
// the debugger's and the logger's calls are ignored: logging never fails its caller.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/registration/Export.h"

#include <initializer_list>

// One log entry made of title and the lines of text, sent with WriteLog(entry, kKVBLogPlain, no offset):
// "title: line1" LF, then each further line indented by the title's length + 2 blanks and ended by
// LF, so the lines stand under the first one's text. CR is dropped and a line keeps at most 4094
// bytes. An empty (or null) text gives "title:". With end, only the lines that start at or before
// end (a pointer into text) are sent, the line starting at end whole. Nothing at all without a
// debugger.
KVB_EXPORT void KVBWriteDebugLogLines(IKVBDebugger* debugger, const char* title, const char* text,
                                      const char* end);

// The same entry sent with WriteLog2(component, entry, kKVBLogPlain, no offset), except that an empty text
// gives an empty entry.
KVB_EXPORT void KVBWriteDebugLogLines2(IKVBDebugger* debugger, IDispatch* component, const char* title,
                                       const char* text, const char* end);

// With a debugger: WriteLog(text, type, no offset); source is not used. Without: the host's logger
// receives Write(kKVBLogStart, pid, source, text) and then Write(type, pid, source, text), pid being
// the host system object's LoggerPID. Without a logger or system object nothing is logged. Components
// pass their display name as source and kKVBLogError for error reports.
void KVBLogMessage(IKVBDebugger* debugger, BSTR source, BSTR text, LONG type);
// The host's logger receives Write(type, pid, source, text) once for each of types, in their order;
// nothing without a logger or system object.
void KVBLogToHost(BSTR source, BSTR text, std::initializer_list<LONG> types);
