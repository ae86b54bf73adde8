/*
 * Keeps lists of bindings under numeric handles, with a reference count for each. Create checks
 * and copies the consumer's bindings, together with the DBOBJECTs they point to, and hands out the
 * handle; the other methods look it up in accessors_. Release erases the entry when its count
 * reaches zero, and the handle is then unknown. Find returns a pointer into the map, so it is good
 * only until that last release.
 */
#include "platform/oledb/Accessors.h"

#include "platform/com/Memory.h"

#include <cstring>

namespace vlm::oledb {
HRESULT AccessorTable::Create(DBACCESSORFLAGS kind, DBACCESSORFLAGS flags, DBCOUNTITEM count,
                              const DBBINDING bindings[], HACCESSOR* accessor, DBBINDSTATUS status[]) {
    if (!accessor || (count && !bindings))
        return E_INVALIDARG;
    *accessor = 0;
    if (!(flags & kind))
        return E_INVALIDARG; // DB_E_BADACCESSORFLAGS in spirit: this object takes the other kind
    Accessor entry;
    entry.flags = flags;
    entry.bindings.assign(bindings, bindings + count);
    // The reserve keeps push_back below from reallocating, which would leave the pObject pointers
    // already set dangling.
    entry.objects.reserve(count);
    bool bad = false;
    for (DBCOUNTITEM i = 0; i < count; ++i) {
        DBBINDING& binding = entry.bindings[i];
        const bool ordinalOk = binding.iOrdinal > 0;
        if (status)
            status[i] = ordinalOk ? DBBINDSTATUS_OK : DBBINDSTATUS_BADORDINAL;
        bad = bad || !ordinalOk;
        if (binding.pObject) {
            entry.objects.push_back(*binding.pObject);
            binding.pObject = &entry.objects.back();
        }
    }
    // The loop runs to its end first, so status names every bad ordinal, yet nothing is stored.
    // Users of a stored binding may therefore count on iOrdinal being at least 1.
    if (bad)
        return DB_E_ERRORSOCCURRED;
    const HACCESSOR handle = next_++;
    auto [it, inserted] = accessors_.emplace(handle, std::move(entry));
    // The objects moved with the vector; point the bindings at their new place.
    std::size_t object = 0;
    // Objects were pushed in binding order: if only bindings 0 and 2 have one, they get objects[0]
    // and objects[1].
    for (DBBINDING& binding : it->second.bindings)
        if (binding.pObject)
            binding.pObject = &it->second.objects[object++];
    *accessor = handle;
    return S_OK;
}

HRESULT AccessorTable::AddRef(HACCESSOR accessor, DBREFCOUNT* references) {
    auto it = accessors_.find(accessor);
    if (it == accessors_.end())
        return DB_E_BADACCESSORHANDLE;
    ++it->second.references;
    if (references)
        *references = it->second.references;
    return S_OK;
}

HRESULT AccessorTable::Release(HACCESSOR accessor, DBREFCOUNT* references) {
    auto it = accessors_.find(accessor);
    if (it == accessors_.end())
        return DB_E_BADACCESSORHANDLE;
    const DBREFCOUNT left = --it->second.references;
    if (left == 0)
        accessors_.erase(it);
    if (references)
        *references = left;
    return S_OK;
}

HRESULT AccessorTable::Bindings(HACCESSOR accessor, DBACCESSORFLAGS* flags, DBCOUNTITEM* count,
                                DBBINDING** bindings) {
    if (!flags || !count || !bindings)
        return E_INVALIDARG;
    const Accessor* entry = Find(accessor);
    if (!entry)
        return DB_E_BADACCESSORHANDLE;
    *flags = entry->flags;
    *count = entry->bindings.size();
    *bindings = static_cast<DBBINDING*>(CoTaskMemAlloc(sizeof(DBBINDING) * entry->bindings.size() + 1));
    // The extra byte above keeps the request from being zero for an empty list.
    if (!*bindings)
        return E_OUTOFMEMORY;
    std::memcpy(*bindings, entry->bindings.data(), sizeof(DBBINDING) * entry->bindings.size());
    for (DBCOUNTITEM i = 0; i < *count; ++i)
        (*bindings)[i].pObject = nullptr; // the copies' objects would outlive nothing the caller owns
    return S_OK;
}

const Accessor* AccessorTable::Find(HACCESSOR accessor) const {
    auto it = accessors_.find(accessor);
    return it == accessors_.end() ? nullptr : &it->second;
}
} // namespace vlm::oledb
