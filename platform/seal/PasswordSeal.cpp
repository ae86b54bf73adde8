/*
 * Lays a password's UTF-16 units out as bytes, encrypts them with libsodium's secretbox under the
 * key from ReadSecretKey, and puts the form byte and the nonce in front; opening checks the form,
 * decrypts and rebuilds the units. The text pair wraps the byte pair, converting between the ANSI
 * code page and UTF-16 and writing the record as hexadecimal. Errors travel up unchanged as text,
 * with "" for success.
 */
#include "platform/seal/PasswordSeal.h"

#include "platform/seal/SecretKey.h"

#include "platform/win32/CodePage.h"

#include <sodium.h>

namespace vlm::accounts {
namespace {
// One form byte and the 24-byte nonce make 25. With the 16-byte tag the shortest record, that of
// an empty password, is 41 bytes or 82 hexadecimal digits.
constexpr std::size_t kHeaderBytes = 1 + crypto_secretbox_NONCEBYTES;
static_assert(crypto_secretbox_KEYBYTES == kSecretKeyBytes);

// Wiped when it goes: it holds the password in the clear.
class ClearBytes {
public:
    // The buffer gets its full size here and does not grow: a reallocation would leave an unwiped
    // copy behind.
    explicit ClearBytes(std::size_t size) : bytes_(size) {}
    ~ClearBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
    uint8_t* Data() { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};
} // namespace

std::string SealPassword(std::u16string_view password, std::vector<uint8_t>& sealed) {
    sealed.clear();
    SecretKey key;
    if (std::string problem = ReadSecretKey(KeyNeed::CreateMissing, key); !problem.empty())
        return problem;
    ClearBytes clear(password.size() * 2);
    // Low byte first whatever the machine's byte order, so U+00E4 becomes E4 00; OpenPassword
    // joins the pairs the same way.
    for (std::size_t i = 0; i < password.size(); ++i) {
        clear.Data()[2 * i] = static_cast<uint8_t>(password[i]);
        clear.Data()[2 * i + 1] = static_cast<uint8_t>(password[i] >> 8);
    }
    sealed.resize(kHeaderBytes + crypto_secretbox_MACBYTES + clear.Size());
    sealed[0] = kPasswordSealForm;
    uint8_t* nonce = sealed.data() + 1;
    // A nonce must not repeat under one key, or the two boxes would share a key stream.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + kHeaderBytes, clear.Data(), clear.Size(), nonce, key.Data());
    return {};
}

std::string OpenPassword(std::span<const uint8_t> sealed, std::u16string& password) {
    password.clear();
    // The length must be checked before the box size is computed below, where a shorter record
    // would wrap the unsigned subtraction.
    if (sealed.size() < kHeaderBytes + crypto_secretbox_MACBYTES || sealed[0] != kPasswordSealForm)
        return "the sealed password is damaged";
    SecretKey key;
    if (std::string problem = ReadSecretKey(KeyNeed::Existing, key); !problem.empty())
        return problem;
    const std::span<const uint8_t> box = sealed.subspan(kHeaderBytes);
    ClearBytes clear(box.size() - crypto_secretbox_MACBYTES);
    // The tag check fails alike for a changed record and for a wrong key, so one message serves
    // both.
    if (crypto_secretbox_open_easy(clear.Data(), box.data(), box.size(), sealed.data() + 1, key.Data()) != 0)
        return "the sealed password does not open with the key in " + SecretKeyPath();
    if (clear.Size() % 2 != 0)
        return "the sealed password is damaged";
    password.resize(clear.Size() / 2);
    for (std::size_t i = 0; i < password.size(); ++i)
        password[i] = static_cast<char16_t>(clear.Data()[2 * i] | clear.Data()[2 * i + 1] << 8);
    return {};
}

std::string SealPasswordText(std::string_view password, std::string& text) {
    text.clear();
    std::u16string wide = AnsiToWide(password);
    std::vector<uint8_t> sealed;
    std::string problem = SealPassword(wide, sealed);
    // Wiped before the result is looked at, so that the failure path clears the UTF-16 copy too.
    sodium_memzero(wide.data(), wide.size() * sizeof(char16_t));
    if (!problem.empty())
        return problem;
    static constexpr char kDigits[] = "0123456789abcdef";
    text.reserve(sealed.size() * 2);
    for (uint8_t byte : sealed) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return {};
}

std::string OpenPasswordText(std::string_view text, std::string& password) {
    password.clear();
    std::vector<uint8_t> sealed(text.size() / 2);
    const auto digit = [](char c) {
        // Setting bit 0x20 folds A-F onto a-f: 'B' (0x42) becomes 0x62 and gives 11.
        return c >= '0' && c <= '9'                     ? c - '0'
               : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                        : -1;
    };
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return "the sealed password is damaged";
        sealed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // The halved size drops an odd last digit: 83 digits would decode to 41 whole bytes, so they
    // are refused here.
    if (text.size() % 2 != 0)
        return "the sealed password is damaged";
    std::u16string wide;
    if (std::string problem = OpenPassword(sealed, wide); !problem.empty())
        return problem;
    password = WideToAnsi(wide);
    sodium_memzero(wide.data(), wide.size() * sizeof(char16_t));
    return {};
}

bool IsSealedPasswordText(std::string_view text) {
    constexpr std::size_t kMinBytes = kHeaderBytes + crypto_secretbox_MACBYTES;
    // "01" is kPasswordSealForm in hexadecimal and must change with it. No key is read, so a match
    // does not mean that the record opens.
    return text.size() >= 2 * kMinBytes && text.size() % 2 == 0 && text.starts_with("01") &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void WipePassword(std::string& password) {
    // The wipe must come before clear(), which sets the size to 0 and would leave nothing to
    // overwrite.
    sodium_memzero(password.data(), password.size());
    password.clear();
}

} // namespace vlm::accounts
