// Component categories: the bits of a component descriptor's Category and the registry keys under
// HKLM\Software\Orvane\Velmora\Components that list the registered components of each.
#pragma once

#include "platform/com/Types.h"

inline constexpr LONG KVBCategoryFilters = 0x1;
inline constexpr LONG KVBCategoryParsers = 0x2;
inline constexpr LONG KVBCategoryProcessors = 0x4;
inline constexpr LONG KVBCategoryActors = 0x8;
inline constexpr LONG KVBCategoryConditions = 0x10;
inline constexpr LONG KVBCategoryHelpers = 0x20;
inline constexpr LONG KVBCategoryExternalComponents = 0x40;
inline constexpr LONG KVBCategoryScriptLanguages = 0x80;
inline constexpr LONG KVBCategoryIterators = 0x100;
inline constexpr LONG KVBCategoryModifiers = 0x200;
inline constexpr LONG KVBCategoryAutomation = 0x400;

struct KVBCategoryKey {
    LONG category;
    const char* name;
};

// Every category that has a key, in bit order; helpers have none.
inline constexpr KVBCategoryKey KVBCategoryKeys[] = {
    {KVBCategoryFilters, "Filters"},
    {KVBCategoryParsers, "Parsers"},
    {KVBCategoryProcessors, "Processors"},
    {KVBCategoryActors, "Actors"},
    {KVBCategoryConditions, "Conditions"},
    {KVBCategoryExternalComponents, "External Components"},
    {KVBCategoryScriptLanguages, "Script Languages"},
    {KVBCategoryIterators, "Iterators"},
    {KVBCategoryModifiers, "Modifiers"},
    {KVBCategoryAutomation, "Automation"},
};

// The key of one category bit; null for helpers, for marks and for a value of several bits.
constexpr const char* KVBCategoryKeyName(LONG category) {
    for (const KVBCategoryKey& key : KVBCategoryKeys)
        if (key.category == category)
            return key.name;
    return nullptr;
}

inline constexpr LONG KVBAllCategoryKeys = [] {
    LONG all = 0;
    for (const KVBCategoryKey& key : KVBCategoryKeys)
        all |= key.category;
    return all;
}();
