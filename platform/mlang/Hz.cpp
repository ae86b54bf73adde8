#include "platform/mlang/Hz.h"

namespace {
bool High(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}
bool GbByte(char c) {
    return c >= 0x21 && c <= 0x7E;
}
} // namespace

namespace vlm {
std::string HzToEucCn(std::string_view hz) {
    std::string out;
    out.reserve(hz.size());
    bool gb = false;
    std::size_t i = 0;
    while (i < hz.size()) {
        char c = hz[i];
        char next = i + 1 < hz.size() ? hz[i + 1] : '\0';
        if (!gb && c == '~' && (next == '{' || next == '~' || next == '\n')) {
            gb = next == '{';
            if (next == '~')
                out += '~';
            i += 2;
        } else if (gb && c == '~' && next == '}') {
            gb = false;
            i += 2;
        } else if (gb && GbByte(c) && GbByte(next)) {
            out += static_cast<char>(c | 0x80);
            out += static_cast<char>(next | 0x80);
            i += 2;
        } else {
            if (c == '\r' || c == '\n')
                gb = false;
            out += c;
            ++i;
        }
    }
    return out;
}

std::string EucCnToHz(std::string_view euc) {
    std::string out;
    out.reserve(euc.size() + 8);
    bool gb = false;
    std::size_t i = 0;
    while (i < euc.size()) {
        if (High(euc[i]) && i + 1 < euc.size() && High(euc[i + 1])) {
            if (!gb)
                out += "~{";
            gb = true;
            out += static_cast<char>(euc[i] & 0x7F);
            out += static_cast<char>(euc[i + 1] & 0x7F);
            i += 2;
            continue;
        }
        if (gb)
            out += "~}";
        gb = false;
        if (euc[i] == '~')
            out += '~';
        out += euc[i++];
    }
    if (gb)
        out += "~}";
    return out;
}
} // namespace vlm
