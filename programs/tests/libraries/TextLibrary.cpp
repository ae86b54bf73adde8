// A library for the Run Dynamic Library tests: exports that show what they were called with.
#include "platform/com/Bstr.h"

#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Null gives "null" without brackets while an empty string gives "[]", so a caller can tell the
// two apart.
std::u16string Shown(BSTR text) {
    return text ? u"[" + std::u16string(text, SysStringLen(text)) + u"]" : u"null";
}

BSTR Allocate(const std::u16string& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace

#define TEXT_LIBRARY_EXPORT extern "C" __attribute__((visibility("default")))

// Called with "x" and four nulls it answers "[x]nullnullnullnull".
TEXT_LIBRARY_EXPORT BSTR Join(BSTR a, BSTR b, BSTR c, BSTR d, BSTR e) {
    return Allocate(Shown(a) + Shown(b) + Shown(c) + Shown(d) + Shown(e));
}

TEXT_LIBRARY_EXPORT BSTR Nothing(BSTR, BSTR, BSTR, BSTR, BSTR) {
    return nullptr;
}

TEXT_LIBRARY_EXPORT BSTR Folder(BSTR, BSTR, BSTR, BSTR, BSTR) {
    char folder[4096] = {};
    // getcwd fails when the path and its terminator do not fit the buffer, and the answer is then
    // null.
    if (!getcwd(folder, sizeof folder))
        return nullptr;
    const std::string bytes = folder;
    return Allocate(std::u16string(bytes.begin(), bytes.end()));
}

// Throws a std::exception type out of an extern "C" function.
TEXT_LIBRARY_EXPORT BSTR Fail(BSTR, BSTR, BSTR, BSTR, BSTR) {
    throw std::runtime_error("the library gave up");
}

// Throws an int, which a handler for std::exception does not catch.
TEXT_LIBRARY_EXPORT BSTR ThrowNumber(BSTR, BSTR, BSTR, BSTR, BSTR) {
    throw 7;
}
