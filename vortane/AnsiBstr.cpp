#include "vortane/AnsiBstr.h"

#include "platform/win32/CodePage.h"

#include <new>

namespace vlm {

std::string AnsiOfBstr(BSTR text) {
    return text ? WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

void StoreAnsiAsBstr(std::string_view bytes, BSTR* out) {
    const std::u16string wide = AnsiToWide(bytes);
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!text)
        throw std::bad_alloc();
    *out = text;
}

} // namespace vlm
