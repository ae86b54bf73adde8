// The multi-language service's record of a code-page table row.
#pragma once

#include "platform/mlang/MultiLanguage.h"
#include "platform/win32/CodePageTable.h"

namespace vlm {
// Flags: every row is for browsers, importable and exportable; mail and news rows are offered and
// savable there; rows whose converters are at hand are VALID, and VALID_NLS when MultiByteToWideChar
// serves them too; the service's own converters (auto-select, HZ, user-defined) are PRIVCONVERTER.
// Fonts and the GDI character set follow the family.
MIMECPINFO CodePageRecord(const CodePageInfo& page);
} // namespace vlm
