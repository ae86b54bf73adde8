// HMAC-MD5 (RFC 2104 over MD5), the keyed digest of CRAM-MD5 (RFC 2195).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using KVBMd5Digest = std::array<uint8_t, 16>;

// A key longer than the 64-byte block is replaced by its MD5 digest first.
KVBMd5Digest HmacMd5(std::string_view text, std::string_view key);
