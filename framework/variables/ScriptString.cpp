#include "framework/variables/ScriptString.h"

#include "platform/win32/CodePage.h"

#include <cstdio>

std::string KVBScriptStringLiteral(std::string_view text) {
    const std::u16string wide = vlm::AnsiToWide(text);
    std::string out;
    out.reserve(wide.size() + 2);
    out += '"';
    for (const char16_t c : wide) {
        switch (c) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}
