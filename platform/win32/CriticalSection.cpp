#include "platform/win32/CriticalSection.h"

#include <mutex>

struct vlm::CriticalSectionLock {
    std::recursive_mutex mutex;
};

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->Lock = new vlm::CriticalSectionLock;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    section->Lock->mutex.lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return section->Lock->mutex.try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    section->Lock->mutex.unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete section->Lock;
    section->Lock = nullptr;
}
