#include "platform/win32/CommandLine.h"

namespace vlm {
namespace {

bool IsCommandLineBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size() && IsCommandLineBlank(line[at]))
        ++at;
    if (at == line.size())
        return words;

    std::string name;
    if (line[at] == '"') {
        std::size_t end = line.find('"', at + 1);
        if (end == std::string_view::npos)
            end = line.size();
        name.assign(line.substr(at + 1, end - at - 1));
        at = end < line.size() ? end + 1 : end;
    }
    while (at < line.size() && !IsCommandLineBlank(line[at]))
        name += line[at++];
    words.push_back(std::move(name));

    while (true) {
        while (at < line.size() && IsCommandLineBlank(line[at]))
            ++at;
        if (at == line.size())
            return words;
        std::string word;
        bool quoted = false;
        while (at < line.size() && (quoted || !IsCommandLineBlank(line[at]))) {
            char c = line[at];
            if (c == '\\') {
                std::size_t slashes = 0;
                while (at < line.size() && line[at] == '\\') {
                    ++slashes;
                    ++at;
                }
                if (at < line.size() && line[at] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word += '"';
                        ++at;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (c == '"') {
                if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    word += '"';
                    at += 2;
                } else {
                    quoted = !quoted;
                    ++at;
                }
            } else {
                word += c;
                ++at;
            }
        }
        words.push_back(std::move(word));
    }
}

std::string EscapeCommandLineText(std::string_view text, bool insideQuotes) {
    std::string escaped;
    std::size_t slashes = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\\') {
            ++slashes;
            escaped += c;
            continue;
        }
        if (c == '"') {
            escaped.append(slashes + 1, '\\');
            escaped += '"';
        } else if (!insideQuotes && IsCommandLineBlank(c)) {
            // A run of blanks in one quoted stretch: two stretches side by side would read as "" (a quote).
            escaped.append(slashes, '\\');
            escaped += '"';
            while (at < text.size() && IsCommandLineBlank(text[at]))
                escaped += text[at++];
            --at;
            escaped += '"';
        } else {
            escaped += c;
        }
        slashes = 0;
    }
    // Trailing backslashes would otherwise escape the quote that closes the user's quotes.
    if (insideQuotes)
        escaped.append(slashes, '\\');
    return escaped;
}

} // namespace vlm
