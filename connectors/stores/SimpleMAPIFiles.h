// The files of a Simple MAPI message made parts of its text: the text becomes multipart/mixed, its
// body the first part, each file a base64 part named after the file's name, through the MIME
// library's objects (created by class id).
#pragma once

#include "platform/mapi/SimpleMapi.h"

#include <functional>
#include <string>
#include <string_view>

// The largest file made a part: a larger one would not fit its base64 form into one data object.
inline constexpr std::uint64_t kSimpleMAPIMaxFileBytes = 1ull << 30;

// What a file descriptor's part is called: the last part of its file name (its path name's when it
// has none), or the name as given when that has no last part.
std::string KVBSimpleMAPIFileName(const MapiFileDesc& file);

// The text with the files as parts. A file that cannot be read (missing, no regular file, too large)
// is left out and reported through skipped with its path and the reason. A failure of the MIME
// objects leaves the text as it was and is reported with an empty path.
std::string
KVBSimpleMAPIAttachFiles(const std::string& text, const MapiMessage& message,
                         const std::function<void(std::string_view path, std::string_view reason)>& skipped);
