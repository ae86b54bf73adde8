// The Flags word the Block Iterator and the Block Modifier share: the start marker's mode in the low four
// bits and its comparison bits above them, the end marker's mode and bits the same 16 bits up; each
// component's own switches in between (the iterator) or at bit 12 and in the top four bits (the modifier).
#pragma once

#include "framework/search/LineBlockSearch.h"
#include "platform/com/Types.h"

namespace vlm::block_flags {

// A marker's comparison bits, in the start marker's positions.
constexpr long kMatchCase = 0x10;
constexpr long kLineStart = 0x20;
constexpr long kWholeText = 0x40;
constexpr long kIncludeText = 0x80;
constexpr long kRegExp = 0x100;

constexpr LONG kModeMask = 0xF;
constexpr int kStartShift = 0;
constexpr int kEndShift = 16;

// The Block Iterator's own switches.
constexpr LONG kRemoveEmptyLines = 0x200;
constexpr LONG kIgnoreEmptyBlocks = 0x800;

// The Block Modifier's action, its marker bits and its whole-run switch.
constexpr int kActionShift = 12;
constexpr LONG kMarkerBits = 0xFF0;
constexpr LONG kProcessAll = 0x10000000;
constexpr LONG kTopBits = static_cast<LONG>(0xF0000000);

// A start-marker bit moved to the end marker's position.
constexpr LONG EndBit(long bit) {
    return static_cast<LONG>(bit << kEndShift);
}

inline LONG StartMode(LONG flags) {
    return flags & kModeMask;
}
inline LONG EndMode(LONG flags) {
    return (flags >> kEndShift) & kModeMask;
}
inline long StartBits(LONG flags) {
    return flags & 0xFFFF;
}
inline long EndBits(LONG flags) {
    return static_cast<long>(static_cast<ULONG>(flags) >> kEndShift) & 0xFFFF;
}

// The comparison a marker's bits ask for: RegExp before WholeText before LineStart, else Contains.
inline MarkerRules MarkerRulesOf(long bits) {
    MarkerRules rules;
    if (bits & kRegExp)
        rules.test = MarkerTest::RegExp;
    else if (bits & kWholeText)
        rules.test = MarkerTest::WholeText;
    else if (bits & kLineStart)
        rules.test = MarkerTest::LineStart;
    rules.matchCase = bits & kMatchCase;
    rules.includeText = bits & kIncludeText;
    return rules;
}

} // namespace vlm::block_flags
