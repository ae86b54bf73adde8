// Reading a file to attach.
#pragma once

#include <string>

namespace vlm {

// The whole content of the regular file at path. Throws ComError (E_FAIL, the reason as its
// description) when the file cannot be opened, is not a regular file, is too large for its base64
// form to fit a data object (which takes in every file of 4 GiB or more, whose size a 32-bit count
// would cut short), or gives fewer bytes than its size, and leaves the platform's code for why in
// the thread's last error (a directory: ERROR_ACCESS_DENIED). Nothing is read from a file that is
// refused.
std::string ReadAttachmentFile(const std::string& path);

} // namespace vlm
