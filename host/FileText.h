// Reading a whole file into memory, with the system's reason when it cannot be read (a folder
// cannot: EISDIR).
#pragma once

#include <string>
#include <system_error>

namespace vlm::host {

// Appends the file's bytes to text; on failure text holds what was read before it.
std::error_code ReadFileText(const std::string& path, std::string& text);

} // namespace vlm::host
