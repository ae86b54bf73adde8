// The declaration of the classes a library serves, made once at namespace scope:
//     const vlm::ObjectMap objectMap{
//         vlm::ObjectEntryFor<CRule>(CLSID_KVBRule, "Velmora.Rule.1", "Velmora.Rule", "Velmora Rule"),
//     };
// It fills ThisModule() of the binary it is compiled into.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/atl/Module.h"

#include <initializer_list>

namespace vlm {
template <class T>
constexpr ObjectEntry ObjectEntryFor(REFCLSID clsid, std::string_view progId,
                                     std::string_view versionIndependentProgId, std::string_view description,
                                     bool programmable = true) {
    ObjectEntry entry{clsid, &CreateInstance<T>, progId, versionIndependentProgId, description};
    entry.programmable = programmable;
    return entry;
}

class [[gnu::visibility("hidden")]] ObjectMap{public : ObjectMap(std::initializer_list<ObjectEntry> objects){
    ThisModule().DeclareObjects(std::span(objects.begin(), objects.size()));
} // namespace vlm
}
;
} // namespace vlm
