// Reading and writing the few registry values the components keep: 32-bit numbers and short texts
// under HKEY_LOCAL_MACHINE, and numbers under HKEY_CURRENT_USER (the sizes of configuration sheets).
//
// Every function answers TRUE or FALSE and nothing else: a missing key, a missing value, a value of
// another type or too long a text is FALSE, and the output argument is then left as it was.
// A null or empty subkey names the root itself; a null or empty name the key's default value.
#pragma once

#include "framework/registration/Export.h"

#include "platform/com/Types.h"

#include <string>

// The product key under HKEY_LOCAL_MACHINE.
inline constexpr const char* KVB_PRODUCT_KEY = "Software\\Orvane\\Velmora";

// The most bytes KVBGetRegistryString reads, a terminator stored with the text included: a text of
// 260 bytes with its terminator, or of 261 without, is the longest accepted.
inline constexpr DWORD KVB_REGISTRY_TEXT_MAX = 261;

// HKEY_LOCAL_MACHINE\subkey\name as a REG_DWORD of exactly four bytes (REG_DWORD_BIG_ENDIAN and
// REG_QWORD are other types).
KVB_EXPORT int KVBGetRegistryLong(const char* subkey, const char* name, LONG& value);

// HKEY_LOCAL_MACHINE\subkey\name as REG_SZ (REG_EXPAND_SZ is another type). The text ends at the
// first zero byte of the data read or at its end.
KVB_EXPORT int KVBGetRegistryString(const char* subkey, const char* name, std::string& text);

// Writes value as REG_DWORD to HKEY_LOCAL_MACHINE\subkey\name, creating the key and every missing
// key on its way; a value of another type is replaced.
KVB_EXPORT int KVBSetRegistryLong(const char* subkey, const char* name, LONG value);

// The same two number calls under HKEY_CURRENT_USER.
BOOL KVBGetUserRegistryLong(const char* subkey, const char* name, LONG& value);
BOOL KVBSetUserRegistryLong(const char* subkey, const char* name, LONG value);
