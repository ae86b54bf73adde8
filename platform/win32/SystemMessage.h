// FormatMessageA for the system's own messages (FORMAT_MESSAGE_FROM_SYSTEM): the text of an error
// code, as the platform words it in English (language 1033 or 0), ended by CR LF. Only the codes
// that the stand-in calls set have a text here (WinError.h); others have none.
#pragma once

#include "platform/win32/WindowTypes.h"

inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// Copies the text of messageId, terminated, into buffer (size bytes); answers its length without
// the terminator. 0, with ERROR_MR_MID_NOT_FOUND, when there is no text (or another language or a
// source other than the system is asked for); 0 with ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, void* arguments);
