#include "vortane/AnsiBstr.h"

#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

#include <limits>
#include <new>

namespace vlm {

std::string AnsiOfBstr(BSTR text) {
    return KVBAnsiText(text);
}

void StoreAnsiAsBstr(std::string_view bytes, BSTR* out) {
    // Converted straight into the BSTR: a long text is not held a second time in UTF-16.
    const std::size_t length = Utf16LengthPreserving(bytes);
    BSTR text = length <= std::numeric_limits<UINT>::max()
                    ? SysAllocStringLen(nullptr, static_cast<UINT>(length))
                    : nullptr;
    if (!text)
        throw std::bad_alloc();
    Utf8ToUtf16Preserving(bytes, text);
    *out = text;
}

} // namespace vlm
