// Window handles: a window here is a message target owned by the thread that created it; it has a
// window procedure and one pointer-sized user value, and nothing to show.
//
// vlm::CreateMessageWindow stands in for registering a class and creating a message-only window: it
// sends no WM_CREATE, so a caller that needs state in the procedure stores it with
// SetWindowLongPtrA(hwnd, GWLP_USERDATA, ...) before the window gets messages. Window handle values
// are even, nonzero, below 2^32 and never reused. A window lives until DestroyWindow or until its
// thread ends (platform/win32/Thread.h).
//
// A and W forms behave alike: no message carries text that the platform would convert.
#pragma once

#include "platform/win32/WindowTypes.h"

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr int GWLP_USERDATA = -21;

namespace vlm {
// A new window owned by the calling thread, whose messages go to procedure. Null with
// ERROR_INVALID_PARAMETER for a null procedure.
HWND CreateMessageWindow(WNDPROC procedure);
} // namespace vlm

// Only the owner thread may destroy a window (others fail with ERROR_ACCESS_DENIED). Its procedure
// gets WM_DESTROY while the window is still valid; then the window is gone: messages posted to it
// are dropped, and messages sent to it and not yet served answer 0 to their senders.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The owner thread's identifier, and the process id in *processId; 0 for a handle that is not a window.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
// Only GWLP_USERDATA (others fail with ERROR_INVALID_INDEX); from any thread. Set answers the value
// it replaces. Both answer 0 on failure, with ERROR_INVALID_WINDOW_HANDLE for a handle that is not a
// window; a stored 0 also reads as 0 and leaves the last error alone.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
// The default answer of a window procedure: WM_CLOSE destroys the window; every message answers 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
