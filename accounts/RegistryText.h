// Texts the account pages read from other programs' registry keys (Eudora's command line, Outlook
// Express identities, the mail clients' libraries).
#pragma once

#include "platform/win32/Registry.h"

#include <string>
#include <vector>

// The text value of key, read into a buffer of size bytes with its terminator: empty when it is
// missing or does not fit, as the pages read such values.
std::string KVBRegistryText(HKEY key, const char* value, DWORD size);

// The names of key's sub-keys by index until the enumeration fails, each at most 260 characters.
std::vector<std::string> KVBRegistrySubKeys(HKEY key);
