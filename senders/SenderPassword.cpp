#include "senders/SenderPassword.h"

#include "accounts/seal/PasswordSeal.h"

#include <sodium.h>

namespace sender_password {
// The form byte, the nonce and the tag, as hexadecimal digits.
constexpr std::size_t kShortestSealedText = 2 * (1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
} // namespace sender_password

bool KVBLooksSealed(std::string_view text) {
    if (text.size() < sender_password::kShortestSealedText || text.size() % 2 != 0 ||
        text.substr(0, 2) != "01")
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string KVBOpenStoredPassword(std::string_view stored, std::string& password) {
    password.clear();
    if (!KVBLooksSealed(stored)) {
        password = stored;
        return {};
    }
    return vlm::accounts::OpenPasswordText(stored, password);
}

std::string KVBSealPassword(std::string_view password, std::string& sealed) {
    sealed.clear();
    if (password.empty())
        return {};
    return vlm::accounts::SealPasswordText(password, sealed);
}

KVBPagePassword::~KVBPagePassword() {
    vlm::accounts::WipePassword(clear);
}

void KVBPagePassword::Open() {
    vlm::accounts::WipePassword(clear);
    opened = KVBOpenStoredPassword(stored, clear).empty();
}

bool KVBPagePassword::Seal() {
    if (!opened && clear.empty())
        return true;
    std::string sealed;
    if (!KVBSealPassword(clear, sealed).empty())
        return false;
    stored = std::move(sealed);
    return true;
}
