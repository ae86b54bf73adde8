// A sender's "Password" setting, kept sealed under the user's key as the accounts' passwords are
// (platform/seal/PasswordSeal.h, text form). A stored text that is not a sealed record is a password
// typed or stored in the clear: it is used as it is and sealed when the settings are next written.
//
// A stored text of a sealed record's form (vlm::accounts::IsSealedPasswordText) that does not open is an
// error, not plain text.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/variables/BoundedExpansion.h"

#include <string>
#include <string_view>

// The password the stored text holds into password. "" or the error line of a sealed record that does
// not open (password then empty).
std::string KVBOpenStoredPassword(std::string_view stored, std::string& password);

// The stored text for a password: sealed, the empty text staying empty. "" or the error line; sealed
// is then empty.
std::string KVBSealPassword(std::string_view password, std::string& sealed);

// The "Password" setting of a sender's descriptor, as the sender uses it. Every copy of the opened
// password is wiped before it goes.
class KVBSenderPassword {
public:
    // Seals a password the setting holds in the clear, before the settings are written. A key that
    // cannot be made leaves the text as it was: losing the password would be worse.
    void SealStored(IKVBComponent* descriptor) const;
    // Adds the placeholder names of the opened password to names; none when it does not open.
    void CollectVariables(IKVBComponent* descriptor, KVBVariableTree& names) const;
    // The password of a run, its placeholders filled (KVBExpandSenderText), into password. "" or the
    // error line ("Can't open the stored password: ..." or the limit's); password is then empty.
    std::string Expand(IKVBComponent* descriptor, const KVBVariableTree& variables,
                       std::string& password) const;
};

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
