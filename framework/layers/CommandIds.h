// Command ids of the component classes: 0x2000 + (group << 8) + the class's number within its group
// written as two decimal digits, so 0x2209 is followed by 0x2210. The rule editor's menus and toolbars
// use them; each class answers its own through IKVBUserInterface::GetCommandId.
#pragma once

#include "platform/com/Types.h"

enum class KVBCommandGroup : LONG {
    Filters = 0x20,
    Parsers = 0x21,
    Processors = 0x22, // script-language components and the condition group too
    ExternalComponents = 0x23,
    Actors = 0x24,
    Conditions = 0x25,
    Helpers = 0x26,
    Iterators = 0x27,
    Modifiers = 0x28,
    Automation = 0x29,
};

// number is 0 to 99.
constexpr LONG KVBCommandId(KVBCommandGroup group, int number) {
    return (static_cast<LONG>(group) << 8) + (number / 10 << 4) + number % 10;
}
