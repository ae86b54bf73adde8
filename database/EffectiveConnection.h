// The connection string a database component opens: its stored String with sealed passwords opened,
// "<%VLMROOT%>" replaced by the installation path and the placeholders filled from valueOf. A
// placeholder value that would reshape the string is refused (KVBUnsafeConnectionPlaceholder).
#pragma once

#include "framework/layers/ComponentInterface.h"

#include <functional>
#include <string>

// Answers "" with effective filled, or the line that says why the string cannot be used.
std::string KVBEffectiveConnectionString(const std::string& stored,
                                         const std::function<std::string(const std::string&)>& valueOf,
                                         std::string& effective);

// Stores text as the descriptor's String with its passwords sealed (KVBSealConnectionPasswords); the
// text as given when they cannot be sealed. S_OK.
HRESULT KVBPutSealedConnectionString(IKVBComponent* descriptor, BSTR text);
