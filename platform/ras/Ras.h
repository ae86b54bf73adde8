// The Remote Access Service calls the system makes, served by the library that the bare name
// "rasapi32.dll" loads (libvlmras, registered by `velmora register`; see README.md for where its answers
// come from). Callers load it with LoadLibraryA and take the entry points by name; the *Function types
// are theirs.
//
// The records are the ANSI ones in their oldest layout, with a 32-bit connection handle so that each has
// the size its callers set in dwSize (RASCONNA 412, RASENTRYNAMEA 264, RASCONNSTATUSA 160); any other
// dwSize is ERROR_INVALID_SIZE.
#pragma once

#include "platform/win32/WindowTypes.h"

#include <cstdint>

// A connection, as RasEnumConnectionsA lists it; 0 is no connection.
using HRASCONN = uint32_t;

inline constexpr int RAS_MaxEntryName = 256;
inline constexpr int RAS_MaxDeviceType = 16;
inline constexpr int RAS_MaxDeviceName = 128;

struct RASCONNA {
    DWORD dwSize;
    HRASCONN hrasconn;
    char szEntryName[RAS_MaxEntryName + 1];
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};
using LPRASCONNA = RASCONNA*;

struct RASENTRYNAMEA {
    DWORD dwSize;
    char szEntryName[RAS_MaxEntryName + 1];
};
using LPRASENTRYNAMEA = RASENTRYNAMEA*;

// The states of a connection on its way up; only the ones these calls report.
enum RASCONNSTATE : uint32_t {
    RASCS_OpenPort = 0,
    RASCS_ConnectDevice = 2,
    RASCS_Connected = 0x2000,
    RASCS_Disconnected = 0x2001,
};

struct RASCONNSTATUSA {
    DWORD dwSize;
    RASCONNSTATE rasconnstate;
    DWORD dwError;
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};
using LPRASCONNSTATUSA = RASCONNSTATUSA*;

static_assert(sizeof(RASCONNA) == 412);
static_assert(sizeof(RASENTRYNAMEA) == 264);
static_assert(sizeof(RASCONNSTATUSA) == 160);

inline constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
inline constexpr DWORD ERROR_INVALID_SIZE = 632;
inline constexpr DWORD ERROR_CANNOT_OPEN_PHONEBOOK = 621;
inline constexpr DWORD ERROR_NO_CONNECTION = 668;

// lpcb holds the buffer's size in bytes and receives the size the whole list needs; lpcConnections the
// number of records written. ERROR_BUFFER_TOO_SMALL when the list does not fit (nothing written, a count
// of 0); a null lprasconn asks only for the size. The first record's dwSize must be set.
using RasEnumConnectionsAFunction = DWORD (*)(LPRASCONNA lprasconn, LPDWORD lpcb, LPDWORD lpcConnections);
// As RasEnumConnectionsA, over the entries of the phone book lpszPhonebook (null: the default one).
// reserved must be null. ERROR_CANNOT_OPEN_PHONEBOOK when a named phone book cannot be read.
using RasEnumEntriesAFunction = DWORD (*)(LPCSTR reserved, LPCSTR lpszPhonebook,
                                          LPRASENTRYNAMEA lprasentryname, LPDWORD lpcb, LPDWORD lpcEntries);
// The state of a connection listed before; ERROR_INVALID_HANDLE once it is no longer active.
using RasGetConnectStatusAFunction = DWORD (*)(HRASCONN hrasconn, LPRASCONNSTATUSA lprasconnstatus);
// Ends the connection; ERROR_INVALID_HANDLE for one that is not active.
using RasHangUpAFunction = DWORD (*)(HRASCONN hrasconn);
