/*
 * Measures a stream and reads exact ranges from it. Both functions clear old error flags and seek
 * for themselves, so neither depends on where the last call left the stream.
 */
#include "framework/dbx/DbxStream.h"

#include <limits>

namespace vlm::dbx {
std::uint64_t StreamSize(std::istream& in) {
    in.clear();
    std::istream::pos_type end = in.seekg(0, std::ios::end).tellg();
    in.clear();
    if (end == std::istream::pos_type(-1))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::streamoff(end));
}

bool ReadAt(std::istream& in, std::uint64_t position, void* out, std::size_t size) {
    in.clear();
    // A larger position would not fit the signed offset type.
    if (position > std::uint64_t(std::numeric_limits<std::streamoff>::max()))
        return false;
    if (!in.seekg(std::streamoff(position)))
        return false;
    in.read(static_cast<char*>(out), std::streamsize(size));
    return !in.fail() && std::size_t(in.gcount()) == size;
}
} // namespace vlm::dbx
