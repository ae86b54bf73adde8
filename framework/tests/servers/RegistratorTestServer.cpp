// The second library of the registrator tests: its own module registrator, one widget class listed
// as a filter, and the four entry points.
#include "framework/tests/servers/RegistratorTestServer.h"
#include "framework/registration/ClassMap.h"
#include "framework/registration/Export.h"
#include "framework/registration/ModuleRegistration.h"
#include "framework/registration/RegistratorImpl.h"

class CKVBTestServerRegistrator final
    : public CKVBRegistratorImpl<CKVBTestServerRegistrator, CLSID_KVBTestServerRegistrator> {};

namespace {

// Both classes are listed with id, versioned name, plain name and description. The widget's entry
// also carries a category and the name it is listed under there.
const KVBClassMap classMap{
    KVBClassEntry<CKVBTestServerRegistrator>(
        CLSID_KVBTestServerRegistrator, "VlmTest.KVBTestServerRegistrator.1",
        "VlmTest.KVBTestServerRegistrator", "TestServerRegistrator Class"),
    KVBComponentEntry<CKVBTestWidget<kTestServerOrigin>>(
        CLSID_KVBTestServerWidget, "VlmTest.KVBTestServerWidget.1", "VlmTest.KVBTestServerWidget",
        "TestServerWidget Class", KVBCategoryFilters, "TestServerFilter"),
};

// Names the same class id as the first entry of classMap; the two have to agree for the module's
// registrator to be found.
constexpr KVBModuleRecord kModule{
    "registratortest",
    CLSID_KVBTestServerRegistrator,
    {MakeGuid("6B1E40AF-5C2D-4E8F-9A31-7D0C2B4E6F81"), "registrator test library"},
};

// Releases the module registrator when the library's statics are set up and again when they are
// torn down. Being declared after classMap, this object is destroyed before it.
struct Library {
    Library() { KVBReleaseModuleRegistrator(); }
    ~Library() { KVBReleaseModuleRegistrator(); }
} library;

} // namespace

extern "C" KVB_EXPORT HRESULT DllCanUnloadNow() {
    return vlm::ThisModule().CanUnloadNow();
}

extern "C" KVB_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return vlm::ThisModule().GetClassObject(clsid, iid, ppv);
}

extern "C" KVB_EXPORT HRESULT DllRegisterServer() {
    // The path is looked up from this function's own address, so it is that of the binary holding
    // the code.
    return KVBRegisterModule(classMap, kModule,
                             vlm::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

extern "C" KVB_EXPORT HRESULT DllUnregisterServer() {
    return KVBUnregisterModule(classMap, kModule);
}
