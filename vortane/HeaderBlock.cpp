#include "vortane/HeaderBlock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One field from the line [first, end) whose first colon is at colon; end is the line's LF, or the
// window's end, where the byte looked at lies just behind the window.
void ParseHeaderLine(std::string_view window, std::size_t first, std::size_t end, std::size_t colon,
                     CKVBMessageParameters& headers, const vlm::HeaderBacking& backing) {
    const char* bytes = window.data();
    if (bytes[end] == '\n' && end - 1 > colon && bytes[end - 1] == '\r')
        --end;
    std::size_t valueStart = colon + 1;
    if (valueStart < end && IsBlank(bytes[valueStart]))
        ++valueStart;
    headers.KVBAddParamByName(window.substr(first, colon - first),
                              window.substr(valueStart, end - valueStart), backing);
}

// Tells which CRs end a line on their own: a CR not followed by LF, unless it stands in a run of CRs
// that a LF ends (CR LF text that got a second CR in front of each LF still reads as CR LF lines).
// Asked in rising order, each run is read once. The byte behind the window must be readable.
class LoneCarriageReturns {
public:
    explicit LoneCarriageReturns(std::string_view window) : window_(window) {}

    // window[at] is a CR.
    bool EndsLine(std::size_t at) {
        if (at >= runEnd_) {
            runEnd_ = at;
            while (runEnd_ < window_.size() && window_[runEnd_] == '\r')
                ++runEnd_;
            runBeforeLineFeed_ = window_.data()[runEnd_] == '\n';
        }
        return !runBeforeLineFeed_;
    }

private:
    std::string_view window_;
    std::size_t runEnd_ = 0;
    bool runBeforeLineFeed_ = false;
};

// Finds the next CR or LF of a window. Past a field's colon only they matter, and most of a block
// lies there: memchr skips a value faster than a byte loop. Each byte is searched once for each, as
// the next of either is kept until the search passes it, so a window without LF (lone CR lines)
// costs no search to its end per line.
class LineBreakFinder {
public:
    explicit LineBreakFinder(std::string_view window) : window_(window) {}

    // The first CR or LF at or after from; the window's size when there is none.
    std::size_t Next(std::size_t from) {
        if (lineFeed_ == kNone || lineFeed_ < from)
            lineFeed_ = Find('\n', from);
        if (carriageReturn_ == kNone || carriageReturn_ < from)
            carriageReturn_ = Find('\r', from);
        return std::min(lineFeed_, carriageReturn_);
    }

private:
    std::size_t Find(char c, std::size_t from) const {
        const void* found = std::memchr(window_.data() + from, c, window_.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - window_.data())
                     : window_.size();
    }

    std::string_view window_;
    std::size_t lineFeed_ = kNone;
    std::size_t carriageReturn_ = kNone;
};

void AppendLine(std::string& block, std::string_view name, std::string_view value) {
    block.append(name).append(": ").append(value).append("\r\n");
}

} // namespace

std::optional<std::size_t> KVBParseHeaderBlock(std::string_view window, CKVBMessageParameters& headers,
                                               const vlm::HeaderBacking& backing) {
    const std::size_t size = window.size();
    std::size_t lineStart = kNone;
    std::size_t colon = kNone;
    LoneCarriageReturns loneCr(window);
    LineBreakFinder lineBreaks(window);
    for (std::size_t i = 0; i < size; ++i) {
        if (lineStart == kNone)
            lineStart = i;
        if (colon != kNone) {
            i = lineBreaks.Next(i);
            if (i == size)
                break;
        }
        const char c = window[i];
        if (c == ':') {
            if (colon == kNone)
                colon = i;
        } else if (c == '\n' || (c == '\r' && loneCr.EndsLine(i))) {
            // The empty line: a bare LF or a lone CR alone, or a LF behind one byte (CR LF). It never
            // folds, so a body that opens with a blank does not pull it into the block's last line.
            const bool emptyLine = i == lineStart || (c == '\n' && i == lineStart + 1);
            if (!emptyLine && (i + 1 == size || IsBlank(window[i + 1])))
                continue;
            if (colon == kNone)
                return i + 1;
            ParseHeaderLine(window, lineStart, i, colon, headers, backing);
            lineStart = colon = kNone;
        } else if (IsBlank(c) && colon == kNone) {
            return lineStart;
        }
    }
    if (colon != kNone) {
        const char last = window[size - 1];
        ParseHeaderLine(window, lineStart, last == '\n' || last == '\r' ? size - 1 : size, colon, headers,
                        backing);
    }
    return std::nullopt;
}

namespace vlm {

std::size_t EnvelopeLineLength(std::string_view window) {
    if (!window.starts_with("From "))
        return 0;
    LoneCarriageReturns loneCr(window);
    for (std::size_t i = 0; i < window.size(); ++i)
        if (window[i] == '\n' || (window[i] == '\r' && loneCr.EndsLine(i)))
            return i + 1;
    return window.size();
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
