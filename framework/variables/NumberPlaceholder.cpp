/*
 * Turns a numeric VARIANT into text with std::to_chars, which takes no notice of the locale. The
 * type tag alone decides which union member is read, and a tag outside the list returns before out
 * is assigned.
 */
#include "framework/variables/NumberPlaceholder.h"

#include <charconv>

namespace {
// 40 bytes hold any result: a 64-bit integer needs at most 20 characters and a shortest double 24,
// so the error code is not consulted. to_chars writes no terminating 0, hence the string is built
// from the end pointer.
template <typename T> std::string Shortest(T number) {
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}
} // namespace

bool KVBNumberText(const VARIANT& value, std::string& out) {
    switch (value.vt) {
    case VT_I1:
        out = Shortest(static_cast<int>(value.cVal));
        return true;
    case VT_UI1:
        out = Shortest(static_cast<unsigned>(value.bVal));
        return true;
    case VT_I2:
        out = Shortest(value.iVal);
        return true;
    case VT_UI2:
        out = Shortest(value.uiVal);
        return true;
    case VT_I4:
        out = Shortest(value.lVal);
        return true;
    case VT_INT:
        out = Shortest(value.intVal);
        return true;
    case VT_UI4:
        out = Shortest(value.ulVal);
        return true;
    case VT_UINT:
        out = Shortest(value.uintVal);
        return true;
    case VT_I8:
        out = Shortest(value.llVal);
        return true;
    case VT_UI8:
        out = Shortest(value.ullVal);
        return true;
    // A float's own shortest text: 0.1f writes "0.1", not the digits of its double.
    case VT_R4:
        out = Shortest(value.fltVal);
        return true;
    case VT_R8:
        out = Shortest(value.dblVal);
        return true;
    // VARIANT_TRUE is -1, so the value is compared with VARIANT_FALSE instead of being printed as
    // a number.
    case VT_BOOL:
        out = value.boolVal != VARIANT_FALSE ? "1" : "0";
        return true;
    default:
        return false;
    }
}
