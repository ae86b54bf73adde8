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

// A password as a page holds it: stored is the custom property's text, clear what the page shows.
// Opened when loaded; sealed again when saved. A stored record that does not open shows nothing and
// is kept as it was unless a password is typed.
struct KVBPagePassword {
    KVBPagePassword() = default;
    KVBPagePassword(const KVBPagePassword&) = delete;
    KVBPagePassword& operator=(const KVBPagePassword&) = delete;
    ~KVBPagePassword();

    // stored into clear.
    void Open();
    // clear into stored; false (stored unchanged) when it cannot be sealed.
    bool Seal();

    std::string stored;
    std::string clear;
    bool opened = true;
};
