// Each thread's message queue: posted messages, messages sent to its windows, the quit request.
//
// Every thread that calls into the platform has a queue, so PostThreadMessage reaches it from then
// on. Posted messages (PostMessage, PostThreadMessage) are retrieved in the order they were posted.
// PostQuitMessage sets a request that GetMessage and PeekMessage return as WM_QUIT (wParam: the
// exit code) once no posted message is left that the call would retrieve.
//
// SendMessage to a window of the calling thread calls its procedure at once. To a window of
// another thread, it queues the message and blocks until the owner has served it and answers the
// procedure's result. The owner serves sent messages only inside GetMessage and PeekMessage (before
// it looks for posted messages) and while it is blocked in a SendMessage of its own, so two threads
// that send to each other do not deadlock. Other waits, Sleep and MsgWaitForMultipleObjects serve
// none. SendMessage answers 0, at once, for a handle that is not a window (also once its thread has
// ended), and 0 when the window is destroyed, or its thread ends, before the message is served.
//
// Input is new when it arrived after the thread last looked at its queue (GetMessage, PeekMessage,
// or a MsgWaitForMultipleObjects that reported it); MsgWaitForMultipleObjects returns for new
// input only, as on the platform.
//
// Filters: hwnd null takes the thread's messages to any of its windows and to no window;
// (HWND)-1 takes only messages to no window; a window takes only its messages. A range of 0, 0
// takes every message number. WM_QUIT passes every filter.
#pragma once

#include "platform/win32/Synch.h"
#include "platform/win32/Window.h"

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_RAWINPUT = 0x0400;
inline constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
inline constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT;
inline constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
inline constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

// Serves sent messages, then blocks until a posted message passes the filter. FALSE for WM_QUIT,
// TRUE for any other message, -1 with ERROR_INVALID_WINDOW_HANDLE when hwnd is neither null,
// (HWND)-1 nor a window.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Serves sent messages, then copies the first posted message that passes the filter, removing it
// with PM_REMOVE. FALSE when there is none. Never blocks.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage);
// Calls the procedure of msg->hwnd and answers its result; 0 for a message to no window or to a
// window of another thread.
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// No key messages exist, so nothing is ever translated: always FALSE.
BOOL TranslateMessage(const MSG* msg);

// Queues the message for the window's thread; hwnd null posts to the calling thread with no window.
// FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that is not a window.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_THREAD_ID when no thread with that identifier is running.
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// As WaitForMultipleObjects (count may be 0, at most MAXIMUM_WAIT_OBJECTS - 1), and also returns
// WAIT_OBJECT_0 + count when new input of a kind in wakeMask is queued for the calling thread
// (QS_POSTMESSAGE, QS_ALLPOSTMESSAGE: a posted message or the quit request; QS_SENDMESSAGE: a sent
// message), which marks that input as no longer new. Objects signalled at the same time win. With
// waitAll it returns WAIT_OBJECT_0 (or WAIT_ABANDONED_0 + i) only when all objects are signalled and
// new input is queued. It serves no sent messages: the caller does that with PeekMessage.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
