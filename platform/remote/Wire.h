// The bytes of an automation connection. Every frame is a 32-bit little-endian length and that many
// bytes of payload (at most the channel's limit, RemoteLimits.h); the payload opens with its kind:
//   GetIDsOfNames  call, object, count, names          -> Reply  call, hr, count, DISPIDs
//   Invoke         call, object, DISPID, flags, args, named DISPIDs -> Reply call, hr, result, EXCEPINFO,
//   argErr Release        object                           (no reply: the sender holds no more references)
// Numbers are little-endian; a text is a null flag, a count of UTF-16 units and the units. An object
// is the number under which its sender lends it (0 for none); the receiver calls it by that number.
// Reading past the payload's end fails the read; nothing is read from outside the payload.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vlm::remote {

enum class FrameKind : uint8_t { GetIDsOfNames = 1, Invoke = 2, Reply = 3, Release = 4 };

class WireWriter {
public:
    void U8(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void U16(uint16_t value) { Raw(&value, sizeof value); }
    void U32(uint32_t value) { Raw(&value, sizeof value); }
    void U64(uint64_t value) { Raw(&value, sizeof value); }
    // A BSTR with its whole length; a null one stays null.
    void Text(const OLECHAR* text, uint32_t units);
    const std::string& Bytes() const { return bytes_; }

private:
    void Raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    std::string bytes_;
};

class WireReader {
public:
    explicit WireReader(std::string_view bytes) : bytes_(bytes) {}
    bool U8(uint8_t& value) { return Raw(&value, sizeof value); }
    bool U16(uint16_t& value) { return Raw(&value, sizeof value); }
    bool U32(uint32_t& value) { return Raw(&value, sizeof value); }
    bool U64(uint64_t& value) { return Raw(&value, sizeof value); }
    // A new BSTR (null when sent null) that the caller frees.
    bool Text(BSTR& text);
    std::size_t Remaining() const { return bytes_.size() - position_; }
    bool AtEnd() const { return position_ == bytes_.size(); }

private:
    bool Raw(void* data, std::size_t size);
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// Writes one frame whole; false when the socket fails (errno kept).
bool WriteFrame(int fd, const std::string& payload);
enum class FrameRead { Ok, Closed, TooLarge };
// Reads one frame; Closed at the end of the stream or on an error, TooLarge for a length over limit.
FrameRead ReadFrame(int fd, std::string& payload, std::size_t limit);

} // namespace vlm::remote
