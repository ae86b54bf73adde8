// Parameter values in the extended form of RFC 2231, which mailers use for file names outside
// US-ASCII and for long ones: name*=charset'language'text with %XX escapes, or pieces name*0,
// name*1, ... (each with "*" behind its number when it is escaped) joined in order.
#pragma once

#include "vortane/CharsetBase.h"
#include "vortane/MessageParameters.h"

#include <optional>
#include <string>
#include <string_view>

// The value of the parameter in its extended form with its escapes undone, as bytes in the charset
// it names (charset: empty when it names none); nothing when the list holds no such form. The
// pieces run from 0 up to the first number that is missing.
struct KVBExtendedBytes {
    std::string bytes;
    std::string charset;
};
std::optional<KVBExtendedBytes> KVBExtendedParameterBytes(const CKVBMessageParameters& parameters,
                                                          std::string_view name);

// The same value converted from its charset to the ANSI code page (taken as it is when the charset
// is unknown or missing).
std::optional<std::string> KVBExtendedParameter(const CKVBMessageParameters& parameters,
                                                std::string_view name, KVBCharsetBase& charsets);
