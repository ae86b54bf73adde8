// File-name parts that differ from call to call.
#pragma once

#include <string>

// prefix (null reads as empty) + 8 characters + "." + extension. The 8 characters encode 6 bytes,
// 3 bytes to 4 characters as in Base64 over the alphabet A-Z a-z 0-9 "@" "-": the current time
// (seconds since 1970, 32 bits) and a process-wide 16-bit call counter (incremented before each
// use, wrapping), each least significant byte first. No dot is added when extension is empty or
// null or already starts with one.
std::string KVBMakeUniqueFileName(const char* prefix, const char* extension);

// count characters drawn from the C runtime's generator (vlm::CrtRand, seeded once per process), each
// the digits and lower-case letters indexed by draw × 36 / 32767 (35 at most). The first character draws
// again once when it came out as "0", so it is rarely "0". One draw is discarded first. A count below
// 1 gives "".
std::string KVBMakeRandomName(int count);
