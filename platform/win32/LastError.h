// The calling thread's last-error code, with the platform's numeric values for the codes we set.
// Functions that fail with a Win32 code set it; success leaves it as it was.
#pragma once

#include "platform/win32/WinError.h"

DWORD GetLastError();
void SetLastError(DWORD code);
