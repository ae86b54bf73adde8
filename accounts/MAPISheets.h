// The sheets of the MAPI kinds. MAPI: General, Broker, "MAPI" (client and profile), Folder, Processing,
// Scheduler; its settings "ClientName", "ClientDLL", "ProfileName", "ProfilePassword" (sealed),
// "ProfileDomain", "MAPIStorage", "MAPIStorageID", "MAPIFolder", "MAPIFolderID", the profile switches
// 0x4000 (name), 0x2000 (password), 0x80000 (domain); mask 0x96E7D. Simple MAPI: General, Broker,
// "MAPI", Processing, Scheduler; "ClientName", "ProfileName", "ProfilePassword" (sealed), 0x4000 and
// 0x2000; mask 0x16E7F. Both log in mail clients with 0x10000. A password that cannot be sealed after
// OK (no key can be made) fails the sheet with E_FAIL and stores nothing.
#pragma once

#include "framework/interfaces/AccountInterface.h"

HRESULT KVBRunMAPISheet(IKVBUser* account, bool& applied);
HRESULT KVBRunSimpleMAPISheet(IKVBUser* account, bool& applied);
