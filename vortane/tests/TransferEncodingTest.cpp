#include "vortane/TransferEncoding.h"

#include <gtest/gtest.h>

namespace {
using vlm::TransferEncoding;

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
