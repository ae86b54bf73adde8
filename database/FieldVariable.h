// The variable entry of one field of Simple Database Access: an insert part and an update
// part split at a "/" outside parentheses; a part written in parentheses is a literal SQL expression
// (the outer parentheses dropped), any other part names a script variable.
#pragma once

#include <string>

struct KVBFieldVariable {
    std::string insertPart;
    bool insertLiteral = false;
    std::string updatePart;
    bool updateLiteral = false;
};

// Without a "/" outside parentheses the update part is the insert part; a line ending in "/" has an
// empty update part.
KVBFieldVariable KVBParseFieldVariable(const std::string& line);
