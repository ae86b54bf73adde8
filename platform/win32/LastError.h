// The calling thread's last-error code, with the platform's numeric values for the codes we set.
// Functions that fail with a Win32 code set it; success leaves it as it was.
#pragma once

#include "platform/win32/WinError.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// The platform's code for a C library errno value of a file call or of starting a program (one table
// for every caller); ERROR_ACCESS_DENIED for one it has no closer code for.
DWORD Win32ErrorFromErrno(int error);
