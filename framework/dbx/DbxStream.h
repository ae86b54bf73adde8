// Bounded reads from a folder file, shared by the folder-file reader classes.
//
// Every size in a folder file comes from the file itself, so the reader checks a size against the
// bytes the stream really has before it allocates for it: a damaged length then fails as a short
// read instead of asking for gigabytes.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <istream>

namespace vlm::dbx {
// The stream's length in bytes; UINT64_MAX when the stream cannot tell (reads then bound it).
// Leaves the read position undefined.
std::uint64_t StreamSize(std::istream& in);

// Reads exactly size bytes at position. The stream's error state is cleared first, so one failed
// read does not spoil the next; false on a failed seek or a short read.
bool ReadAt(std::istream& in, std::uint64_t position, void* out, std::size_t size);

inline DWORD LoadDword(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
} // namespace vlm::dbx
