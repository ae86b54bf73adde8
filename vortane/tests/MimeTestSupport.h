// Shared by the MIME object tests: ANSI bytes to BSTR arguments and back from BSTR results.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <optional>
#include <string>
#include <string_view>

namespace vlm::test {

inline Bstr AnsiBstr(std::string_view bytes) {
    return Bstr(AnsiToWide(bytes));
}

// Takes over a BSTR result: its ANSI bytes, or nothing when the result was left null.
inline std::optional<std::string> Taken(BSTR text) {
    Bstr owned = Bstr::Attach(text);
    if (!text)
        return std::nullopt;
    return WideToAnsi(owned.View());
}

} // namespace vlm::test
