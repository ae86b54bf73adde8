// The script test library: the script test components (ScriptTestComponents.h) in a library of their
// own with its module registrator, for the tests that run the host against registered libraries.
#include "engine/tests/ScriptTestComponents.h"
#include "framework/registration/ClassMap.h"
#include "framework/registration/Export.h"
#include "framework/registration/ModuleRegistration.h"
#include "framework/registration/RegistratorImpl.h"

// The same id is the registrator's template argument, its key in classMap and the registrator
// named by kModule, so these uses have to stay equal.
inline constexpr CLSID CLSID_KVBScriptTestRegistrator = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E20");

class CKVBScriptTestRegistrator final
    : public CKVBRegistratorImpl<CKVBScriptTestRegistrator, CLSID_KVBScriptTestRegistrator> {};

namespace {

// Registering and unregistering both walk this one map, so an entry added here is covered by both.
// Each entry gives the class id, the ProgID ending in its version, the ProgID without one, and the
// display name.
const KVBClassMap classMap{
    KVBClassEntry<CKVBScriptTestRegistrator>(
        CLSID_KVBScriptTestRegistrator, "VlmTest.KVBScriptTestRegistrator.1",
        "VlmTest.KVBScriptTestRegistrator", "ScriptTestRegistrator Class"),
    KVBClassEntry<CScriptTestFilter>(CLSID_ScriptTestFilter, "VlmTest.ScriptTestFilter.1",
                                     "VlmTest.ScriptTestFilter", "ScriptTestFilter Class"),
    KVBClassEntry<CScriptTestCondition>(CLSID_ScriptTestCondition, "VlmTest.ScriptTestCondition.1",
                                        "VlmTest.ScriptTestCondition", "ScriptTestCondition Class"),
    KVBClassEntry<CScriptTestProcessor>(CLSID_ScriptTestProcessor, "VlmTest.ScriptTestProcessor.1",
                                        "VlmTest.ScriptTestProcessor", "ScriptTestProcessor Class"),
};

// Its second id differs from the registrator's only in the last digit (7E21 against 7E20); the two
// are not interchangeable.
constexpr KVBModuleRecord kModule{
    "scripttest",
    CLSID_KVBScriptTestRegistrator,
    {MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E21"), "script test library"},
};

// A static object ties the release of the module registrator to the library's lifetime: once as it
// loads and again as it unloads. Being defined after classMap, it is constructed later and
// destroyed earlier than the map.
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

// The function passes its own address, so the path to register is looked up from loaded code and
// not from a fixed file name.
extern "C" KVB_EXPORT HRESULT DllRegisterServer() {
    return KVBRegisterModule(classMap, kModule,
                             vlm::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

extern "C" KVB_EXPORT HRESULT DllUnregisterServer() {
    return KVBUnregisterModule(classMap, kModule);
}
