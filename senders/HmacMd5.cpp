/*
 * Computes a keyed MD5 digest in two passes: the first hashes the masked key block and the text,
 * the second hashes a differently masked block and the first digest.
 */
#include "senders/HmacMd5.h"

#include "framework/text/Md5.h"

#include <cstring>

namespace hmac_md5 {
constexpr std::size_t kBlockBytes = 64;

// Hashes both pieces as if they were joined, without building a joined copy.
KVBMd5Digest Md5Of(std::string_view first, std::string_view second) {
    KVBMD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const BYTE*>(first.data()), static_cast<UINT>(first.size()));
    MD5Update(&context, reinterpret_cast<const BYTE*>(second.data()), static_cast<UINT>(second.size()));
    KVBMd5Digest digest;
    MD5Final(digest.data(), &context);
    return digest;
}

std::string_view View(const KVBMd5Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}
} // namespace hmac_md5

KVBMd5Digest HmacMd5(std::string_view text, std::string_view key) {
    using hmac_md5::kBlockBytes;
    KVBMd5Digest keyDigest;
    if (key.size() > kBlockBytes) {
        keyDigest = hmac_md5::Md5Of(key, {});
        // key now points into keyDigest, which is why that is declared outside the block. A
        // 100-byte key becomes 16 bytes.
        key = hmac_md5::View(keyDigest);
    }
    // The zero fill pads a short key to the block; the key is at most 64 bytes here, so both
    // copies fit.
    char inner[kBlockBytes] = {};
    char outer[kBlockBytes] = {};
    std::memcpy(inner, key.data(), key.size());
    std::memcpy(outer, key.data(), key.size());
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        inner[i] ^= 0x36;
        outer[i] ^= 0x5C;
    }
    const KVBMd5Digest innerDigest = hmac_md5::Md5Of({inner, kBlockBytes}, text);
    return hmac_md5::Md5Of({outer, kBlockBytes}, hmac_md5::View(innerDigest));
}
