// Content types of file-name extensions, kept where Windows keeps them: the value "Content Type" of
// the key HKEY_CLASSES_ROOT\.<ext>. Registering the library fills in the extensions of a
// mime.types file (Debian's /etc/mime.types, package media-types) that have no such value yet.
#pragma once

#include "platform/com/HResult.h"

#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr const char* kKVBSystemMimeTypes = "/etc/mime.types";

// The value "Content Type" registered for the extension of name, from its last "." on; empty when
// the name has no ".", the key or value is missing or empty, or the value is not text of fewer than
// 261 bytes.
std::string KVBExtensionContentType(std::string_view name);

namespace vlm {
// The (".ext", "type/subtype") pairs of a mime.types file in file order: each line a content type
// and its extensions, "#" starting a comment. Extensions that cannot be a key name (holding "\" or a
// control byte) are left out.
std::vector<std::pair<std::string, std::string>> ReadMimeTypes(std::istream& file);
} // namespace vlm

// Adds the content types of the mime.types file at path under HKEY_CLASSES_ROOT, keeping every value
// already there, in one registry write. A missing file adds nothing and is S_OK; a failing registry
// write is SELFREG_E_CLASS.
HRESULT KVBRegisterExtensionContentTypes(const char* path);
