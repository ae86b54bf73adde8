// The values of the shared account pages and how they map to the account's settings: the Flags
// bits of the four scheduler modes, the LimitFlags bits and tables of the Processing page, the
// minutes slider's positions and the texts shown beside the sliders.
#pragma once

#include "platform/com/Types.h"

#include <array>
#include <string>

// Scheduler modes, in the order of the page's radio buttons, and the account Flags bit of each.
inline constexpr int KVB_SCHEDULE_EVERY_MINUTES = 0;
inline constexpr int KVB_SCHEDULE_EVERY_HOURS = 1;
inline constexpr int KVB_SCHEDULE_DAILY = 2;
inline constexpr int KVB_SCHEDULE_MANUAL = 3;
inline constexpr std::array<LONG, 4> kKVBScheduleModeBits = {0x8, 0x10, 0x40, 0x20};
inline constexpr LONG KVB_SCHEDULE_MODE_MASK = 0x8 | 0x10 | 0x40 | 0x20;

// The minutes slider: positions 1 to 5 are the second steps (ShedTime1 -5 to -1), 6 to 65 are 1 to
// 60 minutes. The hours slider runs from 1 to 24.
inline constexpr int KVB_SCHEDULE_MINUTES_FIRST = 1;
inline constexpr int KVB_SCHEDULE_MINUTES_LAST = 65;
inline constexpr int KVB_SCHEDULE_HOURS_FIRST = 1;
inline constexpr int KVB_SCHEDULE_HOURS_LAST = 24;

// LimitFlags bits: reconnect after LimitMessages messages, after LimitTime, use in broker mode, wait
// for the processing queue.
inline constexpr LONG KVB_LIMIT_RECONNECT_MESSAGES = 0x1;
inline constexpr LONG KVB_LIMIT_RECONNECT_TIME = 0x2;
inline constexpr LONG KVB_LIMIT_BROKER_MODE = 0x4;
inline constexpr LONG KVB_LIMIT_WAIT_FOR_QUEUE = 0x8;

// LimitMessages and LimitTime hold indexes into these tables, not the counts and seconds.
inline constexpr std::array<int, 13> kKVBLimitMessageCounts = {1,   5,    10,   25,   50,   100,  250,
                                                               500, 1000, 2500, 5000, 7500, 10000};
inline constexpr std::array<int, 10> kKVBLimitTimeSeconds = {30,  60,  120,  180,  300,
                                                             600, 900, 1800, 3600, 7200};

// The mode shown for a Flags word: the first of 0x8, 0x10, 0x40, 0x20 that is set; every minutes
// when none is.
int KVBScheduleModeFromFlags(LONG flags);
// The Flags bit of a mode; a mode outside 0 to 3 is taken as every minutes, the page's default.
LONG KVBScheduleModeBit(int mode);

// ShedTime1 to the minutes slider's position: 1 to 60 minutes give 6 to 65, the steps -5 to -1 give
// 1 to 5, and 0 reads as 1 minute. Values beyond either end map on by the same rule; the slider
// holds them at its ends.
int KVBSchedulePositionFromShedTime(LONG shedTime1);
// The way back: positions up to 5 give position - 6, higher ones position - 5.
LONG KVBShedTimeFromSchedulePosition(int position);

// "%d seconds" for the positions 1 to 5, "%d minutes" from 6 on (always the plural form).
std::string KVBScheduleMinutesText(int position);
std::string KVBScheduleHoursText(int hours);

// The text beside the messages slider, "%d messages", and the time slider: "%d seconds" with the
// seconds modulo 60 when they are not whole minutes, else "%d minute" or "%d minutes". An index
// outside a table is taken at that table's nearer end.
std::string KVBLimitMessagesText(int index);
std::string KVBLimitTimeText(int index);

// A control's popup help id on an account page: 0x80000000 + dialog id * 0x10000 + control id.
constexpr DWORD KVBAccountHelpId(int dialog, int control) {
    return 0x80000000u + static_cast<DWORD>(dialog) * 0x10000u + static_cast<DWORD>(control);
}

// A help id map written out pair by pair, as it is; it does not compile unless it ends with the {0, 0}
// pair a lookup stops at (a control the map does not name would read past its end).
template <std::size_t N> consteval std::array<DWORD, N> KVBEndedHelpIdMap(const std::array<DWORD, N>& map) {
    if (N < 2 || N % 2 != 0 || map[N - 2] != 0 || map[N - 1] != 0)
        throw "a help id map ends with the pair {0, 0}";
    return map;
}

// A page's help id map: {control, help id} for each control in order, ended by {0, 0}.
template <std::size_t N>
constexpr std::array<DWORD, 2 * N + 2> KVBAccountHelpIdMap(int helpDialog,
                                                           const std::array<int, N>& controls) {
    std::array<DWORD, 2 * N + 2> map{};
    for (std::size_t i = 0; i < N; ++i) {
        map[2 * i] = static_cast<DWORD>(controls[i]);
        map[2 * i + 1] = KVBAccountHelpId(helpDialog, controls[i]);
    }
    return map;
}
