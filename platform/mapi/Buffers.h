// The provider's MAPI memory: root blocks from AllocateBuffer with the blocks AllocateMore links to
// them, all freed together by FreeBuffer of the root. Roots are tracked, so freeing a pointer that is
// not a live root (twice, or one never handed out) changes nothing and answers
// MAPI_E_INVALID_PARAMETER instead of corrupting memory.
#pragma once

#include "platform/mapi/Mapi.h"

#include <cstddef>

namespace vlm::mapi {
SCODE AllocateBuffer(ULONG size, void** out);
SCODE AllocateMore(ULONG size, void* root, void** out);
ULONG FreeBuffer(void* root);
// Root blocks not yet freed.
std::size_t LiveBuffers();
} // namespace vlm::mapi
