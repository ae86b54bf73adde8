#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// The block: 4-byte byte length, the text, a 2-byte terminator (and one more zero byte for odd lengths).
constexpr std::size_t kPrefix = sizeof(uint32_t);
constexpr UINT kMaxBytes = std::numeric_limits<UINT>::max() - kPrefix - 2 * sizeof(OLECHAR);

uint32_t* BlockOf(BSTR s) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix);
}

BSTR AllocBytes(const void* bytes, UINT byteLength) {
    if (byteLength > kMaxBytes)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + byteLength + 2 * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    std::memcpy(block, &byteLength, kPrefix);
    char* text = block + kPrefix;
    if (bytes)
        std::memcpy(text, bytes, byteLength);
    else
        std::memset(text, 0, byteLength);
    std::memset(text + byteLength, 0, 2 * sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(text);
}

UINT TextLength(const OLECHAR* text) {
    UINT n = 0;
    while (text[n])
        ++n;
    return n;
}
} // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, TextLength(text));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxBytes / sizeof(OLECHAR))
        return nullptr;
    return AllocBytes(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength) {
    return AllocBytes(bytes, byteLength);
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
    return SysReAllocStringLen(target, text, text ? TextLength(text) : 0);
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target)
        return FALSE;
    // text may point into *target, so allocate before freeing.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh)
        return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

UINT SysStringLen(BSTR text) {
    return text ? *BlockOf(text) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR text) {
    return text ? *BlockOf(text) : 0;
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(BlockOf(text));
}
