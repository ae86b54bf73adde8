// DbxException: the one failure of the folder-file reader, carrying the text shown to the user.
//
// The texts, spelled as callers compare and show them: "Error reading file", "Error reading",
// "Wrong object marker", "Index to big", "Wrong index", "To many values to read",
// "Error reading node from file", "Wrong parent", "Wrong value for entries", "To many values",
// "Wrong number of values found", "Error allocating memory".
#pragma once

#include <stdexcept>

class DbxException : public std::runtime_error {
public:
    explicit DbxException(const char* message) : std::runtime_error(message) {}
};
