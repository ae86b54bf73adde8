// What Configure of Excel Access and of Excel Iterator share: the sheet with a "General" page and the
// caching page, and the settings both "General" pages edit (flags, path, variables, equal, sheet and
// condition column).
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "zintar/ExcelWorkbookPage.h"

#include <functional>

// Shows the sheet caption with general and the caching page, general filled with the shared settings
// and then by loadOwn; on OK the shared settings are written back (the variables' groups brought up to
// date first), then storeOwn runs and the pages apply. flags becomes 1 after OK, else 0; nothing is
// shown without a descriptor or while queue processing holds the lock.
void KVBExcelRunSheet(const char* caption, IKVBComponent* descriptor, IUnknown* context, LONG* flags,
                      CKVBExcelWorkbookPage& general, const std::function<void()>& loadOwn,
                      const std::function<void()>& storeOwn);
