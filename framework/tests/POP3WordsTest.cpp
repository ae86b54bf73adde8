#include "framework/text/POP3Words.h"

#include <gtest/gtest.h>

namespace pop3_words_test {

// The session reads a command over its word's length; the login wants the word to end there.
TEST(POP3WordsTest, ReadsCommandWordsInAnyCase) {
    struct Case {
        std::string_view line;
        KVBPOP3Word word;
        bool loginCommand;
    } cases[] = {
        {"USER ann", KVBPOP3Word::User, true},    {"user ann", KVBPOP3Word::User, true},
        {"USERx ann", KVBPOP3Word::User, false},  {"PASS", KVBPOP3Word::Pass, true},
        {"pAsS s3cret", KVBPOP3Word::Pass, true}, {"noopx", KVBPOP3Word::Noop, false},
        {"TOP 1 0", KVBPOP3Word::Top, true},      {"QUIT\t", KVBPOP3Word::Quit, false},
        {" QUIT", KVBPOP3Word::None, false},      {"QUI", KVBPOP3Word::None, false},
        {"AUTH PLAIN", KVBPOP3Word::None, false}, {"", KVBPOP3Word::None, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KVBPOP3WordOf(c.line), c.word) << c.line;
        EXPECT_EQ(KVBIsPOP3Command(c.line, c.word), c.loginCommand) << c.line;
    }
}

TEST(POP3WordsTest, MasksEverySecretLine) {
    struct Case {
        std::string_view line, logged;
    } cases[] = {
        {"PASS s3cret", "PASS *****"},  {"  pass s3cret", "PASS *****"},
        {"\tPASSs3cret", "PASS *****"}, {"AUTH PLAIN abc", "AUTH *****"},
        {"auth", "AUTH *****"},         {"USER ann", "USER ann"},
        {"PAS s3cret", "PAS s3cret"},   {"  ", "  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBPOP3LoggedLine(c.line), c.logged) << c.line;
}

} // namespace pop3_words_test
