#include "framework/text/ImapFolderName.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct DecodeCase {
    const char* name;
    const char* decoded;
};

TEST(ImapFolderNameTest, DecodesValidNamesToAnsi) {
    const DecodeCase cases[] = {
        {"&-", "&"},
        {"a&-b", "a&b"},
        {"&-&-", "&&"},
        {"&--", "&-"},
        {"Entw&APw-rfe", "Entw\xC3\xBCrfe"},
        {"~peter/mail/&U,BTFw-/&ZeVnLIqe-",
         "~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"&AOQA9gD8-", "\xC3\xA4\xC3\xB6\xC3\xBC"},
        {"&2D3eAA-", "\xF0\x9F\x98\x80"},
        // An escaped ampersand between two runs keeps them apart.
        {"&AOQ-&-&APw-", "\xC3\xA4&\xC3\xBC"},
        {"&AOQ--", "\xC3\xA4-"},
        {"x &AOQ- y", "x \xC3\xA4 y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CKVBTextBuffer<256> out;
        const char* result = KVBDecodeImapFolderName(c.name, out);
        EXPECT_STREQ(result, c.decoded);
        EXPECT_EQ(result, out.Data());
    }
}

TEST(ImapFolderNameTest, GivesBackTheNameItselfWhenInvalidOrUnchanged) {
    const char* cases[] = {
        "",
        "INBOX",
        "Sent Items",
        "a-b~c/d",
        "~!\"#$%'()*+,./:;<=>?@[\\]^_`{|}",
        // Bytes that never stand for themselves.
        "a\tb",
        "a\x7F"
        "b",
        "caf\xC3\xA9",
        "\x01",
        // Unterminated runs.
        "&",
        "abc&",
        "&AOQ",
        "&U,BTFw",
        // Bytes outside the alphabet inside a run: a slash, padding, other punctuation, 8-bit.
        "&AO/Q-",
        "&AOQ=-",
        "&AO!Q-",
        "&AO Q-",
        "&AOQ\xC3-",
        // Leftover bits that are not zero.
        "&AOR-",
        "&AOQA9h-",
        // A character too many: an odd number of bytes.
        "&AOQA-",
        "&AOQA9gD8Tg-",
        "&A-",
        // Printable ASCII and U+0000 must not be encoded.
        "&AGQ-",
        "&AHg-",
        "&ACY-",
        "&AAA-",
        // One run directly after another.
        "&AOQ-&APw-",
        // Surrogates without a partner.
        "&3IA-",
        "&2D0-",
        "&2D3YPQ-",
        "a&3gA-",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        CKVBTextBuffer<256> out;
        out.Append("kept");
        EXPECT_EQ(KVBDecodeImapFolderName(name, out), name);
        EXPECT_STREQ(out.CStr(), "kept");
    }
}

TEST(ImapFolderNameTest, NullNameGivesNull) {
    CKVBTextBuffer<256> out;
    EXPECT_EQ(KVBDecodeImapFolderName(nullptr, out), nullptr);
}

TEST(ImapFolderNameTest, LongNamesGrowTheBuffer) {
    std::string name;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        name += "&ZeVnLIqe-.";
        expected += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.";
    }
    CKVBTextBuffer<256> out;
    EXPECT_EQ(KVBDecodeImapFolderName(name.c_str(), out), expected);
}

// Every short string over the characters that matter to the decoder: none may crash, and one that
// decodes must decode to text without a terminator inside.
TEST(ImapFolderNameTest, SurvivesEveryShortMixOfSignificantBytes) {
    const char alphabet[] = {'&', '-', 'A', 'O', 'Q', '2', 'D', '3', ',', '+', '/', '=', 'x', '\x80', '\x1F'};
    constexpr std::size_t n = sizeof(alphabet);
    std::string name;
    for (std::size_t length = 1; length <= 5; ++length) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < length; ++i)
            total *= n;
        for (std::size_t code = 0; code < total; ++code) {
            name.clear();
            for (std::size_t i = 0, rest = code; i < length; ++i, rest /= n)
                name += alphabet[rest % n];
            if (const auto decoded = vlm::DecodeImapFolderName(name)) {
                ASSERT_EQ(decoded->find('\0'), std::string::npos) << name;
            }
        }
    }
}

// A typed name goes out encoded and decodes back to itself; bytes that are no UTF-8 are refused.
TEST(ImapFolderNameTest, EncodesTypedNamesAndRefusesBytesThatAreNoUtf8) {
    const DecodeCase cases[] = {
        {"INBOX.Drafts", "INBOX.Drafts"},
        {"Q&A", "Q&-A"},
        {"Entw\xC3\xBCrfe", "Entw&APw-rfe"},
        {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", "&AOQA9gD8-"},
        {"\xF0\x9F\x98\x80", "&2D3eAA-"},
        {"\xC3\xA4&\xC3\xBC", "&AOQ-&-&APw-"},
        {"a\tb", "a&AAk-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vlm::EncodeImapFolderName(c.name), std::optional<std::string>(c.decoded));
        EXPECT_EQ(vlm::DecodeImapFolderName(c.decoded), std::optional<std::string>(c.name));
    }
    for (const char* bad : {"caf\xE9", "\xC3", "a\xFF\xFE", "\xED\xA0\x80"})
        EXPECT_EQ(vlm::EncodeImapFolderName(bad), std::nullopt) << bad;
}
} // namespace
