#include "host/MessageFiles.h"

#include "host/FileText.h"

namespace vlm::host {
namespace {

bool IsFromLine(std::string_view line) {
    return line.starts_with("From ");
}

bool IsQuotedFromLine(std::string_view line) {
    std::size_t quotes = line.find_first_not_of('>');
    return quotes != 0 && quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

bool IsEmptyLine(std::string_view line) {
    return line == "\n" || line == "\r\n";
}

} // namespace

std::vector<std::string> SplitMessages(std::string_view file) {
    if (!IsFromLine(file))
        return {std::string(file)};
    std::vector<std::string> messages;
    bool afterEmptyLine = true;
    std::size_t position = 0;
    while (position < file.size()) {
        std::size_t end = file.find('\n', position);
        end = end == std::string_view::npos ? file.size() : end + 1;
        std::string_view line = file.substr(position, end - position);
        position = end;
        if (afterEmptyLine && IsFromLine(line)) {
            messages.emplace_back();
            afterEmptyLine = false;
            continue;
        }
        afterEmptyLine = IsEmptyLine(line);
        messages.back().append(IsQuotedFromLine(line) ? line.substr(1) : line);
    }
    for (std::string& message : messages) {
        // The empty line before the next "From " line separates; it is not part of the message.
        if (message.ends_with("\r\n\r\n"))
            message.resize(message.size() - 2);
        else if (message.ends_with("\n\n"))
            message.pop_back();
    }
    return messages;
}

std::optional<std::vector<std::string>> ReadMessages(const std::filesystem::path& path,
                                                     std::error_code* error) {
    std::string file;
    if (const std::error_code failure = ReadFileText(path, file)) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    return SplitMessages(file);
}

} // namespace vlm::host
