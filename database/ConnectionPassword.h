// Passwords inside connection strings: the values of the keywords Password and PWD, at the top
// level or inside a quoted value (Extended Properties). In a stored connection string the value is
// sealed as account passwords are (kKVBSealedPasswordPrefix and the sealed record in hexadecimal);
// a plain value is still accepted and used as it is.
#pragma once

#include <string>

inline constexpr const char* kKVBSealedPasswordPrefix = "vlmsealed:";

// Every password value replaced by "*****", for traces and logs.
std::string KVBMaskConnectionPasswords(const std::string& text);

// Every plain password value sealed; sealed ones stay. Answers "" or an error line (the text then
// keeps the values it could not seal).
std::string KVBSealConnectionPasswords(std::string& text);

// Every sealed password value opened; plain ones stay. Answers "" or an error line.
std::string KVBOpenConnectionPasswords(std::string& text);
