// An account's custom property read as it is stored, without creating it: get_CustomProperty
// (framework/persistence/CustomProperty.h) adds a missing property with its default, which a reader that
// only looks must not do.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "platform/com/VariantHolder.h"

#include <string>

// The value as stored; empty (VT_EMPTY) when the account has no properties or none of that name.
vlm::Variant KVBPeekAccountSetting(IKVBUser* account, const char* name);
// The value as a number; 0 when missing or not a number.
LONG KVBPeekAccountNumber(IKVBUser* account, const char* name);
// The value as ANSI text; "" when missing or not convertible.
std::string KVBPeekAccountText(IKVBUser* account, const char* name);
