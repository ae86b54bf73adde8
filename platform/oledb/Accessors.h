// The accessors of one command or rowset: binding lists under handles, counted as IAccessor counts
// them.
#pragma once

#include "platform/oledb/OleDb.h"

#include <map>
#include <vector>

namespace vlm::oledb {
struct Accessor {
    DBACCESSORFLAGS flags = 0;
    std::vector<DBBINDING> bindings; // pObject points into objects
    std::vector<DBOBJECT> objects;
    DBREFCOUNT references = 1;
};

class AccessorTable {
public:
    // The IAccessor members; kind is DBACCESSOR_ROWDATA or DBACCESSOR_PARAMETERDATA, the only one the
    // owner takes.
    HRESULT Create(DBACCESSORFLAGS kind, DBACCESSORFLAGS flags, DBCOUNTITEM count, const DBBINDING bindings[],
                   HACCESSOR* accessor, DBBINDSTATUS status[]);
    HRESULT AddRef(HACCESSOR accessor, DBREFCOUNT* references);
    HRESULT Release(HACCESSOR accessor, DBREFCOUNT* references);
    HRESULT Bindings(HACCESSOR accessor, DBACCESSORFLAGS* flags, DBCOUNTITEM* count, DBBINDING** bindings);
    // null for an unknown handle.
    const Accessor* Find(HACCESSOR accessor) const;

private:
    std::map<HACCESSOR, Accessor> accessors_;
    HACCESSOR next_ = 1;
};

// Where a binding's parts lie in a consumer's buffer.
template <class T> T* BoundPart(void* data, DBBYTEOFFSET offset) {
    return reinterpret_cast<T*>(static_cast<BYTE*>(data) + offset);
}
} // namespace vlm::oledb
