/*
 * Turns log offsets into printed descriptions; the mutex guards the stream and path that Print
 * sets and Line reads, and nothing is printed before Print has run.
 */
#include "host/commands/DebugLinePrinter.h"

#include "host/runtime/Logger.h"

void CDebugLinePrinter::Print(std::ostream& out, std::string logPath) {
    std::lock_guard lock(mutex_);
    out_ = &out;
    logPath_ = std::move(logPath);
}

HRESULT CDebugLinePrinter::Line(const VARIANT& offset) {
    if (offset.vt != VT_I4)
        return S_OK;
    std::lock_guard lock(mutex_);
    if (!out_)
        return S_OK;
    if (std::optional<vlm::LogEntry> entry = vlm::ReadLogEntry(logPath_, offset.lVal))
        *out_ << "  " << entry->description << "\n";
    return S_OK;
}
