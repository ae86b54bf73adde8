/*
 * Handles C string keys and numeric values for a table, and writes each entry as the key with its
 * NUL, then a 32-bit value. CopyKey allocates with strdup, so FreeKey must release with free.
 * Saving tracks the largest field in largestRecord_, which loading takes as the limit for a key.
 */
#include "framework/text/StringToULong.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void tStringToULong::FreeKey(void* key) {
    std::free(key);
}

bool tStringToULong::CopyKey(const void* key, void** copy) {
    *copy = strdup(static_cast<const char*>(key));
    return *copy != nullptr;
}

bool tStringToULong::CopyValue(Value value, Value* copy) {
    *copy = value;
    return true;
}

int tStringToULong::CompareKeys(const void* a, const void* b) const {
    const int order = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
    return (order > 0) - (order < 0);
}

int tStringToULong::SaveNode(std::ostream& out, const Node& node) {
    const char* key = static_cast<const char*>(node.key);
    const size_t keySize = std::strlen(key) + 1;
    if (keySize > static_cast<size_t>(INT32_MAX))
        return 0;
    // The larger field counts, not the sum: key "ab" takes 3 bytes, so the value's 4 stand.
    largestRecord_ = std::max({largestRecord_, static_cast<int>(keySize), 4});
    out.write(key, static_cast<std::streamsize>(keySize));
    return WriteUInt32(out, static_cast<uint32_t>(node.value)) ? 1 : 0;
}

int tStringToULong::LoadRecord(std::istream& in) {
    if (largestRecord_ < 4)
        return 0;
    int length = 0;
    for (;;) {
        const int c = in.get();
        // The limit is tested before the byte is stored; a key with no NUL within largestRecord_
        // bytes fails the load.
        if (c == std::char_traits<char>::eof() || length == largestRecord_)
            return 0;
        keyBuffer_[length++] = static_cast<char>(c);
        if (c == 0)
            break;
    }
    if (!in.read(valueBuffer_.get(), 4))
        return 0;
    const auto* v = reinterpret_cast<const unsigned char*>(valueBuffer_.get());
    // The lowest byte comes first, and the top one is widened before its shift to keep it out of
    // an int's sign bit.
    const ULONG value = v[0] | v[1] << 8 | v[2] << 16 | static_cast<ULONG>(v[3]) << 24;
    return Insert(keyBuffer_.get(), value);
}
