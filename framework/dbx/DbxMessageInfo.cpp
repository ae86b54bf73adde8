/*
 * Describes the fields of a message record and decodes their values. The descriptions come from a
 * fixed table, the values from GetValue, which gives a pointer and a byte count; both decoders
 * stay within that count.
 */
#include "framework/dbx/DbxMessageInfo.h"

#include "framework/dbx/DbxFieldTable.h"

#include <algorithm>
#include <cstring>

namespace {
// A row's place is its field index, so the order must stay: "subject" is row 8, the value of
// kSubject.
constexpr DbxFieldTable kMessageInfoFields = {
    {"message index", 1},
    {"flags", 1},
    {"time message created/send", 2},
    {"body lines", 1},
    {"message address", 1},
    {"original subject", 4},
    {"time message saved", 2},
    {"message id", 4},
    {"subject", 4},
    {"sender eMail address and name", 4},
    {"answered to message id", 4},
    {"server/newsgroup/message number", 4},
    {"server", 4},
    {"sender name", 4},
    {"sender eMail address", 4},
    {"id 0f", 0},
    {"message priority", 1},
    {"message text length", 1},
    {"time message created/received", 2},
    {"receiver name", 4},
    {"receiver eMail address", 4},
    {"id 15", 0},
    {"id 16", 1},
    {"id 17", 0},
    {"id 18", 1},
    {"id 19", 1},
    {"OE account name", 4},
    {"OE account registry key", 4},
    {"message text structure", 8},
    {"id 1d", 0},
    {"id 1e", 0},
    {"id 1f", 0},
};
} // namespace

const char* DbxMessageInfo::GetIndexText(unsigned index) const {
    return DescribeDbxField(kMessageInfoFields, index).text;
}

int DbxMessageInfo::GetIndexType(unsigned index) const {
    return DescribeDbxField(kMessageInfoFields, index).kind;
}

std::string_view DbxMessageInfo::GetText(unsigned index) const {
    DWORD length = 0;
    const char* value = GetValue(index, &length);
    if (!value)
        return {};
    // The record keeps a NUL past its body, but a value in the middle may run into the next one.
    const void* end = std::memchr(value, '\0', length);
    // The view points at the bytes GetValue gave, without a copy.
    return std::string_view(value, end ? static_cast<const char*>(end) - value : length);
}

std::uint64_t DbxMessageInfo::GetValueAsTime(unsigned index) const {
    DWORD length = 0;
    const char* value = GetValue(index, &length);
    std::uint64_t number = 0;
    // Goes from the last byte used down to the first, so the first ends up lowest: the bytes 34 12
    // give 0x12, then 0x1234.
    for (DWORD i = std::min<DWORD>(length, 8); i-- > 0;)
        number = number << 8 | static_cast<BYTE>(value[i]);
    return number;
}
