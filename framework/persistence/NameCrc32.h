// KVBNameCRC32: the 32-bit id of a custom-property name.
#pragma once

#include "platform/com/Types.h"

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value and final complement
// 0xFFFFFFFF) of the name's bytes up to its terminator, as a signed value. Letter case counts; a
// null or empty name gives 0.
LONG KVBNameCRC32(const char* name);
