// Reading a template file whole: the file form of the template language reads every byte up to the
// first NUL (TemplateText.h stops there).
#pragma once

#include "platform/com/Types.h"

#include <cstddef>
#include <string>

// A template file larger than this is refused: it is read whole into memory, and a template is a page
// of text, not a data file.
inline constexpr std::size_t kKVBMaxTemplateFile = 16u << 20;

enum class KVBTemplateRead {
    Read,
    CannotOpen, // missing, unreadable, or not a regular file
    TooLarge,
};

// Reads the file at path (opened as KVBOutputPath gives it) into text; text is empty unless Read.
KVBTemplateRead KVBReadTemplateFile(const std::string& path, std::string& text,
                                    std::size_t limit = kKVBMaxTemplateFile);

// The report of a template file that was not read: "Current directory: ", the process's current
// directory, LF, what ("Can't open file for reading: " or "Can't read template from file: ")
// and path; for a file over the limit a second line says so.
std::string KVBTemplateFileReport(const char* what, const std::string& path, KVBTemplateRead outcome,
                                  std::size_t limit = kKVBMaxTemplateFile);
