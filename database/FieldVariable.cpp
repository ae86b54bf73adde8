/*
 * Splits a line in one pass over its characters: the parenthesis depth decides whether a "/"
 * separates, and a flag records whether the current part had parentheses.
 */
#include "database/FieldVariable.h"

#include <utility>
#include <vector>

KVBFieldVariable KVBParseFieldVariable(const std::string& line) {
    std::vector<std::pair<std::string, bool>> parts;
    std::string current;
    bool literal = false, split = false;
    int depth = 0;
    for (char c : line) {
        if (c == '(') {
            // Only nested parentheses are kept: "(GETDATE())" becomes the literal "GETDATE()".
            if (depth > 0)
                current += c;
            ++depth;
            literal = true;
        } else if (c == ')') {
            --depth;
            if (depth > 0)
                current += c;
        } else if (c == '/' && depth <= 0) {
            parts.emplace_back(std::move(current), literal);
            current.clear();
            literal = false;
            depth = 0;
            split = true;
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.emplace_back(std::move(current), literal);
    KVBFieldVariable field;
    if (!parts.empty()) {
        field.insertPart = parts[0].first;
        field.insertLiteral = parts[0].second;
    }
    // Parts after the second are ignored. For "a/" there is one part but split is set, so the
    // update part stays empty; "a" alone is copied.
    if (parts.size() > 1) {
        field.updatePart = parts[1].first;
        field.updateLiteral = parts[1].second;
    } else if (!split) {
        field.updatePart = field.insertPart;
        field.updateLiteral = field.insertLiteral;
    }
    return field;
}
