// CKVBDictionary: the dictionary's line format, the seven actions, expression lines, the static word
// set, the dictionary file and the words of the "Flags" trace line.
#include "filters/Dictionary.h"

#include "filters/tests/FilterTestSupport.h"
#include "framework/search/RegexpFlags.h"
#include "framework/tests/SearchTestSupport.h"
#include "framework/tests/WordsInFourLanguages.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace dictionary_test {

using namespace std::literals;

namespace {

// The action is a number in the low bits of the flag word, not a bit of its own. It can be ORed
// with the option bits below, but two actions cannot be combined: kEquals | kContains is 3, which
// reads as kBegin.
constexpr LONG kEquals = 1, kContains = 2, kBegin = 3, kEnd = 4, kEmpty = 5, kAllWords = 6, kAnyWord = 7;
constexpr LONG kMatchCase = KVBDictionaryMatchCase, kRegExp = KVBDictionaryRegExp;
// These two say where the words come from. kStatic looks the text up in a set built beforehand and
// passes over the dictionary argument, the action and kRegExp; kFile makes Load read the typed
// text as a file name.
constexpr LONG kStatic = KVBDictionaryStaticWords, kFile = KVBDictionaryFile;

// A new object for each call keeps the cases apart: no word set or compiled expression from an
// earlier case can answer for this one. The null arguments mean no stored flag word and no trace.
bool Matches(std::string_view text, LONG flags, std::string_view dictionary) {
    CKVBDictionary dictionaryObject;
    return dictionaryObject.Match(text, flags, dictionary, nullptr, nullptr).matched;
}

TEST(DictionaryTest, ActionsLineFormatAndCase) {
    // 4095 bytes of x and 905 of y make a 5000-byte line. The cut falls exactly where the letters
    // change, so the entry is the x part alone; a limit one byte higher would let a y in and the
    // comparison with 4095 x would fail.
    const std::string longLine = std::string(4095, 'x') + std::string(905, 'y');
    // Some rows hinge on exact text. The Kelvin sign takes three bytes in UTF-8 but folds to the
    // one-byte "k", so a prefix cannot be judged by the byte lengths of the unfolded strings.
    // "москва" is no substring of "из москвы", as the endings differ, while "москв" is.
    const struct Case {
        const char* what;
        // The value goes to Match unmasked, which lets the table try numbers that name no action.
        // 0, 8 and 15 give no match even where the text equals a line or both are empty.
        LONG flags;
        // A std::string, not a C string, because one entry holds a null byte: "a\0b" must stay
        // three bytes long and so differ from the text "a".
        std::string dictionary;
        std::string text;
        bool matched;
    } cases[] = {
        // Line format
        {"CR dropped anywhere", kEquals, "ab\rc\r\n", "abc", true},
        {"CR LF like LF", kEquals, "one\r\ntwo\r\n", "two", true},
        {"last line without LF", kEquals, "one\ntwo", "two", true},
        {"final LF adds no empty line", kEquals, "one\n", "", false},
        {"an empty line is an entry", kEquals, "one\n\ntwo", "", true},
        {"blanks are part of the entry", kEquals, " one ", "one", false},
        {"a 5000-byte line by its first 4095 bytes", kEquals, longLine + "\nnext", std::string(4095, 'x'),
         true},
        {"the cut bytes of a long line are skipped", kEquals, longLine + "\nnext", "next", true},
        {"the long line is not itself", kEquals, longLine, longLine, false},
        {"a null byte in a file line counts", kEquals, "a\0b\n"s, "a", false},
        {"empty dictionary", kContains, "", "anything", false},
        // The actions
        {"equals", kEquals, "spam\nham", "ham", true},
        {"equals needs the whole text", kEquals, "ham", "hamlet", false},
        {"contains", kContains, "xyz\namle", "hamlet", true},
        {"contains: empty line in any text", kContains, "xyz\n\n", "hamlet", true},
        {"begin with", kBegin, "ham", "hamlet", true},
        {"begin with: longer line", kBegin, "hamlets", "hamlet", false},
        {"begin with: empty line", kBegin, "\n", "x", true},
        {"end with", kEnd, "let", "hamlet", true},
        {"end with: not at the end", kEnd, "ham", "hamlet", false},
        {"end with: empty line", kEnd, "zz\n\nqq", "abc", true},
        {"empty: empty text", kEmpty, "", "", true},
        {"empty: dictionary not read", kEmpty, "abc", "abc", false},
        {"all words in any order", kAllWords, "world hello", "hello world", true},
        {"all words as substrings", kAllWords, "ell orl", "hello world", true},
        {"all words: TAB and blank runs", kAllWords, " \t ell\t \torl \t", "hello world", true},
        {"all words: one missing", kAllWords, "hello moon", "hello world", false},
        {"all words: next line tried", kAllWords, "hello moon\nworld", "hello world", true},
        {"all words: empty line has none", kAllWords, "\n \t\n", "hello", false},
        {"any word", kAnyWord, "moon orl", "hello world", true},
        {"any word: none", kAnyWord, "moon sun", "hello world", false},
        {"any word: empty line has none", kAnyWord, "\n\t", "", false},
        {"action 0 never matches", 0, "\nabc", "abc", false},
        {"action 8 never matches", 8, "abc", "abc", false},
        {"action 15 never matches", 15, "", "", false},
        // Letter case
        {"equals without case", kEquals, "HaM", "hAm", true},
        {"equals with case", kEquals | kMatchCase, "HaM", "hAm", false},
        {"contains without case", kContains, "AML", "hamlet", true},
        {"contains with case", kContains | kMatchCase, "AML", "hamlet", false},
        {"begin without case", kBegin, "HAM", "hamlet", true},
        {"end with case", kEnd | kMatchCase, "LET", "hamlet", false},
        {"words without case", kAllWords, "HELLO World", "hello WORLD", true},
        {"words with case", kAnyWord | kMatchCase, "HELLO World", "hello WORLD", false},
        {"non-ASCII letters fold without case", kEquals, "\xc3\x84", "\xc3\xa4", true},
        {"non-ASCII letters keep their case with it", kEquals | kMatchCase, "\xc3\x84", "\xc3\xa4", false},
        {"a Latin-1 body", kContains, "CAF\xc9", "caf\xc9 au lait", true},
        {"the Kelvin sign begins a text", kBegin, "k", "\u212A = 1", true},
        {"a sequence cut at the end", kEnd, "\xc3", "caf\xc3", true},
        {"a word's letters without case", kAnyWord, "MOSKVA МОСКВА", "из москвы", false},
        {"a word's letters without case", kAnyWord, "MOSKVA МОСКВ", "из москвы", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.text, c.flags, c.dictionary), c.matched) << c.what;
}

// With kRegExp the lines are tried in order as expressions until one matches. The table varies the
// stored flag word, which decides letter case and whole-text matching, and the policy for a line
// that does not compile.
TEST(DictionaryTest, ExpressionLinesSearchByDefaultAndBadOnesAreTraced) {
    const struct Case {
        const char* what;
        std::string dictionary;
        std::string text;
        LONG regexpFlags; // -1: no stored word
        // For "a(b\nlet$" and the text "hamlet" the policy decides the result: TryNextLine traces
        // the first line and matches on "let$", while EndCheck stops there, with matched false and
        // ended true.
        KVBBadExpression policy;
        bool matched;
        bool ended;
        int errorLines;
    } cases[] = {
        {"searches by default", "^nope$\nam.e", "hamlet", -1, KVBBadExpression::TryNextLine, true, false, 0},
        {"RegMatch demands the whole text", "am.e", "hamlet", KVBRegexpRegMatch,
         KVBBadExpression::TryNextLine, false, false, 0},
        {"letter case from the flag word", "HAM", "hamlet", KVBRegexpIgnoreCase,
         KVBBadExpression::TryNextLine, true, false, 0},
        {"case is kept otherwise", "HAM", "hamlet", 0, KVBBadExpression::TryNextLine, false, false, 0},
        {"the action is not consulted", "ham", "hamlet", -1, KVBBadExpression::TryNextLine, true, false, 0},
        {"empty line searches anywhere", "\n", "x", -1, KVBBadExpression::TryNextLine, true, false, 0},
        {"empty dictionary", "", "x", -1, KVBBadExpression::TryNextLine, false, false, 0},
        {"bad line skipped", "a(b\nlet$", "hamlet", -1, KVBBadExpression::TryNextLine, true, false, 1},
        {"bad line ends the check", "a(b\nlet$", "hamlet", -1, KVBBadExpression::EndCheck, false, true, 1},
        {"every bad line traced", "(\n[\nzzz", "hamlet", -1, KVBBadExpression::TryNextLine, false, false, 2},
    };
    for (const Case& c : cases) {
        // A negative value leaves the array without the word, which is a different start from a
        // stored 0. Either way the array must hold one item after the check, as the last
        // expectation of the loop shows.
        ComPtr<CKVBPropertyArray> properties =
            c.regexpFlags < 0 ? FlagWordArray() : FlagWordArray({{"RegexpFlags", c.regexpFlags}});
        // A new debugger per case starts with no lines, so the first line and the error count
        // below belong to this case alone.
        ComPtr<FilterTestDebugger> debugger;
        vlm::CreateObject(debugger);
        CKVBDictionary dictionary;
        // kEquals is set on purpose next to kRegExp. As an action it would refuse "ham" for the
        // text "hamlet"; the row that expects a match shows that the expression decides instead.
        const KVBDictionaryMatch result =
            dictionary.Match(c.text, kRegExp | kEquals, c.dictionary, AsUnknown(properties),
                             static_cast<IKVBDebugger*>(debugger.Get()), c.policy);
        EXPECT_EQ(result.matched, c.matched) << c.what;
        EXPECT_EQ(result.ended, c.ended) << c.what;
        // This has to be an ASSERT: the next line reads lines[0], which must not be touched when
        // the trace is empty.
        ASSERT_FALSE(debugger->lines.empty()) << c.what;
        // rfind with position 0 can find the text at the very start or not at all, so comparing
        // with 0 is a prefix test. The rest of the line varies with the flag word.
        EXPECT_EQ(debugger->lines[0].text.rfind("Flags: RegExp", 0), 0u) << c.what;
        int errors = 0;
        // The comparison yields a bool that adds 0 or 1. In "(\n[\nzzz" the first two lines do not
        // compile and the third does without matching, which gives two error lines and no match.
        for (const auto& line : debugger->lines)
            errors += line.text.rfind("Error in regular expression", 0) == 0;
        EXPECT_EQ(errors, c.errorLines) << c.what;
        // The returned words leave the action out under kRegExp although kEquals is set, and the
        // case word follows the dictionary's own kMatchCase bit, not the ignore-case bit of the
        // expression flags.
        EXPECT_EQ(result.flagsTrace, "NoCase") << c.what;
        // A missing word is created as 0.
        EXPECT_EQ(ArraySize(properties), 1) << c.what;
    }
}

// A default string_view has a null data pointer as well as length 0. The expression search, the
// line comparison and the empty check must each take it as "" and not read through the pointer;
// the last call passes such a view for the dictionary too.
TEST(DictionaryTest, AnEmptyViewIsAnEmptyText) {
    CKVBDictionary dictionary;
    EXPECT_TRUE(dictionary.Match({}, kRegExp, "^$", nullptr, nullptr).matched);
    EXPECT_TRUE(dictionary.Match({}, kEquals, "\n", nullptr, nullptr).matched);
    EXPECT_TRUE(dictionary.Match({}, kEmpty, {}, nullptr, nullptr).matched);
}

// With no stored word the dictionary searches, so the trace has to name RegSearch even though no
// mode bit was set. The same missing word means RegMatch in the line filters.
TEST(DictionaryTest, RegExpFlagsLineNamesTheDefaultSearch) {
    ComPtr<CKVBPropertyArray> properties = FlagWordArray();
    ComPtr<FilterTestDebugger> debugger;
    vlm::CreateObject(debugger);
    CKVBDictionary dictionary;
    dictionary.Match("x", kRegExp, "x", AsUnknown(properties), static_cast<IKVBDebugger*>(debugger.Get()));
    // One line is the whole trace here: the expression compiles, so there is no error line, and
    // Match itself writes no data, source or status line.
    ASSERT_EQ(debugger->lines.size(), 1u);
    EXPECT_EQ(debugger->lines[0].text, "Flags: RegExp NotDotNewline RegSearch");
    EXPECT_EQ(debugger->lines[0].type, 0);
}

// The set changes in BuildStaticSet and not in Match, so the order of calls matters: a Match with
// kStatic before any build finds nothing, even when the typed text passed along contains the word.
TEST(DictionaryTest, StaticWordSetIsBuiltOnlyByBuildStaticSet) {
    CKVBDictionary dictionary;
    // Five lines, chosen to tell the rules apart: one ends in CR LF, one is empty, one looks like
    // a placeholder, one has a blank inside, and the last repeats the first in another letter
    // case.
    const std::string typed = "Alpha\r\n\n<%Name%>\nbeta gamma\nalpha";
    // Nothing is built before the first call, nor without the bit.
    EXPECT_FALSE(dictionary.Match("alpha", kStatic | kEquals, typed, nullptr, nullptr).matched);
    // Without kStatic in the flags the build stores nothing, so the count stays 0 whatever the
    // text holds.
    dictionary.BuildStaticSet(typed.c_str(), kEquals);
    EXPECT_EQ(dictionary.StaticWordCount(), 0);

    dictionary.BuildStaticSet(typed.c_str(), kStatic | kEquals);
    // "Alpha" and "alpha" fold into one key; the empty line is skipped.
    EXPECT_EQ(dictionary.StaticWordCount(), 3);
    // These lookups run with an empty dictionary argument, so a hit can come from the set alone.
    // The looked-up text is folded in the same way as the stored keys, which is why "ALPHA" finds
    // the key made from "Alpha".
    const struct Case {
        const char* text;
        LONG flags;
        bool matched;
    } cases[] = {
        {"ALPHA", kStatic, true},
        {"<%name%>", kStatic, true}, // kept as typed, no expansion
        {"beta gamma", kStatic, true},
        {"beta", kStatic, false}, // whole-text lookup only
        {"alpha and more", kStatic, false},
        {"", kStatic, false},
        {"alpha", kStatic | kRegExp | kEmpty, true}, // action and RegExp are not consulted
    };
    for (const Case& c : cases)
        EXPECT_EQ(dictionary.Match(c.text, c.flags, "", nullptr, nullptr).matched, c.matched) << c.text;
    // The view is six bytes long and includes the null byte. The lookup goes by length, so it
    // differs from the five-byte key; a lookup through a C string would stop early and find it.
    EXPECT_FALSE(dictionary.Match("alpha\0"sv, kStatic, "", nullptr, nullptr).matched);

    // With MatchCase the lines are kept as typed and the lookup is exact.
    dictionary.BuildStaticSet(typed.c_str(), kStatic | kMatchCase);
    // Four non-empty lines give four keys now, because "Alpha" and "alpha" no longer fold
    // together. The new build replaces the earlier set instead of adding to it; otherwise the
    // folded lookup "ALPHA" could still have found a key.
    EXPECT_EQ(dictionary.StaticWordCount(), 4);
    EXPECT_TRUE(dictionary.Match("Alpha", kStatic | kMatchCase, "", nullptr, nullptr).matched);
    EXPECT_FALSE(dictionary.Match("ALPHA", kStatic | kMatchCase, "", nullptr, nullptr).matched);

    // Until the next build the old set stays, whatever the settings.
    EXPECT_TRUE(dictionary.Match("Alpha", kStatic | kMatchCase, "other", nullptr, nullptr).matched);
    // A build without kStatic also empties an existing set. The flags given to Match afterwards do
    // not bring it back: the lookup below asks for kStatic and finds nothing.
    dictionary.BuildStaticSet(typed.c_str(), kEquals);
    EXPECT_FALSE(dictionary.Match("Alpha", kStatic | kMatchCase, "", nullptr, nullptr).matched);
}

// The same word in upper and lower case goes through three separate paths, which all have to fold
// non-ASCII letters: the static set, the line actions and the expression search.
TEST(DictionaryTest, WordsInFourLanguagesFoldTheirCase) {
    for (const WordInLanguage& word : kWordsInFourLanguages) {
        SCOPED_TRACE(word.language);
        const std::string upper(word.upper);
        CKVBDictionary dictionary;
        // The key is stored from the upper-case form and looked up by the lower-case one, so the
        // match depends on both sides being folded. The second build, with kMatchCase, replaces
        // this set, and the same lookup must then fail.
        dictionary.BuildStaticSet(upper.c_str(), kStatic);
        EXPECT_TRUE(dictionary.Match(word.lower, kStatic, "", nullptr, nullptr).matched);
        dictionary.BuildStaticSet(upper.c_str(), kStatic | kMatchCase);
        EXPECT_FALSE(dictionary.Match(word.lower, kStatic | kMatchCase, "", nullptr, nullptr).matched);

        EXPECT_TRUE(Matches(word.lower, kEquals, word.upper));
        // The sentence holds the word in a letter case other than the lower one: it is found
        // without case and missed with kMatchCase. The leading "x " makes the entry two words,
        // either of which may hit.
        EXPECT_TRUE(Matches(word.sentence, kAnyWord, "x " + std::string(word.lower)));
        EXPECT_FALSE(Matches(word.sentence, kAnyWord | kMatchCase, word.lower));

        auto properties = FlagWordArray({{"RegexpFlags", KVBRegexpIgnoreCase}});
        // \b finds a boundary only next to characters that count as word characters. For words
        // outside ASCII this works when the expression library sees whole letters, not single
        // UTF-8 bytes. In the doubled word the seam lies between two letters, so there is no
        // boundary there.
        const std::string line = "\\b" + std::string(word.lower) + "\\b";
        // The object still has the set from the last build, but these flags lack kStatic, so the
        // expression line is what decides.
        EXPECT_TRUE(dictionary.Match(word.sentence, kRegExp, line, AsUnknown(properties), nullptr).matched);
        // Inside a longer word there is no boundary.
        EXPECT_FALSE(dictionary.Match(upper + upper, kRegExp, line, AsUnknown(properties), nullptr).matched);
    }
}

TEST(DictionaryTest, FlagsTraceWords) {
    // The action's words come first and the case word last. Checking for an empty text compares no
    // letters, so its case word is left out even with kMatchCase. The static set and kRegExp drop
    // the action's words, and numbers without an action, such as 0 and 9, leave the case word
    // alone.
    const struct Case {
        LONG flags;
        const char* trace;
    } cases[] = {
        {kEquals, "Equals string, NoCase"},
        {kContains | kMatchCase, "Contains string, MatchCase"},
        {kBegin, "Begin with string, NoCase"},
        {kEnd, "End with string, NoCase"},
        {kEmpty | kMatchCase, "Check empty"},
        {kAllWords, "Contains all words from string, NoCase"},
        {kAnyWord, "Contains any word from string, NoCase"},
        {0, "NoCase"},
        {9, "NoCase"},
        {kStatic | kEquals | kMatchCase, "MatchCase"},
        {kRegExp | kAnyWord, "NoCase"},
    };
    ComPtr<FilterTestDebugger> debugger;
    vlm::CreateObject(debugger);
    for (const Case& c : cases) {
        CKVBDictionary dictionary;
        // The words come back in the result, so the debugger's own lines are not examined. A
        // debugger must still be passed, because the words are put together for its sake; the
        // second call shows an empty string without one.
        const KVBDictionaryMatch result = dictionary.Match(
            "text", c.flags, "line", AsUnknown(FlagWordArray()), static_cast<IKVBDebugger*>(debugger.Get()));
        EXPECT_EQ(result.flagsTrace, c.trace) << c.flags;
        // Without a debugger nothing is collected.
        EXPECT_EQ(dictionary.Match("text", c.flags, "line", AsUnknown(FlagWordArray()), nullptr).flagsTrace,
                  "");
    }
}

TEST(DictionaryTest, ActionTextsAndListPositions) {
    // The index is the action number. The empty strings at both ends stand for 0 and 8, the
    // numbers just outside the range of actions.
    const char* texts[] = {"",
                           "Equals String",
                           "Contains String",
                           "Begin With String",
                           "End With String",
                           "Empty String",
                           "Contains All Words From String",
                           "Contains Any Word From String",
                           ""};
    // The added 0x40 is an option bit outside the action number. The text must not change with it,
    // so the function has to mask the flags before it looks the action up.
    for (LONG action = 0; action <= 8; ++action)
        EXPECT_STREQ(KVBDictionaryActionText(action | 0x40), texts[action]) << action;
    // Positions are not action numbers: action 5 is listed first, which moves 1 to 4 down by one
    // place, while 6 and 7 sit at positions 5 and 6. The loop checks both directions, so the two
    // functions must stay inverse to each other.
    const LONG actions[] = {5, 1, 2, 3, 4, 6, 7};
    for (int position = 0; position < kKVBDictionaryActionPositions; ++position) {
        EXPECT_EQ(KVBDictionaryActionOfPosition(position), actions[position]);
        EXPECT_EQ(KVBDictionaryPositionOfAction(actions[position]), position);
    }
    // Values out of range fall back to the first list entry: position -1 gives action 5, and the
    // unknown actions 0 and 12 give position 0. A caller can therefore use the result as an index
    // without a check.
    EXPECT_EQ(KVBDictionaryActionOfPosition(-1), 5);
    EXPECT_EQ(KVBDictionaryPositionOfAction(0), 0);
    EXPECT_EQ(KVBDictionaryPositionOfAction(12), 0);
}

// Each test runs inside its own temporary folder as the current directory, which makes short
// relative names work. The current directory belongs to the whole process, so it has to be put
// back afterwards.
class DictionaryFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The old directory must be read before the change on the next line; afterwards it could
        // not be found out any more.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(home.Path());
    }
    // GoogleTest calls TearDown before the fixture's members are destroyed, so the process has
    // already left the folder when home goes away.
    void TearDown() override { std::filesystem::current_path(previous); }
    static void Write(const std::string& name, const std::string& bytes) {
        // Binary mode and the stream's string operator write the bytes as given, CR and null bytes
        // included. The temporary stream is closed at the end of the statement, so the file is
        // complete before a test sets its time or loads it.
        std::ofstream(name, std::ios::binary) << bytes;
    }

    vlm::testing::TempHome home;
    std::filesystem::path previous;
};

TEST_F(DictionaryFileTest, TheFirstLineNamesTheFileRelativeToTheCurrentDirectory) {
    std::filesystem::create_directory("lists");
    Write("lists/words.txt", "spam\r\nham\n");
    CKVBDictionary dictionary;
    KVBDictionaryText text;
    KVBDictionaryFileError error;
    // The name ends at the first line break, and the CR before it is not part of it. The typed
    // lines that follow are dropped: "ignored" is no entry in the match below.
    ASSERT_TRUE(dictionary.Load("lists/words.txt\r\nignored\nlines", kFile | kEquals, text, error));
    // Load hands the bytes over unchanged, with the CR still in them. Dropping CR is left to
    // Match, which finds "ham" and "spam" as entries.
    EXPECT_EQ(text.lines, "spam\r\nham\n");
    EXPECT_TRUE(dictionary.Match("ham", kFile | kEquals, text.lines, nullptr, nullptr).matched);
    EXPECT_FALSE(dictionary.Match("ignored", kFile | kEquals, text.lines, nullptr, nullptr).matched);

    // Without the bit the typed text is the dictionary.
    ASSERT_TRUE(dictionary.Load("lists/words.txt\nham", kEquals, text, error));
    EXPECT_EQ(text.lines, "lists/words.txt\nham");

    // An absolute path, and a file with null bytes read whole.
    Write("nul.txt", "a\0b\nc"s);
    ASSERT_TRUE(dictionary.Load(home.Path() + "/nul.txt", kFile, text, error));
    EXPECT_EQ(text.lines, "a\0b\nc"sv);
    EXPECT_TRUE(dictionary.Match("c", kFile | kEquals, text.lines, nullptr, nullptr).matched);
}

TEST_F(DictionaryFileTest, FilesThatCannotBeReadGiveAnEmptyDictionaryAndTheReason) {
    Write("empty.txt", "");
    Write("locked.txt", "ham");
    std::filesystem::permissions("locked.txt", std::filesystem::perms::none);
    std::filesystem::create_directory("folder");
    // Nobody writes to this pipe, so an ordinary blocking open would wait forever. The table
    // expects a prompt EINVAL for it and for the endless /dev/zero, so Load has to turn such files
    // away before it tries to read them to the end.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const bool root = ::geteuid() == 0;
    const struct Case {
        const char* typed;
        bool loaded;
        // The step tells a file that could not be opened from one that could but is not readable
        // as a dictionary. A folder, for instance, opens and then fails with EISDIR at the read.
        KVBDictionaryFileError::Step step;
        int code;
        // The path is the first typed line as written, not made absolute. For
        // "missing.txt\nempty.txt" it is "missing.txt"; the existing file on the second line is
        // not tried in its place.
        const char* path;
    } cases[] = {
        {"empty.txt", true, {}, 0, ""},
        {"missing.txt\nempty.txt", false, KVBDictionaryFileError::Step::Open, ENOENT, "missing.txt"},
        {"folder", false, KVBDictionaryFileError::Step::Read, EISDIR, "folder"},
        {"", false, KVBDictionaryFileError::Step::Open, ENOENT, ""},
        {"fifo", false, KVBDictionaryFileError::Step::Read, EINVAL, "fifo"},
        {"/dev/zero", false, KVBDictionaryFileError::Step::Read, EINVAL, "/dev/zero"},
        {"empty.txt/x", false, KVBDictionaryFileError::Step::Open, ENOTDIR, "empty.txt/x"},
        {"locked.txt", false, KVBDictionaryFileError::Step::Open, EACCES, "locked.txt"},
    };
    CKVBDictionary dictionary;
    for (const Case& c : cases) {
        // Permissions do not hold for root.
        if (root && c.code == EACCES)
            continue;
        KVBDictionaryText text;
        // The old content shows that Load overwrites the text on failure too. A caller that
        // ignored the return value would otherwise go on matching against the previous words.
        text.lines = "stale";
        KVBDictionaryFileError error;
        EXPECT_EQ(dictionary.Load(c.typed, kFile | kEquals, text, error), c.loaded) << c.typed;
        EXPECT_EQ(text.lines, "") << c.typed;
        if (c.loaded)
            continue;
        EXPECT_EQ(error.step, c.step) << c.typed;
        EXPECT_EQ(error.code, c.code) << c.typed;
        EXPECT_EQ(error.path, c.path) << c.typed;
        // The empty dictionary still answers: Empty tests the text.
        EXPECT_FALSE(dictionary.Match("x", kEquals, text.lines, nullptr, nullptr).matched);
        EXPECT_TRUE(dictionary.Match("", kEmpty, text.lines, nullptr, nullptr).matched);
    }
    KVBDictionaryText text;
    KVBDictionaryFileError error;
    // The sv suffix keeps all three bytes; a plain literal would end at the null byte and ask for
    // "a". A name with a null byte in it must give a failed load.
    EXPECT_FALSE(dictionary.Load("a\0b"sv, kFile, text, error));
}

// The file's bytes are kept: a check reads the file again only when its size or modification time (or the
// file itself) changed, and ForgetFile (each script generation) starts afresh.
TEST_F(DictionaryFileTest, AFileIsReadAgainOnlyWhenItChanges) {
    Write("words.txt", "spam\n");
    // Loads through the given object, so the bytes it keeps carry over from one call to the next,
    // and returns a copy of what Load delivered.
    const auto lines = [](CKVBDictionary& dictionary) {
        KVBDictionaryText text;
        KVBDictionaryFileError error;
        EXPECT_TRUE(dictionary.Load("words.txt", kFile, text, error)) << error.code;
        return std::string(text.lines);
    };
    const auto setModified = [](time_t seconds) {
        // Both times get zero nanoseconds. A write stamps the file with the current time, so the
        // tests call this after each Write to make "unchanged" and "changed" exact instead of a
        // matter of timing.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, "words.txt", times, 0), 0);
    };
    setModified(1000000000);
    CKVBDictionary dictionary;
    EXPECT_EQ(lines(dictionary), "spam\n");
    // Same size, same time: the kept bytes stand (this is what shows the file was not read again).
    Write("words.txt", "eggs\n");
    setModified(1000000000);
    EXPECT_EQ(lines(dictionary), "spam\n");
    // The content was already "eggs"; only the time moves, by one second, and that alone makes the
    // next load read the file.
    setModified(1000000001);
    EXPECT_EQ(lines(dictionary), "eggs\n");
    // "bacon\n" has six bytes where "eggs\n" had five, and the time is set back to the value last
    // seen, so the size is what triggers this read. "toast\n" has six again, which is why it stays
    // unnoticed until ForgetFile.
    Write("words.txt", "bacon\n");
    setModified(1000000001);
    EXPECT_EQ(lines(dictionary), "bacon\n") << "a new size";
    Write("words.txt", "toast\n");
    setModified(1000000001);
    EXPECT_EQ(lines(dictionary), "bacon\n");
    dictionary.ForgetFile();
    EXPECT_EQ(lines(dictionary), "toast\n");
    // A failed load forgets the kept bytes.
    std::filesystem::remove("words.txt");
    KVBDictionaryText text;
    KVBDictionaryFileError error;
    EXPECT_FALSE(dictionary.Load("words.txt", kFile, text, error));
    Write("words.txt", "toast\n");
    setModified(1000000001);
    EXPECT_EQ(lines(dictionary), "toast\n");
}

} // namespace

namespace {

// The RegExp lines are compiled once and kept: what is kept must follow the typed text, the flag word
// and each new read of the file, and a line that does not compile must fail, and be traced, each time.
TEST_F(DictionaryFileTest, KeptExpressionsFollowTheDictionaryAndTheFlagWord) {
    CKVBDictionary dictionary;
    const auto matches = [&](std::string_view text, std::string_view lines, LONG word = KVBRegexpRegSearch) {
        // The array is new in each call, so kept expressions must be judged by the value of the
        // flag word and not by which array it came from.
        const ComPtr<CKVBPropertyArray> properties = FlagWordArray({{"RegexpFlags", word}});
        return dictionary.Match(text, kRegExp, lines, AsUnknown(properties), nullptr).matched;
    };
    // The first round ends with the ignore-case word and the second begins without it. If the last
    // compiled lines were reused by their text alone, the third check would match "HAM" in round
    // two.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(matches("ham", "^spam$\n^ham$"));
        EXPECT_FALSE(matches("ham", "^spam$\n^eggs$"));
        EXPECT_FALSE(matches("HAM", "^spam$\n^ham$"));
        EXPECT_TRUE(matches("HAM", "^spam$\n^ham$", KVBRegexpRegSearch | KVBRegexpIgnoreCase));
    }

    // The same size and a new time: a new read, maybe into the very buffer of the last one.
    const auto load = [&] {
        KVBDictionaryText text;
        KVBDictionaryFileError error;
        EXPECT_TRUE(dictionary.Load("words.txt", kFile, text, error)) << error.code;
        return text.lines;
    };
    const auto setModified = [](time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, "words.txt", times, 0), 0);
    };
    // "^spam$\n" and "^eggs$\n" are both seven bytes long, so neither length nor, possibly,
    // address tells the two reads apart. The expressions compiled from the first must still be
    // thrown away after the second.
    Write("words.txt", "^spam$\n");
    setModified(1000000000);
    EXPECT_TRUE(matches("spam", load()));
    EXPECT_FALSE(matches("eggs", load()));
    Write("words.txt", "^eggs$\n");
    setModified(1000000001);
    EXPECT_TRUE(matches("eggs", load()));
    EXPECT_FALSE(matches("spam", load()));
    dictionary.ForgetFile();
    EXPECT_TRUE(matches("eggs", load()));

    const ComPtr<CKVBPropertyArray> properties = FlagWordArray({{"RegexpFlags", KVBRegexpRegSearch}});
    // The same bad line runs three times with the same array. Keeping the compiled lines must not
    // swallow the failure: each round has the flags line and one error line, and then matches on
    // "ham".
    for (int round = 0; round < 3; ++round) {
        ComPtr<FilterTestDebugger> debugger;
        vlm::CreateObject(debugger);
        EXPECT_TRUE(dictionary
                        .Match("ham", kRegExp, "(\nham", AsUnknown(properties),
                               static_cast<IKVBDebugger*>(debugger.Get()))
                        .matched);
        ASSERT_EQ(debugger->lines.size(), 2u) << round;
        EXPECT_EQ(debugger->lines[1].text.rfind("Error in regular expression: ", 0), 0u) << round;
    }
}

TEST(DictionaryTest, AnExpressionBoostGivesUpOnIsHandedBackOnce) {
    CKVBDictionary dictionary;
    const ComPtr<CKVBPropertyArray> properties = FlagWordArray({{"RegexpFlags", KVBRegexpRegSearch}});
    // There is no b or c in the text, so the nested repeats of the first two expressions can split
    // 3000 letters in a huge number of ways before failing. The library stops at its limit and
    // gives no answer.
    const std::string as(3000, 'a');
    const KVBDictionaryMatch result =
        dictionary.Match(as, kRegExp, "(a+)+b\n(a|aa)*c\nzzz", AsUnknown(properties), nullptr);
    EXPECT_FALSE(result.matched);
    EXPECT_TRUE(result.limit.limit);
    // Both heavy lines reach the limit, but the result has room for one expression and keeps the
    // first. The remaining lines are still tried, and "zzz" simply does not match.
    EXPECT_EQ(result.limit.expression, "(a+)+b") << "the first one";
    // The limit belongs to one check, not to the expression: the same line against "ab" matches at
    // once and reports none, even on the object that has just given up on it.
    EXPECT_FALSE(dictionary.Match("ab", kRegExp, "(a+)+b", AsUnknown(properties), nullptr).limit.limit);
    EXPECT_FALSE(dictionary.Match(as, kRegExp, "(", AsUnknown(properties), nullptr).limit.limit)
        << "an invalid expression is no limit";
}

} // namespace

} // namespace dictionary_test
