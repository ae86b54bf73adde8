#include "vortane/HeaderBlock.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One field from the line [first, end) whose first colon is at colon; end is the line's LF, or the
// window's end, where the byte looked at lies just behind the window.
void ParseHeaderLine(std::string_view window, std::size_t first, std::size_t end, std::size_t colon,
                     CKVBMessageParameters& headers) {
    const char* bytes = window.data();
    if (bytes[end] == '\n' && end - 1 > colon && bytes[end - 1] == '\r')
        --end;
    std::size_t valueStart = colon + 1;
    if (valueStart < end && IsBlank(bytes[valueStart]))
        ++valueStart;
    headers.KVBAddParamByName(window.substr(first, colon - first),
                              window.substr(valueStart, end - valueStart));
}

void AppendLine(std::string& block, std::string_view name, std::string_view value) {
    block.append(name).append(": ").append(value).append("\r\n");
}

} // namespace

std::optional<std::size_t> KVBParseHeaderBlock(std::string_view window, CKVBMessageParameters& headers) {
    const std::size_t size = window.size();
    std::size_t lineStart = kNone;
    std::size_t colon = kNone;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = window[i];
        if (lineStart == kNone)
            lineStart = i;
        if (c == ':') {
            if (colon == kNone)
                colon = i;
        } else if (c == '\n') {
            if (i != lineStart + 1 && (i + 1 == size || IsBlank(window[i + 1])))
                continue;
            if (colon == kNone)
                return i + 1;
            ParseHeaderLine(window, lineStart, i, colon, headers);
            lineStart = colon = kNone;
        } else if (IsBlank(c) && colon == kNone) {
            return lineStart;
        }
    }
    if (colon != kNone)
        ParseHeaderLine(window, lineStart, window[size - 1] == '\n' ? size - 1 : size, colon, headers);
    return std::nullopt;
}

namespace vlm {

std::size_t EnvelopeLineLength(std::string_view window) {
    if (!window.starts_with("From "))
        return 0;
    const std::size_t lineFeed = window.find('\n');
    return lineFeed == kNone ? window.size() : lineFeed + 1;
}

std::string AssembleHeaderBlock(const std::vector<CKVBMessageParameters::Pair>& pairs) {
    std::string block;
    for (const auto& [name, value] : pairs) {
        if (value.empty()) {
            block.append(name).append(":\r\n");
            continue;
        }
        const std::string_view text = value;
        std::size_t start = 0;
        for (std::size_t separator; (separator = text.find("\n\n", start)) != kNone; start = separator + 2) {
            std::size_t end = separator;
            if (end > start && text[end - 1] == '\r')
                --end;
            AppendLine(block, name, text.substr(start, end - start));
        }
        if (start == 0 || start < text.size())
            AppendLine(block, name, text.substr(start));
    }
    return block;
}

} // namespace vlm
