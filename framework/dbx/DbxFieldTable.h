// DbxFieldTable: what each field of one kind of record means, looked up by a field index argument.
#pragma once

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxIndexedInfo.h"

struct DbxFieldDescription {
    const char* text;
    int kind;
};

using DbxFieldTable = DbxFieldDescription[DbxIndexedInfo::kFieldCount];

// Only the argument's low byte names the field; throws "Wrong index" when that is 32 or above.
inline const DbxFieldDescription& DescribeDbxField(const DbxFieldTable& table, unsigned index) {
    BYTE field = static_cast<BYTE>(index);
    if (field >= DbxIndexedInfo::kFieldCount)
        throw DbxException("Wrong index");
    return table[field];
}
