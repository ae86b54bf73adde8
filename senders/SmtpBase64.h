// Base64 (RFC 4648 alphabet) for the SMTP dialogue's authentication lines.
//
// An answer to a server's challenge must be one line: a line break inside it ends the answer early, so
// the encoder writes one unbroken line whatever its length, then CR LF. The decoder skips blanks, tabs,
// CR and LF, stops at the first "=" or byte outside the alphabet, and drops a last group of one
// character, which holds no whole byte.
#pragma once

#include <string>
#include <string_view>

// The base64 form of bytes followed by "\r\n".
std::string KVBBase64EncodeToText(std::string_view bytes);
// The bytes that text encodes.
std::string KVBBase64DecodeToText(std::string_view text);
