#include "platform/win32/Environment.h"

#include "platform/win32/LastError.h"
#include "platform/win32/RegistryHive.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

extern char** environ;

namespace {

std::optional<std::string_view> Variable(const std::string& name) {
    if (const char* value = std::getenv(name.c_str()))
        return value;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && vlm::EqualsNoCase(text.substr(0, equals), name))
            return text.substr(equals + 1);
    }
    return std::nullopt;
}

std::string Expand(std::string_view source) {
    std::string result;
    std::size_t at = 0;
    while (at < source.size()) {
        const std::size_t open = source.find('%', at);
        const std::size_t close = open == std::string_view::npos ? open : source.find('%', open + 1);
        if (close == std::string_view::npos) {
            result.append(source.substr(at));
            break;
        }
        result.append(source.substr(at, open - at));
        const std::string name(source.substr(open + 1, close - open - 1));
        const auto value = name.empty() ? std::nullopt : Variable(name);
        if (value)
            result.append(*value);
        else
            result.append(source.substr(open, close - open + 1));
        at = close + 1;
    }
    return result;
}

} // namespace

DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
    if (!lpSrc || (!lpDst && nSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string expanded = Expand(lpSrc);
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (needed <= nSize)
        std::memcpy(lpDst, expanded.c_str(), needed);
    return needed;
}

std::string ExpandedPath(const std::string& path, DWORD limit) {
    const DWORD needed = ExpandEnvironmentStringsA(path.c_str(), nullptr, 0);
    if (needed == 0 || needed > limit)
        return path;
    std::string expanded(needed, '\0');
    if (ExpandEnvironmentStringsA(path.c_str(), expanded.data(), needed) != needed)
        return path;
    expanded.resize(needed - 1);
    return expanded;
}
