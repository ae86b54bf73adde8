#include "framework/mapi/MAPITrace.h"

#include "framework/host/TraceFile.h"
#include "framework/registration/Settings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

bool KVBMAPITraceOn() {
    return !vlm::Settings().mapiFile.empty();
}

std::mutex& KVBMAPITraceLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

void KVBMAPITrace(const char* format, ...) {
    const std::string& path = vlm::Settings().mapiFile;
    if (path.empty() || !format)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    std::vector<char> text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    KVBAppendLogLine(path.c_str(), text.data(), &KVBMAPITraceLock());
}
