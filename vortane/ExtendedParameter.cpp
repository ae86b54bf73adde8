#include "vortane/ExtendedParameter.h"

#include "platform/win32/CodePage.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// %XX escapes undone; a "%" without two hexadecimal digits stays as it is.
void AppendUnescaped(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const int high = text[at] == '%' && at + 2 < text.size() ? HexValue(text[at + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[at + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            out += text[at];
        }
    }
}

// Splits charset'language'text; a text without both quotes has no charset.
std::string_view TakeCharset(std::string_view& text) {
    const std::size_t first = text.find('\'');
    const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
    if (second == std::string_view::npos)
        return {};
    const std::string_view charset = text.substr(0, first);
    text.remove_prefix(second + 1);
    return charset;
}

} // namespace

std::optional<KVBExtendedBytes> KVBExtendedParameterBytes(const CKVBMessageParameters& parameters,
                                                          std::string_view name) {
    const std::string base(name);
    KVBExtendedBytes value;
    bool found = false;
    if (const vlm::HeaderValue* whole = parameters.KVBFindParamValue(base + "*")) {
        std::string_view text = *whole;
        value.charset = TakeCharset(text);
        AppendUnescaped(value.bytes, text);
        found = true;
    } else {
        for (std::size_t piece = 0;; ++piece) {
            const std::string numbered = base + "*" + std::to_string(piece);
            if (const vlm::HeaderValue* escaped = parameters.KVBFindParamValue(numbered + "*")) {
                std::string_view text = *escaped;
                if (piece == 0)
                    value.charset = TakeCharset(text);
                AppendUnescaped(value.bytes, text);
            } else if (const vlm::HeaderValue* plain = parameters.KVBFindParamValue(numbered)) {
                value.bytes += *plain;
            } else {
                break;
            }
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    return value;
}

std::optional<std::string> KVBExtendedParameter(const CKVBMessageParameters& parameters,
                                                std::string_view name, KVBCharsetBase& charsets) {
    const std::optional<KVBExtendedBytes> value = KVBExtendedParameterBytes(parameters, name);
    if (!value)
        return std::nullopt;
    const LONG codePage = value->charset.empty() ? -1 : charsets.KVBCharsetNameToCodePage(value->charset);
    std::string converted;
    charsets.KVBAppendConverted(converted, codePage, static_cast<LONG>(GetACP()), value->bytes);
    return converted;
}
