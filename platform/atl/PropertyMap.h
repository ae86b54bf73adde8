// Property maps: a class's table of persisted properties, read by the persistence and property-page
// helpers through the class's dispatch interfaces.
//
// A class declares its map as
//     static const vlm::PropertyMapEntry* GetPropertyMap() {
//         static constexpr vlm::PropertyMapEntry map[] = {
//             vlm::PropEntry(u"ScriptName", 1, CLSID_NULL),
//             vlm::PropEntryEx(u"Flags", 7, CLSID_NULL, IKVBRule::iid),
//             vlm::PropMapEnd(),
//         };
//         return map;
//     }
// The table ends at the first entry whose property-page pointer is null. Entries without a name
// (PropPage) name a property page only and are skipped by whoever walks the properties.
#pragma once

#include "platform/com/Dispatch.h"

#include <span>

namespace vlm {
struct PropertyMapEntry {
    const OLECHAR* name;       // the property's name, or null
    DISPID dispid;             // its id in the dispatch interface below
    const CLSID* propertyPage; // null only in the terminating entry
    const IID* dispatchIid;    // the dual interface that reads and writes it
    DWORD offset;              // member data of a map that binds members; 0 otherwise
    DWORD size;
    VARTYPE vt;
};

// A property read and written through IDispatch.
constexpr PropertyMapEntry PropEntry(const OLECHAR* name, DISPID dispid, const CLSID& page) {
    return {name, dispid, &page, &IID_IDispatch, 0, 0, VT_EMPTY};
}
// A property read and written through the dual interface iid.
constexpr PropertyMapEntry PropEntryEx(const OLECHAR* name, DISPID dispid, const CLSID& page,
                                       const IID& iid) {
    return {name, dispid, &page, &iid, 0, 0, VT_EMPTY};
}
// A property page of the class, without a property.
constexpr PropertyMapEntry PropPage(const CLSID& page) {
    return {nullptr, 0, &page, &IID_NULL, 0, 0, VT_EMPTY};
}
constexpr PropertyMapEntry PropMapEnd() {
    return {nullptr, 0, nullptr, &IID_NULL, 0, 0, VT_EMPTY};
}

// The entries of map before its terminator; empty for a null map.
inline std::span<const PropertyMapEntry> PropertyMapEntries(const PropertyMapEntry* map) {
    std::size_t n = 0;
    while (map && map[n].propertyPage)
        ++n;
    return {map, n};
}
} // namespace vlm
