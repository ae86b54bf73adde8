/*
 * Checks four text helpers on plain strings, without a provider or session: one writes header
 * fields, one closes an open last line, one joins recipients into an address list and one makes
 * text fit for a file name.
 */
#include "connectors/stores/MAPIText.h"

#include <gtest/gtest.h>

namespace {

// A named value is squeezed onto one line. Without a name the value is a whole header block: bare
// LFs become CR LF, a missing last line end is added, then an empty line.
TEST(MAPITextTest, HeaderFieldsAreOneLineWithANameAndEndWithAnEmptyLineWithout) {
    const struct {
        const char* name;
        const char* value;
        const char* expected;
    } cases[] = {
        {"Subject", "Hello", "Subject: Hello\r\n"},
        {"Subject", "two\r\nlines", "Subject: twolines\r\n"},
        {"Subject", "bare\rCR", "Subject: bareCR\r\n"}, // a lone CR never reaches the header
        {"To", "", "To: \r\n"},
        {"", "A: 1\r\nB: 2", "A: 1\r\nB: 2\r\n\r\n"},
        {"", "A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n\r\n"},
        {"", "A: 1\n\n", "A: 1\r\n\r\n\r\n"},
        {"", "", "\r\n"},
    };
    for (const auto& c : cases) {
        std::string buffer;
        KVBMAPIWriteHeaderField(buffer, c.name, c.value);
        EXPECT_EQ(buffer, c.expected) << c.name << "|" << c.value;
    }
}

// Two characters stay as they are, and so does "ab\rc", where the CR is last but one.
TEST(MAPITextTest, EnsureLineEndAddsCrLfOnlyToAnOpenLastLine) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"abc", "abc\r\n"}, {"ab", "ab"}, {"abc\n", "abc\n"}, {"ab\rc", "ab\rc"}, {"abc\r\n", "abc\r\n"},
    };
    for (const auto& c : cases) {
        std::string buffer = c.before;
        KVBMAPIEnsureLineEnd(buffer);
        EXPECT_EQ(buffer, c.after) << c.before;
    }
}

// Whether an address is there is judged before its prefix goes: "Bob" with no address gives Bob,
// but "SMTP" with "SMTP:" gives "SMTP" <>. A recipient without name and address still adds its
// semicolon.
TEST(MAPITextTest, AddressesJoinWithSemicolonsQuotedAndWithoutSmtpPrefix) {
    const struct {
        std::vector<std::pair<const char*, const char*>> recipients;
        const char* expected;
    } cases[] = {
        {{{"Bob", "bob@example.org"}}, "\"Bob\" <bob@example.org>"},
        {{{"BOB@example.org", "bob@example.org"}}, "bob@example.org"},
        {{{"Bob", ""}}, "Bob"},
        {{{"", "bob@example.org"}}, "bob@example.org"},
        {{{"Bob", "bob@example.org"}, {"", ""}}, "\"Bob\" <bob@example.org>;"},
        {{{"Ann", "SMTP:ann@example.org"}, {"", "SMTP:bob@example.org"}},
         "\"Ann\" <ann@example.org>;bob@example.org"},
        {{{"Say \"hi\" \\ Co", "x@example.org"}}, "\"Say \\\"hi\\\" \\\\ Co\" <x@example.org>"},
        // Removing one prefix joins the bytes around it into another, which goes too.
        {{{"", "SMSMTP:TP:eve@example.org"}, {"SMTP", "SMTP:"}}, "eve@example.org;\"SMTP\" <>"},
    };
    for (const auto& c : cases) {
        std::string list;
        for (const auto& [name, address] : c.recipients)
            KVBMAPIAppendAddress(name, address, list);
        EXPECT_EQ(list, c.expected);
    }
}

// Runs of spaces are halved, rounding up, not reduced to one: 2, 3 and 4 spaces become 1, 2 and 2.
// CR, LF and tab vanish, while the bell character becomes an underscore.
TEST(MAPITextTest, FileNamesLoseWhatFileSystemsRefuse) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  report.pdf\t", "report.pdf"},
        {"Re: a/b\\c", "Re_ a_b_c"},
        {"<>:\"/\\|,?", "_________"},
        {"line\r\nbreak\there", "linebreakhere"},
        {"bell\x07", "bell_"},
        {"a  b   c    d", "a b  c  d"},
        {" \t ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBMAPISanitizeFileName(c.text), c.expected) << c.text;
}

} // namespace
