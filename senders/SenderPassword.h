// A sender's "Password" setting, kept sealed under the user's key as the accounts' passwords are
// (accounts/seal/PasswordSeal.h, text form). A stored text that is not a sealed record is a password
// typed or stored in the clear: it is used as it is and sealed when the settings are next written.
#pragma once

#include <string>
#include <string_view>

// Whether text has the form of a sealed record: lower-case hexadecimal of the record's form byte, its
// nonce and its tag at least. A password that looks so but does not open is an error, not plain text.
bool KVBLooksSealed(std::string_view text);

// The password the stored text holds into password. "" or the error line of a sealed record that does
// not open (password then empty).
std::string KVBOpenStoredPassword(std::string_view stored, std::string& password);

// The stored text for a password: sealed, the empty text staying empty. "" or the error line; sealed
// is then empty.
std::string KVBSealPassword(std::string_view password, std::string& sealed);
