// KVBClassMap: the one declaration of a library's classes, each with the category listing its
// registration writes, made once at namespace scope of the library's module source:
//     const KVBClassMap classMap{
//         KVBClassEntry<CKVBSystemRegistrator>(CLSID_KVBSystemRegistrator,
//             "Components.KVBSystemRegistrator.1", "Components.KVBSystemRegistrator",
//             "SystemRegistrator Class"),
//         KVBComponentEntry<CKVBSubjectFilter>(CLSID_KVBSubjectFilter, "Components.KVBSubjectFilter.1",
//             "Components.KVBSubjectFilter", "SubjectFilter Class", KVBCategoryFilters, "SubjectFilter"),
//     };
// Like vlm::ObjectMap it declares the classes to ThisModule() of the binary it is compiled into;
// KVBRegisterModule (ModuleRegistration.h) writes the classes and the listings.
#pragma once

#include "framework/registration/Categories.h"
#include "platform/atl/ObjectMap.h"

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

// A component listed under its category key: the value name is its registered name, the data its
// class id.
struct KVBComponentListing {
    CLSID clsid;
    LONG category; // one keyed bit (Categories.h)
    std::string_view name;
};

struct KVBClassMapEntry {
    vlm::ObjectEntry object;
    LONG category = 0; // 0: not listed
    std::string_view listedName;
};

template <class T>
constexpr KVBClassMapEntry KVBClassEntry(REFCLSID clsid, std::string_view progId,
                                         std::string_view versionIndependentProgId,
                                         std::string_view description) {
    return {vlm::ObjectEntryFor<T>(clsid, progId, versionIndependentProgId, description), 0, {}};
}

// programmable: whether the class's "Programmable" key is written.
template <class T>
constexpr KVBClassMapEntry KVBComponentEntry(REFCLSID clsid, std::string_view progId,
                                             std::string_view versionIndependentProgId,
                                             std::string_view description, LONG category,
                                             std::string_view listedName, bool programmable = true) {
    return {vlm::ObjectEntryFor<T>(clsid, progId, versionIndependentProgId, description, programmable),
            category, listedName};
}

class [[gnu::visibility("hidden")]] KVBClassMap {
public:
    KVBClassMap(std::initializer_list<KVBClassMapEntry> entries) : module_(vlm::ThisModule()) {
        std::vector<vlm::ObjectEntry> objects;
        for (const KVBClassMapEntry& entry : entries) {
            objects.push_back(entry.object);
            if (entry.category)
                listings_.push_back({entry.object.clsid, entry.category, entry.listedName});
        }
        module_.DeclareObjects(objects);
    }
    KVBClassMap(const KVBClassMap&) = delete;
    KVBClassMap& operator=(const KVBClassMap&) = delete;

    const vlm::Module& Module() const {
        return module_;
    }
    std::span<const KVBComponentListing> Listings() const {
        return listings_;
    }

private:
    vlm::Module& module_;
    std::vector<KVBComponentListing> listings_;
};
