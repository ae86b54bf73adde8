/*
 * Turns values into the bytes of a payload and back, and moves whole payloads over a stream
 * socket. WriteFrame puts the length before a WireWriter's bytes; ReadFrame checks that length
 * against the caller's limit and returns a payload for a WireReader, whose reads all pass the
 * bounds check in Raw. No lock is held here, so threads that write to one socket must take turns
 * by their own means.
 */
#include "platform/remote/Wire.h"

#include "platform/com/Bstr.h"

#include <sys/socket.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace vlm::remote {

static_assert(std::endian::native == std::endian::little,
              "the frames copy numbers in memory order: write them byte by byte on a big-endian machine");

void WireWriter::Text(const OLECHAR* text, uint32_t units) {
    U8(text ? 1 : 0);
    if (!text)
        return;
    U32(units);
    Raw(text, units * sizeof(OLECHAR));
}

bool WireReader::Raw(void* data, std::size_t size) {
    if (Remaining() < size)
        return false;
    std::memcpy(data, bytes_.data() + position_, size);
    position_ += size;
    return true;
}

bool WireReader::Text(BSTR& text) {
    text = nullptr;
    uint8_t present = 0;
    if (!U8(present) || present > 1)
        return false;
    if (!present)
        return true;
    uint32_t units = 0;
    // Dividing what remains, rather than multiplying units, cannot overflow, and it refuses the
    // count before anything is allocated: 1000 units with 4 bytes left gives 2 < 1000.
    if (!U32(units) || Remaining() / sizeof(OLECHAR) < units)
        return false;
    text = SysAllocStringLen(nullptr, units);
    if (!text)
        return false;
    Raw(text, units * sizeof(OLECHAR));
    return true;
}

namespace wire {

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE, which by default ends the
        // process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace wire

bool WriteFrame(int fd, const std::string& payload) {
    const uint32_t length = static_cast<uint32_t>(payload.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame += payload;
    return wire::SendAll(fd, frame.data(), frame.size());
}

FrameRead ReadFrame(int fd, std::string& payload, std::size_t limit) {
    uint32_t length = 0;
    if (!wire::ReceiveAll(fd, reinterpret_cast<char*>(&length), sizeof length))
        return FrameRead::Closed;
    // Checked before the resize, so a peer's number cannot make this side allocate more than
    // limit. A length of zero is also reported as TooLarge.
    if (length > limit || length == 0)
        return FrameRead::TooLarge;
    payload.resize(length);
    return wire::ReceiveAll(fd, payload.data(), length) ? FrameRead::Ok : FrameRead::Closed;
}

} // namespace vlm::remote
