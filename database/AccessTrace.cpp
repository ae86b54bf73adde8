#include "database/AccessTrace.h"

#include "framework/host/TraceFile.h"
#include "framework/registration/Settings.h"

namespace {
std::mutex& AccessTraceLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

KVBAccessTrace::KVBAccessTrace() : path_(vlm::Settings().databaseAccessFile) {}

void KVBAccessTrace::Line(const std::string& text) const {
    if (On())
        KVBAppendLogLine(path_.c_str(), text.c_str(), &AccessTraceLock());
}

void KVBAccessTrace::Number(const char* caption, long value) const {
    if (On())
        KVBAppendLogNumber(path_.c_str(), caption, static_cast<LONG>(value), &AccessTraceLock());
}

void KVBAccessTrace::Block(const char* caption, const std::string& name, const std::string& text) const {
    if (On())
        KVBAppendLogBlock(path_.c_str(), caption, name.c_str(), text.c_str(), &AccessTraceLock());
}
