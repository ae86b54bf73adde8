/*
 * Accepts a name by its shape first and by lookup second. A name made only of allowed characters
 * is compared whole and case-sensitively with three fixed tables, and a match in any of them
 * refuses it: "var" fails, while "Var" and "variable" pass.
 */
#include "framework/variables/ScriptIdentifier.h"

#include <algorithm>
#include <iterator>

namespace {

// ES5's keywords, future reserved words (strict mode's too) and literals.
constexpr std::string_view kReservedWords[] = {
    "break",  "case",     "catch",  "class",      "const",   "continue",  "debugger",   "default",
    "delete", "do",       "else",   "enum",       "export",  "extends",   "false",      "finally",
    "for",    "function", "if",     "implements", "import",  "in",        "instanceof", "interface",
    "let",    "new",      "null",   "package",    "private", "protected", "public",     "return",
    "static", "super",    "switch", "this",       "throw",   "true",      "try",        "typeof",
    "var",    "void",     "while",  "with",       "yield"};

// ES5's global object: its constructors and objects, then its values and functions.
constexpr std::string_view kStandardObjects[] = {
    "Object",      "Function",  "Array",    "String",    "Boolean",    "Number",
    "Date",        "RegExp",    "Error",    "EvalError", "RangeError", "ReferenceError",
    "SyntaxError", "TypeError", "URIError", "Math",      "JSON"};
constexpr std::string_view kStandardFunctions[] = {
    "NaN",      "Infinity",  "undefined",          "eval",      "parseInt",          "parseFloat", "isNaN",
    "isFinite", "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"};

// Plain range tests keep the answer independent of the locale, and a byte of 0x80 or above is
// simply no letter, whether char is signed or not.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// N is deduced from the table, so a word can be added without updating a count; the search is
// linear, so order does not matter.
template <std::size_t N> bool Lists(const std::string_view (&words)[N], std::string_view name) {
    return std::find(std::begin(words), std::end(words), name) != std::end(words);
}

} // namespace

bool KVBIsScriptIdentifier(std::string_view name) {
    // The empty test must come first, because front() on an empty view is undefined.
    if (name.empty() || !IsLetter(name.front()))
        return false;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return IsLetter(c) || IsDigit(c); }))
        return false;
    return !Lists(kReservedWords, name) && !Lists(kStandardObjects, name) && !Lists(kStandardFunctions, name);
}
