// The user's key for sealed secrets: 32 random bytes in VelmoraHome()/secret.key, mode 0600.
//
// The key is made on first need and never replaced: a key file that is there but damaged (not a
// regular file, or not exactly 32 bytes) is an error, since every secret sealed under it would be lost.
// So is a key that users other than its owner may read or change (any group or other permission
// bit): the secrets sealed under it are not secret. A missing key is not made anew once this
// process was asked to open a secret sealed under it (KeyNeed::Existing found no key): a new key
// would seal new secrets beside old ones that only the lost key opens, and a restored key would then
// fail the new ones. Once the key file is found again, that ends.
// Two processes that both find no key end up with one: each writes its own into a new file beside it
// and links it to the key's name, which only the first link gets; the other reads the winner's key.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vlm::accounts {

inline constexpr std::size_t kSecretKeyBytes = 32;

// Key bytes, wiped when they go.
class SecretKey {
public:
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();

    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }

private:
    std::array<uint8_t, kSecretKeyBytes> bytes_{};
};

enum class KeyNeed { Existing, CreateMissing };

std::string SecretKeyPath();

// Reads the key; with KeyNeed::CreateMissing a missing key (and its folder, mode 0700) is made first.
// Answers "" or an error line that names the file and says what is wrong.
std::string ReadSecretKey(KeyNeed need, SecretKey& key);

} // namespace vlm::accounts
