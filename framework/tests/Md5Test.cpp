#include "framework/text/Md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
std::string Hex(const BYTE digest[16]) {
    std::string text;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        text += two;
    }
    return text;
}

// The digest of input fed to MD5Update in pieces of the given sizes, cycled until it is used up.
std::string DigestInPieces(const std::string& input, const std::vector<std::size_t>& pieces) {
    KVBMD5Context context;
    MD5Init(&context);
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        std::size_t size = std::min(pieces[k % pieces.size()], input.size() - at);
        MD5Update(&context, reinterpret_cast<const BYTE*>(input.data()) + at, UINT(size));
        at += size;
    }
    BYTE digest[16];
    MD5Final(digest, &context);
    return Hex(digest);
}

std::string Digest(const std::string& input) {
    return DigestInPieces(input, {input.size() + 1});
}

struct DigestCase {
    std::string input;
    const char* digest;
};

// The test suite of RFC 1321, then inputs whose padding ends just before, at and beyond a block.
const DigestCase kDigests[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
};

TEST(Md5Test, DigestsOfKnownInputs) {
    for (const DigestCase& c : kDigests)
        EXPECT_EQ(Digest(c.input), c.digest) << "input of " << c.input.size() << " bytes";
}

TEST(Md5Test, DigestDoesNotDependOnHowTheInputIsSplit) {
    std::string input;
    for (int i = 0; i < 1024; ++i)
        input += char(i & 0xFF);
    const char* expected = "b2ea9f7fcea831a4a63b213f41a8855b";
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {3, 61}, {63}, {64}, {65}, {0, 7, 0, 128}, {55, 1, 8}, {1000},
    };
    for (const auto& pieces : splits)
        EXPECT_EQ(DigestInPieces(input, pieces), expected) << "first piece " << pieces.front();
    for (const DigestCase& c : kDigests)
        EXPECT_EQ(DigestInPieces(c.input, {1}), c.digest) << "input of " << c.input.size() << " bytes";
}

TEST(Md5Test, FinalZeroesTheContextAndAFreshStartDigestsAgain) {
    KVBMD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const BYTE*>("abc"), 3);
    BYTE digest[16];
    MD5Final(digest, &context);
    const BYTE* raw = reinterpret_cast<const BYTE*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i)
        ASSERT_EQ(raw[i], 0) << "byte " << i;

    MD5Init(&context);
    MD5Update(&context, nullptr, 0);
    MD5Update(&context, reinterpret_cast<const BYTE*>("abc"), 3);
    MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}
} // namespace
