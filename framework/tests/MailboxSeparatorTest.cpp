/*
 * Checks KVBIsMailboxSeparator, which decides whether a line separates two messages in a mailbox,
 * against a regular expression that states the same rule. A table fixes the expected answers for
 * chosen lines and puts the expression through them too, so the expression can then serve as the
 * judge for 20000 generated lines. The flag passed along says whether a sender word must be
 * present.
 */
#include "framework/text/MailboxSeparator.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The separator line rule as a regular expression, which the word-by-word reading must answer alike.
bool MatchesLineRule(const std::string& line, bool senderWordRequired) {
    // The two expressions differ only in the sender, which may be empty here. "From  Mon Jan 5
    // 10:20:30 2004" fits with an empty sender between its two blanks. When a word is required,
    // Mon becomes the sender, Jan the weekday, and 5 fails as the month. Both are static, so they
    // are compiled once and not for each of the many lines.
    static const boost::regex optional(
        R"(From \s*[^\s]*\s+\w\w\w\s+\w\w\w\s+\d?\d\s+\d?\d:\d\d(:\d\d)?(\s+[^\s]+)?\s+\d\d\d\d\s*$)");
    static const boost::regex required(
        R"(From \s*[^\s]+\s+\w\w\w\s+\w\w\w\s+\d?\d\s+\d?\d:\d\d(:\d\d)?(\s+[^\s]+)?\s+\d\d\d\d\s*$)");
    return boost::regex_match(line, senderWordRequired ? required : optional);
}

TEST(MailboxSeparator, ReadsTheWordsOfTheLine) {
    struct Case {
        const char* line;
        // The expected answers without and with a required sender word.
        bool unix;
        bool eudora;
    } cases[] = {
        {"From a@b Mon Jan  5 10:20:30 2004", true, true},
        {"From \ta@b\tMon\tJan\t5\t1:20\t2004\t\r", true, true},
        {"From a@b Mon Jan 5 10:20:30 +0100 2004", true, true},
        {"From  Mon Jan 5 10:20:30 +0100 2004", true, false},
        {"From  Mon Jan 5 10:20:30 2004", true, false},
        {"From   a@b Mon Jan 5 10:20:30 2004", true, true},
        {"From a@b Mon Jan 5 10:20:30 +0100 CET 2004", false, false},
        {"From a@b Mon Jan 5 10:2:30 2004", false, false},
        {"From a@b Mon Jan 5 10:20:3 2004", false, false},
        {"From a@b Mon Jan 5 100:20 2004", false, false},
        {"From a@b Mon Jan 5 10:20:30:40 2004", false, false},
        {"From a@b Mon Jan 105 10:20 2004", false, false},
        {"From a@b Mo_ J4n 5 10:20 2004", true, true},
        {"From a@b Mon Jan. 5 10:20 2004", false, false},
        {"From a@b Mon Jan 5 10:20 20045", false, false},
        {"From a@b Mon Jan 5 10:20 2004 x", false, false},
        {"From a@b Mon Jan 5 10:20", false, false},
        {"From ", false, false},
        {"From", false, false},
        {"From a@b M\xe9n Jan 5 10:20 2004", false, false},
        {"From a\xa0 Mon Jan 5 10:20 2004", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KVBIsMailboxSeparator(c.line, false), c.unix) << c.line;
        EXPECT_EQ(KVBIsMailboxSeparator(c.line, true), c.eudora) << c.line;
        EXPECT_EQ(MatchesLineRule(c.line, false), c.unix) << c.line;
        EXPECT_EQ(MatchesLineRule(c.line, true), c.eudora) << c.line;
    }
}

// Lines made of separator-like words, near misses and odd bytes, joined by runs of blanks: the reading
// answers every one as the regular expression does, separators and text lines alike.
TEST(MailboxSeparator, AnswersAsTheLineRuleOnMadeUpLines) {
    const std::vector<std::string> words = {
        "a@b",  "Mon",     "Jan",       "5",     "05",   "105", "1:20",    "10:20", "10:20:30",
        "10:2", "10:20:3", "1:20:30:4", "+0100", "2004", "204", "20045",   "Mo",    "Mon_",
        "J_n",  "x",       "\xe9t\xe9", "\x01",  ":",    "::",  "0:00:00",
    };
    const std::vector<std::string> blanks = {" ", "  ", "\t", "\r", "\v", "\f", " \t", "\n"};
    // A fixed seed makes the same lines on each run, so a failure can be repeated.
    std::mt19937 random(2045);
    auto pick = [&random](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    // A separator is rare among lines of random words; half the lines are separators bent in one place.
    const std::vector<std::string> separator = {"a@b", "Mon", "Jan", "5", "10:20:30", "+0100", "2004"};
    int separators = 0, texts = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::string> lineWords = separator;
        // Even rounds build a line of 0 to 9 random words. Odd rounds replace, remove or insert
        // one word in a good separator, or leave it as it is.
        if (i % 2 == 0) {
            lineWords.clear();
            for (int n = std::uniform_int_distribution<int>(0, 9)(random); n > 0; --n)
                lineWords.push_back(pick(words));
        } else {
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, lineWords.size() - 1)(random);
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0:
                lineWords[at] = pick(words);
                break;
            case 1:
                lineWords.erase(lineWords.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 2:
                lineWords.insert(lineWords.begin() + static_cast<std::ptrdiff_t>(at), pick(words));
                break;
            default:
                break;
            }
        }
        std::string line = "From";
        // The rule wants a plain space after From, so in every third round a tab or line break may
        // stand there and spoil the line.
        line += i % 3 == 0 ? pick(blanks) : " ";
        // "From " is 5 characters long, so the first word follows it directly; later words get a
        // random run of blanks before them.
        for (const std::string& word : lineWords)
            line += (line.size() > 5 ? pick(blanks) : "") + word;
        if (i % 5 == 0)
            line += pick(blanks);
        for (bool required : {false, true}) {
            const bool expected = MatchesLineRule(line, required);
            ASSERT_EQ(KVBIsMailboxSeparator(line, required), expected) << '"' << line << '"' << required;
            (expected ? separators : texts)++;
        }
    }
    // Agreement means little if one answer hardly occurs: a function that always said no would
    // pass on text lines alone. Of the 40000 comparisons, more than 2000 must fall on each side.
    EXPECT_GT(separators, 2000);
    EXPECT_GT(texts, 2000);
}

} // namespace
