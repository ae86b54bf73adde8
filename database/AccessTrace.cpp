/*
 * Appends trace records to the file named in the settings, with each writing method checking On()
 * first and passing the same lock to the log helpers.
 */
#include "database/AccessTrace.h"

#include "framework/host/TraceFile.h"
#include "framework/registration/Settings.h"

namespace {
std::mutex& AccessTraceLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

// The path is copied here, so a later change of the setting does not reach this object.
KVBAccessTrace::KVBAccessTrace() : path_(vlm::Settings().databaseAccessFile) {}

void KVBAccessTrace::Line(std::string_view text) const {
    if (On())
        KVBAppendLogLine(path_.c_str(), std::string(text).c_str(), &AccessTraceLock());
}

void KVBAccessTrace::Number(const char* caption, long value) const {
    if (On())
        KVBAppendLogNumber(path_.c_str(), caption, static_cast<LONG>(value), &AccessTraceLock());
}

void KVBAccessTrace::Block(const char* caption, std::string_view name, std::string_view text) const {
    if (On())
        KVBAppendLogBlock(path_.c_str(), caption, std::string(name).c_str(), std::string(text).c_str(),
                          &AccessTraceLock());
}
