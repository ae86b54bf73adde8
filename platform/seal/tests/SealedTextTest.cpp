/*
 * Exercises the hexadecimal password records through the public functions: the round trip, the
 * refusals with their error lines, and the form check that tells a record from plain text. Each
 * test sets up a TempHome and seals a password before anything else, which also provides the key
 * that later openings need. Success is the empty string, so results are compared with "".
 */
#include "platform/seal/PasswordSeal.h"
#include "platform/seal/SecretKey.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

namespace {

using vlm::accounts::OpenPasswordText;
using vlm::accounts::SealPasswordText;

TEST(SealedTextTest, OpensWhatItSealedWhateverTheBytesAndNeverShowsThem) {
    vlm::testing::TempHome home;
    // Non-ASCII text, and a byte that is not UTF-8 (it survives the ANSI code page's round trip).
    for (const std::string password : {"", "correct horse battery", "p\xc3\xa4ss\xff word"}) {
        std::string text;
        ASSERT_EQ(SealPasswordText(password, text), "");
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        // An empty password is found at position 0 of any text, so this check would fail for it.
        if (!password.empty()) {
            EXPECT_EQ(text.find(password), std::string::npos);
        }
        std::string again;
        ASSERT_EQ(SealPasswordText(password, again), "");
        EXPECT_NE(again, text) << "each sealing takes a fresh nonce";

        // The preset value proves that opening replaces the old content; with an empty string, the
        // empty password would pass even if nothing were written.
        std::string opened = "left over";
        EXPECT_EQ(OpenPasswordText(text, opened), "");
        EXPECT_EQ(opened, password);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(OpenPasswordText(text, opened), "") << "hex digits in either case";
        EXPECT_EQ(opened, password);
    }
}

TEST(SealedTextTest, TextThatIsNotASealedRecordOpensToNothingWithAReason) {
    vlm::testing::TempHome home;
    std::string sealed;
    ASSERT_EQ(SealPasswordText("pa55word", sealed), "");
    std::string changed = sealed;
    // Digit 40 belongs to byte 20, inside the nonce (bytes 1 to 24). Form and length stay valid,
    // so the refusal has to come from the tag check.
    changed[40] = changed[40] == '0' ? '1' : '0';
    // The plain text fails at 'p', which is no hexadecimal digit, and the second case at its odd
    // count. The 20 digits of the third make 10 bytes, short of the 41 a record needs.
    const struct {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"kept in the clear", "pa55word", "the sealed password is damaged"},
        {"odd length", sealed.substr(1), "the sealed password is damaged"},
        {"cut short", sealed.substr(0, 20), "the sealed password is damaged"},
        {"changed", changed, "the sealed password does not open with the key in "},
        {"another form", "02" + sealed.substr(2), "the sealed password is damaged"},
    };
    for (const auto& c : cases) {
        std::string opened = "left over";
        // rfind with position 0 tests only the start of the line, since the message for the
        // changed record goes on with the key's path.
        EXPECT_EQ(OpenPasswordText(c.text, opened).rfind(c.problem, 0), 0u) << c.what;
        EXPECT_EQ(opened, "") << c.what;
    }
    // This comes after the cases because the changed record needs the key to reach the tag check.
    std::filesystem::remove(vlm::accounts::SecretKeyPath());
    std::string opened;
    EXPECT_NE(OpenPasswordText(sealed, opened), "") << "a lost key opens nothing";
    EXPECT_FALSE(std::filesystem::exists(vlm::accounts::SecretKeyPath())) << "opening never makes a key";
}

// What a text setting stored in the clear is told apart by.
TEST(SealedTextTest, OnlyTheFormOfASealedRecordCountsAsSealed) {
    vlm::testing::TempHome home;
    std::string sealed;
    // An empty password gives the shortest record, 82 digits: two fewer fall below the minimum,
    // while an added "00" keeps the form although the tag would no longer match.
    ASSERT_EQ(SealPasswordText("", sealed), "");
    // OpenPasswordText reads upper-case digits, but SealPasswordText does not write them, so the
    // form check refuses them.
    std::string upper = sealed;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string text;
        bool isSealed;
    } cases[] = {
        {sealed, true},
        {sealed + "00", true},
        {sealed.substr(0, sealed.size() - 2), false}, // shorter than the nonce and the tag
        {sealed + "0", false},
        {"02" + sealed.substr(2), false},
        {upper, false},
        {"plain password", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::accounts::IsSealedPasswordText(c.text), c.isSealed) << c.text;
}

} // namespace
