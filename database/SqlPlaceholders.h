// Placeholders in the SQL text of Database Access, filled so that a value cannot change the
// statement: inside a quoted literal ('...' or "...") the value has that quote doubled, once; outside
// a literal the value must be a plain number or name (letters, digits and "_", or a decimal number
// with an optional sign and point), else the text is refused. An empty value expands to nothing, as
// does a name without a value.
#pragma once

#include "framework/variables/Placeholders.h"

#include <string>

// Answers "" with sql filled, or the name of the placeholder whose value was refused.
std::string KVBExpandSqlPlaceholders(const std::string& text, const KVBVariableMap& values, std::string& sql);

// value with every "'" written twice.
std::string KVBDoubledQuotes(const std::string& value);
