// The Equal and Not Equal conditions of the Excel components: a cell's text against the Equal text,
// whole and without letter case, Unicode's letters included.
#include "zintar/ExcelSheetAccess.h"

#include "framework/tests/WordsInFourLanguages.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace excel_value_equals_test {
namespace {

constexpr LONG kEqual = static_cast<LONG>(KVBExcelCondition::Equal);
constexpr LONG kNotEqual = static_cast<LONG>(KVBExcelCondition::NotEqual);

// The text is widened first because the comparison works on a cell's UTF-16 text, as Excel
// delivers it.
vlm::Variant Cell(std::string_view utf8) {
    const std::u16string wide = vlm::AnsiToWide(utf8);
    return vlm::Variant{std::u16string_view(wide)};
}

TEST(ExcelValueEquals, CellsEqualTheTextWholeAndWithoutCase) {
    for (const WordInLanguage& word : kWordsInFourLanguages) {
        SCOPED_TRACE(word.language);
        EXPECT_TRUE(KVBExcelConditionHolds(kEqual, Cell(word.upper), std::string(word.lower)));
        EXPECT_FALSE(KVBExcelConditionHolds(kNotEqual, Cell(word.upper), std::string(word.lower)));
        // The sentence is compared as a whole against the word alone, so a condition that searched
        // for the word inside the cell would fail here.
        EXPECT_FALSE(KVBExcelConditionHolds(kEqual, Cell(word.sentence), std::string(word.lower)));
    }
    // A leading blank counts as a difference. The Kelvin sign U+212A folds to a plain k, but ß
    // does not expand to SS, as letters are matched one to one. The byte E9 standing alone is not
    // valid UTF-8 and must still equal itself while the letters around it fold.
    const struct {
        std::string_view cell;
        const char* equal;
        bool equals;
    } cases[] = {
        {"ABC", "abc", true},         {" abc", "abc", false},       {"\u212A", "k", true},
        {"Straße", "STRASSE", false}, {"caf\xE9", "CAF\xE9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBExcelValueEquals(Cell(c.cell), c.equal), c.equals) << c.cell << " against " << c.equal;
}

} // namespace
} // namespace excel_value_equals_test
