#include "framework/dbx/DbxIndexedInfo.h"

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxStream.h"

#include <algorithm>
#include <new>

namespace {
BYTE FieldOf(unsigned index) {
    BYTE field = static_cast<BYTE>(index);
    if (field >= DbxIndexedInfo::kFieldCount)
        throw DbxException("Index to big");
    return field;
}
} // namespace

DbxIndexedInfo::DbxIndexedInfo(std::istream& in, DWORD position) : position_(position) {
    BYTE head[kHeadSize];
    if (!vlm::dbx::ReadAt(in, position, head, sizeof head))
        throw DbxException("Error reading");
    if (vlm::dbx::LoadDword(head) != position)
        throw DbxException("Wrong object marker");
    bodyLength_ = vlm::dbx::LoadDword(head + 4);
    headWord_ = WORD(head[8] | head[9] << 8);
    entryCount_ = head[10];
    headByte_ = head[11];

    std::uint64_t bodyStart = std::uint64_t(position) + kHeadSize;
    if (bodyStart + bodyLength_ > vlm::dbx::StreamSize(in))
        throw DbxException("Error reading file");
    try {
        body_.assign(std::size_t(bodyLength_) + 1, 0);
    } catch (const std::bad_alloc&) {
        throw DbxException("Error allocating memory");
    }
    if (!vlm::dbx::ReadAt(in, bodyStart, body_.data(), bodyLength_))
        throw DbxException("Error reading file");
    ReadEntries();
}

void DbxIndexedInfo::ReadEntries() {
    DWORD dataStart = DWORD(entryCount_) * 4;
    if (dataStart > bodyLength_)
        throw DbxException("Error reading file");

    // The indirect value still waiting for its end, or none once a later entry replaced its field.
    int open = -1;
    DWORD lastIndirect = dataStart;
    for (DWORD i = 0; i < entryCount_; ++i) {
        DWORD entry = vlm::dbx::LoadDword(body_.data() + 4 * i);
        BYTE field = FieldOf(entry & 0x7F);
        if (entry & 0x80) {
            offsets_[field] = 4 * i + 1;
            lengths_[field] = 3;
            if (field == open)
                open = -1;
        } else {
            DWORD offset = entry >> 8;
            if (offset > bodyLength_ - dataStart)
                throw DbxException("Error reading file");
            DWORD at = dataStart + offset;
            if (at < lastIndirect)
                throw DbxException("Error reading file");
            if (open >= 0)
                lengths_[open] = at - offsets_[open];
            offsets_[field] = at;
            lengths_[field] = 0;
            open = field;
            lastIndirect = at;
        }
        presentMask_ |= DWORD(1) << field;
    }
    if (open >= 0)
        lengths_[open] = bodyLength_ - offsets_[open];
}

const char* DbxIndexedInfo::GetValue(unsigned index, DWORD* length) const {
    BYTE field = FieldOf(index);
    bool present = presentMask_ & (DWORD(1) << field);
    if (length)
        *length = present ? lengths_[field] : 0;
    return present ? reinterpret_cast<const char*>(body_.data() + offsets_[field]) : nullptr;
}

DWORD DbxIndexedInfo::GetValueAsLong(unsigned index) const {
    DWORD length = 0;
    const char* value = GetValue(index, &length);
    DWORD number = 0;
    for (DWORD i = std::min<DWORD>(length, 4); i-- > 0;)
        number = number << 8 | static_cast<BYTE>(value[i]);
    return number;
}

const char* DbxIndexedInfo::GetIndexText(unsigned) const {
    return nullptr;
}

int DbxIndexedInfo::GetIndexType(unsigned) const {
    return 0;
}
