// "0x" and eight upper-case hex digits: how the commands show masks.
#pragma once

#include "platform/com/Types.h"

#include <cstdio>
#include <string>

namespace vlm::host {

inline std::string HexWord(LONG value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

} // namespace vlm::host
