// What a placeholder writes for a script variable that holds a number: a counter or a total a script
// stores must reach the output as text, with no locale in it.
#pragma once

#include "platform/com/Variant.h"

#include <string>

// The text of a number value: an integer in decimal digits, "-" when negative; a real as the shortest
// text that reads back as the same value ("." for decimals, no grouping, an exponent only where it
// makes the text shorter); a boolean as "1" or "0". False, with out untouched, for any other value
// (text, an object, empty).
bool KVBNumberText(const VARIANT& value, std::string& out);
