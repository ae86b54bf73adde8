#include "platform/win32/LastError.h"

namespace {
thread_local DWORD lastError = NO_ERROR;
}

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD code) {
    lastError = code;
}
