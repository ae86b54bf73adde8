#include "vortane/UUDecode.h"

namespace {

unsigned UUValue(char c) {
    return (static_cast<unsigned char>(c) - 32u) & 63u;
}

bool IsBreakOrBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLeadingSkip(char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

} // namespace

int KVBUUDecode(std::string_view source, std::span<char> destination, std::size_t& count) {
    count = 0;
    if (destination.size() < 3 * ((source.size() + 3) / 4))
        return -1;
    std::size_t i = 0;
    while (i < source.size() && IsLeadingSkip(source[i]))
        ++i;
    std::size_t pos = 0;
    unsigned firstLength = 0;
    // Writes up to `wanted` bytes of one group from the characters that remain; false at the text's end.
    auto group = [&](unsigned wanted) {
        unsigned v[4] = {};
        unsigned have = 0;
        while (have < wanted + 1 && i < source.size())
            v[have++] = UUValue(source[i++]);
        const unsigned char bytes[3] = {static_cast<unsigned char>(v[0] << 2 | v[1] >> 4),
                                        static_cast<unsigned char>(v[1] << 4 | v[2] >> 2),
                                        static_cast<unsigned char>(v[2] << 6 | v[3])};
        unsigned made = have == 0 ? 0 : have - 1;
        for (unsigned k = 0; k < made && pos < destination.size(); ++k)
            destination[pos++] = static_cast<char>(bytes[k]);
        return have == wanted + 1;
    };
    while (i < source.size()) {
        if (IsBreakOrBlank(source[i])) {
            ++i;
            continue;
        }
        unsigned length = UUValue(source[i++]);
        if (length == 0)
            break;
        if (firstLength == 0) {
            firstLength = length;
        } else if (length != firstLength && source.substr(i, length).find('\r') != std::string_view::npos) {
            break;
        }
        bool complete = true;
        for (unsigned g = 0; complete && g < length / 3; ++g)
            complete = group(3);
        if (complete && length % 3 != 0)
            complete = group(length % 3);
        if (!complete)
            break;
    }
    count = pos;
    return 0;
}

namespace vlm {

std::string UUDecode(std::string_view lines) {
    std::string bytes(3 * ((lines.size() + 3) / 4), '\0');
    std::size_t count = 0;
    KVBUUDecode(lines, bytes, count);
    bytes.resize(count);
    return bytes;
}

std::string_view UUEncodedLines(std::string_view body) {
    std::size_t start = 0;
    while (start < body.size() && IsLeadingSkip(body[start]))
        ++start;
    if (!body.substr(start).starts_with("begin "))
        return body;
    const std::size_t lineFeed = body.find('\n', start);
    return lineFeed == std::string_view::npos ? std::string_view() : body.substr(lineFeed + 1);
}

} // namespace vlm
