// Global memory handles, as much of the family as memory streams and clipboard-style hand-overs use.
//
// A GMEM_MOVEABLE block is reached through its handle: GlobalLock gives the address and counts a lock,
// GlobalUnlock takes one back, and GlobalReAlloc keeps the handle. A moveable block of zero bytes has
// no address (GlobalLock gives null). A fixed block's handle is its address; it grows only with
// GMEM_MOVEABLE passed to GlobalReAlloc, which may return a new handle. Bytes gained by an allocation
// or a reallocation are always zero, so GMEM_ZEROINIT is always honoured. A handle that is not live
// fails with ERROR_INVALID_HANDLE; moveable handles are never reused, so a freed one stays invalid.
#pragma once

#include "platform/com/Types.h"

using HGLOBAL = void*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Null with ERROR_NOT_ENOUGH_MEMORY when the memory cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The new handle (the same one for a moveable block); null when the block cannot grow.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
// TRUE while locks remain; FALSE with NO_ERROR at the last one, with ERROR_NOT_LOCKED if none was held.
// Fixed blocks are never locked and always answer TRUE.
BOOL GlobalUnlock(HGLOBAL mem);
// The size asked for last; 0 for an invalid handle.
SIZE_T GlobalSize(HGLOBAL mem);
// Null on success, the handle itself on failure. Frees a locked block too.
HGLOBAL GlobalFree(HGLOBAL mem);

namespace vlm {
// Whether mem is a live handle; leaves the last error alone.
bool IsGlobalHandle(HGLOBAL mem);
} // namespace vlm
