// Passwords sealed under the user's key (SecretKey.h) with an authenticated secret box, so that a
// stream, a file or a listing that holds an account never holds its password in the clear.
//
// Sealed form: the form byte kPasswordSealForm, a fresh random nonce, then the box (its tag and the
// password's UTF-16LE units). Sealing the same password twice gives different bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::accounts {

inline constexpr uint8_t kPasswordSealForm = 1;

// Seals password, making the key when there is none yet. Answers "" or an error line.
std::string SealPassword(std::u16string_view password, std::vector<uint8_t>& sealed);

// Opens what SealPassword made. A missing key, a record of another form, one cut short or changed
// (the tag does not match) and one sealed under another key are errors: "" or an error line, and
// password is then empty.
std::string OpenPassword(std::span<const uint8_t> sealed, std::u16string& password);

// The same record as lower-case hexadecimal text, for a password kept in a text setting (a MAPI
// account's "ProfilePassword"); the password is text in the ANSI code page. OpenPasswordText answers
// an error line for text that is not such a record, and password is then empty.
std::string SealPasswordText(std::string_view password, std::string& text);
std::string OpenPasswordText(std::string_view text, std::string& password);
// The text has the form of such a record (lower-case hexadecimal of the form byte, the nonce and at
// least the tag): a text setting that is not was stored in the clear, before passwords were sealed.
bool IsSealedPasswordText(std::string_view text);

// Overwrites an opened password before it goes.
void WipePassword(std::string& password);

} // namespace vlm::accounts
