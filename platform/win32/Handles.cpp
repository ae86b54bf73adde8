#include "platform/win32/Handles.h"

#include <mutex>
#include <unordered_map>

namespace {
struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<vlm::KernelObject>> objects;
    std::uintptr_t last = 0;
};

// Never destroyed, so handles closed by static objects at exit still find it.
Table& table() {
    static Table* t = new Table;
    return *t;
}

bool IsCurrentProcess(HANDLE h) {
    return h == GetCurrentProcess();
}
} // namespace

HANDLE GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE object) {
    if (IsCurrentProcess(object))
        return TRUE;
    std::shared_ptr<vlm::KernelObject> dropped;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(object));
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The object may be destroyed here; that must not happen under the table's lock.
    dropped = std::move(it->second);
    t.objects.erase(it);
    return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD, BOOL,
                     DWORD options) {
    if (!IsCurrentProcess(sourceProcess) || !IsCurrentProcess(targetProcess)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto object = vlm::HandleObject(source);
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(source);
    if (!object)
        return FALSE;
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *target = vlm::AddHandle(std::move(object));
    return TRUE;
}

HANDLE vlm::AddHandle(std::shared_ptr<KernelObject> object) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.last += 4;
    t.objects.emplace(t.last, std::move(object));
    return reinterpret_cast<HANDLE>(t.last);
}

std::shared_ptr<vlm::KernelObject> vlm::HandleObject(HANDLE handle) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}
