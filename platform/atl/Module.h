// A library's module: what keeps it loaded, and the classes it serves to DllGetClassObject.
//
// Each shared library and executable has its own module, ThisModule(). Every object built on
// ComClass holds a lock on the module of the binary its code lives in from construction to
// destruction; LockServer adds locks of its own. A library declares its classes once with an
// ObjectMap (ObjectMap.h) and exports thin wrappers:
//     extern "C" HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** p)
//         { return vlm::ThisModule().GetClassObject(c, i, p); }
//     extern "C" HRESULT DllCanUnloadNow() { return vlm::ThisModule().CanUnloadNow(); }
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>
#include <span>
#include <string_view>
#include <vector>

namespace vlm {
// Creates an object of one class the way IClassFactory::CreateInstance does.
using CreatorFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// One creatable class, as the class factory and the registration see it.
struct ObjectEntry {
    CLSID clsid;
    CreatorFunction create;
    std::string_view progId;                   // "Velmora.Rule.1"
    std::string_view versionIndependentProgId; // "Velmora.Rule"
    std::string_view description;
    std::string_view threadingModel = "Apartment";
    // Registration writes the class's "Programmable" key.
    bool programmable = true;
};

class Module {
public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Adds classes to the map, during static initialisation (never while GetClassObject runs).
    void DeclareObjects(std::span<const ObjectEntry> objects);
    // Every declared class in declaration order: what DllRegisterServer writes.
    std::span<const ObjectEntry> Objects() const { return objects_; }
    // The declared class clsid, or null.
    const ObjectEntry* Find(REFCLSID clsid) const;

    // Objects alive plus server locks; each returns the new count.
    LONG Lock() { return locks_.fetch_add(1, std::memory_order_relaxed) + 1; }
    LONG Unlock() { return locks_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    LONG LockCount() const { return locks_.load(std::memory_order_acquire); }
    // DllCanUnloadNow: S_OK when nothing holds the module, else S_FALSE.
    HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }

    // DllGetClassObject: a class factory for clsid whose LockServer locks this module.
    // E_POINTER without ppv; CLASS_E_CLASSNOTAVAILABLE for a class not declared here;
    // E_NOINTERFACE when the factory does not answer iid. *ppv is null on every failure.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv);

private:
    std::vector<ObjectEntry> objects_;
    std::atomic<LONG> locks_{0};
};

// The module of the binary this is compiled into (hidden: never shared between binaries). It is
// never destroyed, so objects released during process exit still find it.
[[gnu::visibility("hidden")]] inline Module& ThisModule() {
    static Module& module = *new Module;
    return module;
}
} // namespace vlm
