// Reading messages from files given on the command line: a file that starts with an mbox "From "
// line is a mailbox and holds one message per "From " line that follows an empty line (or starts
// the file); any other file is one message (an .eml file). Mailbox messages lose their "From "
// line, and quoted ">From " lines lose one ">" (mboxrd).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vlm::host {

std::vector<std::string> SplitMessages(std::string_view file);

// Nothing when the file cannot be read; then *error (when given) says why, as the system does.
std::optional<std::vector<std::string>> ReadMessages(const std::filesystem::path& path,
                                                     std::error_code* error = nullptr);

} // namespace vlm::host
