// Reading a whole file into memory, with the system's reason when it cannot be read (a folder
// cannot: EISDIR), and replacing one whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vlm::host {

// Appends the file's bytes to text; on failure text holds what was read before it.
std::error_code ReadFileText(const std::string& path, std::string& text);

// Replaces the file at target with text, so that it holds the old or the new text whatever happens:
// the text goes into a new file beside it with the permission bits mode (its name PartialCopyName's),
// is flushed to disk and renamed over it. 0 on success, else the system's error number with the file
// left as it was.
int ReplaceFileAtomically(const std::filesystem::path& target, std::string_view text, mode_t mode);

// Whether name is that of the new file ReplaceFileAtomically writes beside the file named target and a
// process killed before its rename leaves: ".", target, ".velmora-partial-" and mkostemp's six letters
// or digits. No name a user gives a file of their own ("accounts.txt.backup") takes that form.
bool IsPartialCopyName(std::string_view name, std::string_view target);

} // namespace vlm::host
