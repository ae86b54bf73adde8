// The spreadsheet library: its classes, its start and end, and its COM entry points.
#include "framework/registration/ClassMap.h"
#include "framework/registration/Export.h"
#include "framework/registration/ModuleRegistration.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/com/ClassRegistry.h"
#include "zintar/ExcelAccess.h"
#include "zintar/ExcelCacheItem.h"
#include "zintar/ExcelIterator.h"
#include "zintar/ExcelThread.h"
#include "zintar/ZintarRegistrator.h"

namespace {

const KVBClassMap classMap{
    KVBComponentClassEntry<CKVBExcelAccess>(),
    KVBComponentClassEntry<CKVBExcelIterator>(),
    KVBClassEntry<CKVBExcelCacheItem>(CLSID_KVBExcelCacheItem, "Zintar.KVBExcelCacheItem.1",
                                      "Zintar.KVBExcelCacheItem", "KVBExcelCacheItem Class"),
    KVBClassEntry<CKVBZintarRegistrator>(CLSID_KVBZintarRegistrator, "Zintar.KVBZintarRegistrator.1",
                                         "Zintar.KVBZintarRegistrator", "KVBZintarRegistrator Class"),
};

constexpr KVBModuleRecord kModule{
    "zintar",
    CLSID_KVBZintarRegistrator,
    {LIBID_ZINTARLib, "zintar 1.0 Type Library", 1, 0, 1033},
};

const KVBLibraryLifetime library;

// A host that never shut the chain down still must not leave the worker running in code that is
// about to be unloaded.
struct WorkerStopAtUnload {
    WorkerStopAtUnload() = default;
    WorkerStopAtUnload(const WorkerStopAtUnload&) = delete;
    WorkerStopAtUnload& operator=(const WorkerStopAtUnload&) = delete;
    ~WorkerStopAtUnload() { KVBStopExcelThread(); }
} const workerStop;

} // namespace

extern "C" KVB_EXPORT HRESULT DllCanUnloadNow() {
    return vlm::ThisModule().CanUnloadNow();
}

extern "C" KVB_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return vlm::ThisModule().GetClassObject(clsid, iid, ppv);
}

extern "C" KVB_EXPORT HRESULT DllRegisterServer() {
    return KVBRegisterModule(classMap, kModule, KVBOwnLibraryPath());
}

extern "C" KVB_EXPORT HRESULT DllUnregisterServer() {
    return KVBUnregisterModule(classMap, kModule);
}
