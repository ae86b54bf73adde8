// The connectors library: its classes, its start and end, and its COM entry points.
#include "connectors/ConnectorsRegistrator.h"
#include "connectors/SocketConnector.h"
#include "connectors/dialup/RAS.h"
#include "connectors/imap/IMAPBrokerFilter.h"
#include "connectors/imap/IMAPClient.h"
#include "connectors/pop3/POP3Broker.h"
#include "connectors/pop3/POP3Client.h"
#include "connectors/stores/EudoraFilter.h"
#include "connectors/stores/MAPIFilter.h"
#include "connectors/stores/OEFilter.h"
#include "connectors/stores/Rfc822Filter.h"
#include "connectors/stores/UnixMailboxFilter.h"
#include "framework/registration/ClassMap.h"
#include "framework/registration/Export.h"
#include "framework/registration/ModuleRegistration.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/com/ClassRegistry.h"

namespace {

// The one list of classes that both registration and unregistration are given, so the two stay in
// step: a class added to this library needs its entry here to be registered. An entry ties the C++
// class to its CLSID, its ProgID with the version, the ProgID without it, and a readable name.
// Clients find a class by its CLSID or ProgID, so changing either breaks those that hold the old
// one.
const KVBClassMap classMap{
    KVBClassEntry<CKVBConnectorsRegistrator>(
        CLSID_KVBConnectorsRegistrator, "Connectors.KVBConnectorsRegistrator.1",
        "Connectors.KVBConnectorsRegistrator", "ConnectorsRegistrator Class"),
    KVBClassEntry<CKVBSocketConnector>(CLSID_KVBSocketConnector, "Connectors.KVBSocketConnector.1",
                                       "Connectors.KVBSocketConnector", "KVBSocketConnector Class"),
    KVBClassEntry<CKVBUnixFilter>(CLSID_KVBUnixFilter, "Connectors.KVBUnixFilter.1",
                                  "Connectors.KVBUnixFilter", "KVBUnixFilter Class"),
    KVBClassEntry<CKVBEudoraFilter>(CLSID_KVBEudoraFilter, "Connectors.KVBEudoraFilter.1",
                                    "Connectors.KVBEudoraFilter", "KVBEudoraFilter Class"),
    KVBClassEntry<CKVBOEFilter>(CLSID_KVBOEFilter, "Connectors.KVBOEFilter.1", "Connectors.KVBOEFilter",
                                "KVBOEFilter Class"),
    KVBClassEntry<CKVBRFC822Filter>(CLSID_KVBRFC822Filter, "Connectors.KVBRFC822Filter.1",
                                    "Connectors.KVBRFC822Filter", "KVBRFC822Filter Class"),
    KVBClassEntry<CKVBMAPIFilter>(CLSID_KVBMAPIFilter, "Connectors.KVBMAPIFilter.1",
                                  "Connectors.KVBMAPIFilter", "KVBMAPIFilter Class"),
    KVBClassEntry<CKVBIMAPFilter>(CLSID_KVBIMAPFilter, "Connectors.KVBIMAPFilter.1",
                                  "Connectors.KVBIMAPFilter", "KVBIMAPFilter Class"),
    KVBClassEntry<CKVBIMAPClient>(CLSID_KVBIMAPClient, "Connectors.KVBIMAPClient.1",
                                  "Connectors.KVBIMAPClient", "KVBIMAPClient Class"),
    KVBClassEntry<CKVBPOP3Filter>(CLSID_KVBPOP3Filter, "Connectors.KVBPOP3Filter.1",
                                  "Connectors.KVBPOP3Filter", "KVBPOP3Filter Class"),
    KVBClassEntry<CKVBPOP3Client>(CLSID_KVBPOP3Client, "Connectors.KVBPOP3Client.1",
                                  "Connectors.KVBPOP3Client", "KVBPOP3Client Class"),
    KVBClassEntry<CKVBRAS>(CLSID_KVBRAS, "Connectors.KVBRAS.1", "Connectors.KVBRAS", "KVBRAS Class"),
};

// Passed to registration and unregistration alike, so both act on the same module and type
// library. The 1 and 0 repeat the version in the title; change them together.
constexpr KVBModuleRecord kModule{
    "connectors",
    CLSID_KVBConnectorsRegistrator,
    {LIBID_CONNECTORSLib, "connectors 1.0 Type Library", 1, 0, 1033},
};

// Nothing refers to this object by name: it is here for what its lifetime does, from the library's
// load to its unload. Being defined after classMap, it is destroyed before it.
const KVBLibraryLifetime library;

} // namespace

// COM asks this before it frees the library: S_OK allows the unload, S_FALSE keeps the library
// loaded. COM looks these entry points up by name, hence extern "C" on them.
extern "C" KVB_EXPORT HRESULT DllCanUnloadNow() {
    return vlm::ThisModule().CanUnloadNow();
}

// Yields the class factory for clsid, not an instance of the class. The request goes to the module
// object without classMap, which only the two registration calls below receive.
extern "C" KVB_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return vlm::ThisModule().GetClassObject(clsid, iid, ppv);
}

// Hands over the library's own path as well, since COM needs to know which file to load for a
// class.
extern "C" KVB_EXPORT HRESULT DllRegisterServer() {
    return KVBRegisterModule(classMap, kModule, KVBOwnLibraryPath());
}

// Needs no path: the classes and the module record identify what to remove.
extern "C" KVB_EXPORT HRESULT DllUnregisterServer() {
    return KVBUnregisterModule(classMap, kModule);
}
