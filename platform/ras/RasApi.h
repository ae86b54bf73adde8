// The library's exported entry points, for the library itself and its tests; callers elsewhere load the
// library by name and use the function types of Ras.h.
#pragma once

#include "platform/ras/Ras.h"

#define VLM_RAS_EXPORT extern "C" __attribute__((visibility("default")))

VLM_RAS_EXPORT DWORD RasEnumConnectionsA(LPRASCONNA lprasconn, LPDWORD lpcb, LPDWORD lpcConnections);
VLM_RAS_EXPORT DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR lpszPhonebook, LPRASENTRYNAMEA lprasentryname,
                                     LPDWORD lpcb, LPDWORD lpcEntries);
VLM_RAS_EXPORT DWORD RasGetConnectStatusA(HRASCONN hrasconn, LPRASCONNSTATUSA lprasconnstatus);
VLM_RAS_EXPORT DWORD RasHangUpA(HRASCONN hrasconn);
