#include "vortane/TransferEncoding.h"

#include "vortane/Base64.h"
#include "vortane/QuotedPrintable.h"
#include "vortane/UUDecode.h"
#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace {
using vlm::TransferEncoding;
using vlm::test::Escaped;
using vlm::test::GuardedBuffer;

TEST(TransferEncoding, NamesTheFourNumbersOnly) {
    EXPECT_STREQ(KVBTransferEncodingName(0), "8bit");
    EXPECT_STREQ(KVBTransferEncodingName(1), "quoted-printable");
    EXPECT_STREQ(KVBTransferEncodingName(2), "base64");
    EXPECT_STREQ(KVBTransferEncodingName(3), "x-uuencode");
    for (int32_t number : {-1, 4, INT32_MIN, INT32_MAX})
        EXPECT_EQ(KVBTransferEncodingName(number), nullptr) << number;
}

TEST(TransferEncoding, UndoesOnlyTheThreeEncodingsItReads) {
    struct Case {
        const char* value;
        std::optional<TransferEncoding> encoding;
    } cases[] = {
        {"base64", TransferEncoding::Base64},
        {"BASE64", TransferEncoding::Base64},
        {" Base64\r\n", TransferEncoding::Base64},
        {"Quoted-Printable", TransferEncoding::QuotedPrintable},
        {"X-UUEncode", TransferEncoding::UUEncode},
        {"8bit", std::nullopt},
        {"7bit", std::nullopt},
        {"binary", std::nullopt},
        {"", std::nullopt},
        {"base6", std::nullopt},
        {"base64x", std::nullopt},
        {"x-uue", std::nullopt},
        {"quoted printable", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::TransferEncodingToUndo(c.value), c.encoding) << c.value;
}

TEST(TransferEncoding, DecodesABodyOrLeavesItAsReceived) {
    struct Case {
        TransferEncoding encoding;
        const char* body;
        std::optional<std::string> decoded;
    } cases[] = {
        {TransferEncoding::Base64, "YWJj\r\nZGVm\r\n", "abcdef"},
        {TransferEncoding::Base64, "YW.Jj", "abc"},
        {TransferEncoding::QuotedPrintable, "caf=E9=\r\n!\n", "caf\xE9!\r\n"},
        {TransferEncoding::QuotedPrintable, "100=%", std::nullopt},
        {TransferEncoding::UUEncode, "#86)C\r\n`\r\n", "abc"},
        {TransferEncoding::UUEncode, "begin 644 f\n#86)C\n`\nend\n", "abc"},
        {TransferEncoding::EightBit, "YWJj", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::DecodeTransferEncoding(c.encoding, c.body), c.decoded) << c.body;
}

TEST(TransferEncoding, EncodesForSendingAsQuotedPrintableOrBase64Only) {
    EXPECT_EQ(vlm::EncodeTransferEncoding(1, "caf\xE9\r\n"), "caf=E9\r\n");
    EXPECT_EQ(vlm::EncodeTransferEncoding(2, "abc"), "YWJj\r\n");
    for (int32_t number : {0, 3, -1, 4})
        EXPECT_EQ(vlm::EncodeTransferEncoding(number, "abc"), std::nullopt) << number;
}

} // namespace

// A body is a window of the message's bytes, and what follows it is the next part. Decoding a window
// in place must give what decoding a copy of it alone gives, at every length: no decoder reads on.
TEST(TransferEncoding, DecodersReadNothingBehindTheirWindow) {
    using Codec = int (*)(std::string_view, std::span<char>, std::size_t&);
    auto quarters = [](std::string_view text) { return 3 * ((text.size() + 3) / 4); };
    struct Case {
        const char* name;
        Codec codec;
        std::size_t (*capacity)(std::string_view);
    } codecs[] = {
        {"base64", KVBBase64Decode, quarters},
        {"quoted-printable", KVBQuotedPrintableDecode, vlm::QuotedPrintableDecodeCapacity},
        {"uuencode", KVBUUDecode, quarters},
    };
    const std::string messages[] = {
        "YWJjYWJjYWJj\r\nYWJjYWJj\r\nYQ==\r\n--b--",
        "a=3Db=\r\nc=4\r\nabcdefghij\nklm=E9  \n\n=C3=A9t=\n=\r\n",
        "#86)C86)C\n#86)C\n`\nend\n",
    };
    for (const Case& c : codecs) {
        for (const std::string& message : messages) {
            for (std::size_t length = 0; length <= message.size(); ++length) {
                const std::string_view window(message.data(), length);
                const std::string alone(window);
                SCOPED_TRACE(std::string(c.name) + " over " + Escaped(alone));
                EXPECT_EQ(c.capacity(window), c.capacity(alone));
                GuardedBuffer inPlace(c.capacity(alone)), copied(c.capacity(alone));
                std::size_t inPlaceCount = 0, copiedCount = 0;
                EXPECT_EQ(c.codec(window, inPlace.Destination(), inPlaceCount),
                          c.codec(alone, copied.Destination(), copiedCount));
                EXPECT_EQ(inPlace.Text(inPlaceCount), copied.Text(copiedCount));
                EXPECT_TRUE(inPlace.GuardIntact());
            }
        }
    }
}
