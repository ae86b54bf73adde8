/*
 * Compares the help topic and the table of control and help ids that each marker page reports with
 * the expected values, without opening a sheet. Pairs turns the raw table into a map that can be
 * searched, and HelpId builds the expected ids.
 */
#include "iterators/BlockIteratorConfigDialog.h"
#include "iterators/LineIteratorConfigDialog.h"
#include "parsers/BlockParserConfigDialog.h"
#include "parsers/LineParserConfigDialog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The table is a flat run of control and help id, ended by a control of 0. A control listed twice
// keeps its last id and counts once. An entry for -1 does not end the walk, being 0xFFFFFFFF as a
// DWORD.
std::map<LONG, DWORD> Pairs(const DWORD* map) {
    std::map<LONG, DWORD> pairs;
    for (; map[0] != 0; map += 2)
        pairs[static_cast<LONG>(map[0])] = map[1];
    return pairs;
}

// HelpId(1042, 217) is 0x841200D9: the top bit, 0x412 for the dialog and 0xD9 for the control,
// which must fit in 16 bits.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

// Each page's topic, how many controls answer help, and the controls whose help comes from another
// dialog (or none).
TEST(MarkerPages, HelpTopicsAndControlHelpIds) {
    CKVBBlockParserConfigDialog blockParser;
    CKVBBlockIteratorConfigDialog blockIterator;
    CKVBLineParserConfigDialog lineParser;
    CKVBLineIteratorConfigDialog lineIterator;
    const struct Case {
        CKVBPropertyPage* page;
        const char* topic;
        std::size_t count;
        // A sample of the pairs; count catches entries added or dropped elsewhere.
        std::map<LONG, DWORD> some;
    } cases[] = {
        {&blockParser,
         "html/BlockParser.htm",
         28,
         {{IDC_KVB_BLOCK_PARSER_SOURCE, HelpId(1042, 217)},
          {IDC_KVB_BLOCK_PARSER_SOURCE_LABEL, HelpId(1042, 285)},
          {IDC_KVB_BLOCK_PARSER_NAME, HelpId(210, 228)},
          {IDC_KVB_REGEXP_END_OPTIONS, HelpId(210, 1279)}}},
        {&blockIterator,
         "html/BlockIterator.htm",
         29,
         {{IDC_KVB_BLOCK_ITERATOR_SOURCE, HelpId(1042, 217)},
          {IDC_KVB_BLOCK_ITERATOR_NUMBER_GROUP, HelpId(1042, 1130)},
          {IDC_KVB_BLOCK_ITERATOR_IGNORE_EMPTY_BLOCKS, HelpId(1042, 535)}}},
        {&lineParser,
         "html/LineParser.htm",
         23,
         {{IDC_KVB_LINE_PARSER_NAME_LABEL, HelpId(210, 284)},
          {IDC_KVB_LINE_PARSER_SOURCE_NAME, HelpId(210, 229)},
          {IDC_KVB_LINE_PARSER_SOURCE, HelpId(1042, 217)},
          {IDC_KVB_LINE_PARSER_END_GROUP, HelpId(208, 289)}}},
        {&lineIterator,
         "html/LineIterator.htm",
         24,
         {{-1, 0xFFFFFFFFu},
          {IDC_KVB_LINE_ITERATOR_NAME, HelpId(1041, 499)},
          {IDC_KVB_LINE_ITERATOR_START_GROUP, HelpId(1041, 503)}}},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.page->GetHelpPage(), c.topic);
        const std::map<LONG, DWORD> pairs = Pairs(c.page->GetHelpIdMap());
        EXPECT_EQ(pairs.size(), c.count) << c.topic;
        // A missing control reads as 0, which no expected id equals, so it fails without at()
        // throwing.
        for (const auto& [control, help] : c.some)
            EXPECT_EQ(pairs.count(control) ? pairs.at(control) : 0u, help) << c.topic << " " << control;
    }
}

} // namespace
