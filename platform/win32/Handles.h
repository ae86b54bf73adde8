// The process-wide table of kernel object handles.
//
// A HANDLE is an opaque value that names one reference to a kernel object (event, mutex, semaphore,
// thread, ...); the object lives while a handle or a running wait still refers to it. Handle values
// are multiples of four, never null, and never reused, so a closed handle stays invalid; the first
// 2^30 of them fit in 32 bits, so a record that keeps a handle in a 32-bit field can hold it. A call
// given a handle that is not open, or that names an object of the wrong kind, fails with
// ERROR_INVALID_HANDLE.
//
// Only the current process exists: GetCurrentProcess() is a pseudo handle that DuplicateHandle accepts
// as either process and that CloseHandle ignores. It has the same value as INVALID_HANDLE_VALUE, as on
// the platform.
#pragma once

#include "platform/win32/LastError.h"
#include "platform/win32/WindowTypes.h"

#include <memory>

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

HANDLE GetCurrentProcess();
BOOL CloseHandle(HANDLE object);
// A new handle to the source's object in *target. Access rights are not modelled: every handle has
// them all. DUPLICATE_CLOSE_SOURCE closes the source handle, even when the call fails otherwise.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

namespace vlm {
// What a handle refers to. Each kind of object derives from it.
struct KernelObject : std::enable_shared_from_this<KernelObject> {
    virtual ~KernelObject() = default;
};

// A new handle to the object.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object a handle refers to, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> HandleObject(HANDLE handle);

// The object if it is of kind T, or null with ERROR_INVALID_HANDLE.
template <class T> std::shared_ptr<T> HandleObjectAs(HANDLE handle);
} // namespace vlm

template <class T> std::shared_ptr<T> vlm::HandleObjectAs(HANDLE handle) {
    auto typed = std::dynamic_pointer_cast<T>(HandleObject(handle));
    if (!typed)
        SetLastError(ERROR_INVALID_HANDLE);
    return typed;
}
