// Words for a failed HRESULT, for the one-line errors a command shows: "file not found" for
// STG_E_FILENOTFOUND, "class not registered" for REGDB_E_CLASSNOTREG, "the registry cannot be read"
// for REGDB_E_READREGDB. A code that carries a system error (HRESULT_FROM_WIN32) reads as that
// error's words. Codes the platform does not give read as "error 0x8XXXXXXX". Lower case, no full
// stop, so that the words can follow "cannot read FILE: ".
#pragma once

#include "platform/com/Types.h"

#include <string>

namespace vlm {
std::string ErrorText(HRESULT hr);
} // namespace vlm
