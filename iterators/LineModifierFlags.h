// The Line Modifier's Flags word, read by the modifier and written by its page: the start mode in the low
// four bits and the start text's bits above them, the action at bit 12, the end mode and the end text's
// bits the same 16 bits up, the whole-run switches in the top four bits.
#pragma once

#include "platform/com/Types.h"

namespace vlm::line_modifier_flags {

constexpr LONG kModeMask = 0xF;
constexpr int kStartShift = 0;
constexpr int kActionShift = 12;
constexpr int kEndShift = 16;

// Start modes; the end modes share 0 (the line's edge) and 1 (the text anywhere).
constexpr LONG kLineStart = 0;
constexpr LONG kAnywhere = 1;
constexpr LONG kOpensLine = 2;
constexpr LONG kLineEnd = 0;
constexpr LONG kClosesLine = 2;
constexpr LONG kClosesLineOrEnd = 3;

constexpr LONG kDelete = 0;
constexpr LONG kInsertBefore = 1;
constexpr LONG kReplace = 2;
constexpr LONG kInsertAfter = 3;

// A text's bits, in the start text's positions.
constexpr LONG kMatchCase = 0x10;
constexpr LONG kRegExp = 0x20;
constexpr LONG kIncludeText = 0x40;
constexpr LONG kRemoveSpaces = 0x80;
constexpr LONG kMarkerBits = 0xFF0;

constexpr LONG kLineIgnoreEmpty = 0x10000000;
constexpr LONG kProcessAll = 0x20000000;
constexpr LONG kTopBits = static_cast<LONG>(0xF0000000);

// A start-text bit moved to the end text's position.
constexpr LONG EndBit(LONG bit) {
    return bit << kEndShift;
}

inline LONG StartMode(LONG flags) {
    return (flags >> kStartShift) & kModeMask;
}
inline LONG Action(LONG flags) {
    return (flags >> kActionShift) & kModeMask;
}
inline LONG EndMode(LONG flags) {
    return (flags >> kEndShift) & kModeMask;
}
inline LONG EndBits(LONG flags) {
    return static_cast<LONG>((static_cast<ULONG>(flags) >> kEndShift) & 0xFFF);
}

} // namespace vlm::line_modifier_flags
