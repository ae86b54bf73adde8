/*
 * Checks two helpers that shape file names for dialogs, one cleaning a proposed name and one
 * completing a chosen name, each against a table of inputs and expected results.
 */
#include "framework/text/FileDialogNames.h"

#include <gtest/gtest.h>

namespace {
struct NameCase {
    const char* in;
    const char* out;
};

TEST(FileDialogNamesTest, TextFileProposalDropsPathCharactersAndAddsTxt) {
    // A dot left in the name counts as an extension, so "a.b:c" gives "a.bc" without ".txt"; a
    // name with nothing left stays empty.
    const NameCase cases[] = {
        {"a:b/c", "abc.txt"},
        {"<a>\"b\\c|d", "abcd.txt"},
        {"report.log", "report.log"},
        {"a.b:c", "a.bc"},
        {"", ""},
        {":/\\|", ""},
        {"name", "name.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::TextFileProposal(c.in), c.out) << c.in;
}

TEST(FileDialogNamesTest, ChosenNameWithoutExtensionGetsTheFilters) {
    // Of several patterns the first counts: "a" with "*.eml;*.msg;*.txt" gives "a.eml".
    const struct {
        const char* chosen;
        const char* pattern;
        const char* name;
    } cases[] = {
        {"C:\\dir\\a", "*.txt", "C:\\dir\\a.txt"},
        {"C:\\dir\\a.log", "*.txt", "C:\\dir\\a.log"},
        // A dot in a folder name is no extension of the file.
        {"C:\\d.x\\a", "*.lck", "C:\\d.x\\a.lck"},
        {"/d.x/a", "*.lck", "/d.x/a.lck"},
        {"a", "*.eml;*.msg;*.txt", "a.eml"},
        {"a", "*.*", "a"},
        {"a", "", "a"},
        {"a", "*", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::WithFilterExtension(c.chosen, c.pattern), c.name) << c.chosen << " " << c.pattern;
}
} // namespace
