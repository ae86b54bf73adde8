// The message size as the rules read it (the message's Size, which the Size filter compares).
#pragma once

#include "framework/interfaces/MessageInterface.h"

namespace vlm::host {

// Kilobytes, rounded up; 0 for no bytes.
inline LONG KilobytesOf(LONG bytes) {
    return bytes <= 0 ? 0 : bytes / 1024 + (bytes % 1024 != 0);
}

// Sets message's Size from the text it holds when nothing set it yet.
void SetSizeFromText(IKVBMessage* message);

} // namespace vlm::host
