// The authentication codecs: base64 answers on one line, HMAC-MD5 against the published vectors, the
// CRAM-MD5 answer of RFC 2195.
#include "senders/HmacMd5.h"
#include "senders/SmtpBase64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace smtp_codec_test {

std::string Hex(const KVBMd5Digest& digest) {
    std::string hex;
    for (const uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

TEST(SmtpBase64Test, EncodesOneUnbrokenLine) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", "\r\n"},
        {"f", "Zg==\r\n"},
        {"fo", "Zm8=\r\n"},
        {"foo", "Zm9v\r\n"},
        {std::string("\0ann@example.org\0secret", 23), "AGFubkBleGFtcGxlLm9yZwBzZWNyZXQ=\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVBBase64EncodeToText(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(KVBBase64DecodeToText(c.text), c.bytes) << c.text;
    }
    // A CRAM-MD5 answer for an e-mail address runs past 76 characters; a break would end it early.
    const std::string answer = "notifications@orders.example.com " + std::string(32, 'a');
    const std::string encoded = KVBBase64EncodeToText(answer);
    EXPECT_GT(encoded.size(), 78u);
    EXPECT_EQ(encoded.find('\n'), encoded.size() - 1);
    EXPECT_EQ(KVBBase64DecodeToText(encoded), answer);
}

TEST(SmtpBase64Test, DecodesAroundBlanksAndStopsAtJunk) {
    EXPECT_EQ(KVBBase64DecodeToText(" Zm9v\r\nYmFy \t"), "foobar");
    EXPECT_EQ(KVBBase64DecodeToText("Zm9v!YmFy"), "foo");
    EXPECT_EQ(KVBBase64DecodeToText("Zm9vY"), "foo"); // a lone last character holds no byte
    EXPECT_EQ(KVBBase64DecodeToText(""), "");
}

TEST(HmacMd5Test, PublishedVectors) {
    const struct {
        std::string text;
        std::string key;
        const char* digest;
    } cases[] = {
        // RFC 2104 / RFC 2202.
        {"Hi There", std::string(16, '\x0b'), "9294727a3638bb1c13f48ef8158bfc9d"},
        {"what do ya want for nothing?", "Jefe", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(50, '\xdd'), std::string(16, '\xaa'), "56be34521d144c88dbb8c733f0e8b3f6"},
        // A key longer than the block is hashed first.
        {"Test Using Larger Than Block-Size Key - Hash Key First", std::string(80, '\xaa'),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        // RFC 2195's example.
        {"<1896.697170952@postoffice.reston.mci.net>", "tanstaaftanstaaf",
         "b913a602c7eda7a495b4e6e7334d3890"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(HmacMd5(c.text, c.key)), c.digest) << c.text;
}

TEST(HmacMd5Test, CramMd5AnswerOfRfc2195) {
    const std::string challenge =
        KVBBase64DecodeToText("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+");
    EXPECT_EQ(challenge, "<1896.697170952@postoffice.reston.mci.net>");
    const std::string answer = "tim " + Hex(HmacMd5(challenge, "tanstaaftanstaaf"));
    EXPECT_EQ(KVBBase64EncodeToText(answer), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n");
}

} // namespace smtp_codec_test
