// The components library: its classes, its start and end, and its COM entry points.
#include "accounts/Accounts.h"
#include "database/DBWriter.h"
#include "database/DatabaseIterator.h"
#include "database/DatabaseUpdate.h"
#include "engine/DebugActor.h"
#include "engine/DebugMessage.h"
#include "engine/Debugger.h"
#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
#include "engine/Message.h"
#include "engine/MessageArray.h"
#include "engine/RegistryVariable.h"
#include "engine/Rule.h"
#include "engine/RuleArray.h"
#include "engine/ScriptEngineArray.h"
#include "engine/ScriptExecuter.h"
#include "engine/ScriptExecuterItem.h"
#include "engine/ScriptExecuterItemArray.h"
#include "engine/Session.h"
#include "filters/AccountFilter.h"
#include "filters/CustomHeaderFilter.h"
#include "filters/DictionaryCondition.h"
#include "filters/DictionaryFilter.h"
#include "filters/FilterCondition.h"
#include "filters/LineFilters.h"
#include "filters/ResultCondition.h"
#include "filters/SizeFilter.h"
#include "filters/TextCondition.h"
#include "framework/holders/BSTRArray.h"
#include "framework/holders/CacheSupport.h"
#include "framework/holders/ComponentArray.h"
#include "framework/holders/ComponentHolder.h"
#include "framework/holders/ComponentHolderArray.h"
#include "framework/holders/ConditionArray.h"
#include "framework/holders/ConditionGroup.h"
#include "framework/holders/ConditionItem.h"
#include "framework/holders/ConditionItemArray.h"
#include "framework/holders/UnknownArray.h"
#include "framework/holders/UserArray.h"
#include "framework/layers/Component.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/registration/ClassMap.h"
#include "framework/registration/ComponentsRegistrator.h"
#include "framework/registration/Export.h"
#include "framework/registration/ModuleRegistration.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/registration/SystemRegistrator.h"
#include "iterators/AttachModifier.h"
#include "iterators/BlockIterator.h"
#include "iterators/BlockModifier.h"
#include "iterators/IteratorFlowActors.h"
#include "iterators/LineIterator.h"
#include "iterators/LineModifier.h"
#include "iterators/MessageActor.h"
#include "iterators/RegexpIterator.h"
#include "iterators/RegexpModifier.h"
#include "iterators/SimpleModifier.h"
#include "iterators/SourceModifier.h"
#include "iterators/Stopper.h"
#include "iterators/WordIterator.h"
#include "output/AttachmentsWriter.h"
#include "output/AutomationData.h"
#include "output/FileTemplateProcessor.h"
#include "output/FileWriter.h"
#include "output/HTMLPrinter.h"
#include "output/HTTPReader.h"
#include "output/VariableTemplateProcessor.h"
#include "parsers/BlockParser.h"
#include "parsers/DateParser.h"
#include "parsers/FormParser.h"
#include "parsers/LineParser.h"
#include "platform/com/ClassRegistry.h"
#include "programs/Calculator.h"
#include "programs/JScriptComponent.h"
#include "programs/RunDynamicLibrary.h"
#include "programs/RunExecutable.h"
#include "programs/ScriptLanguageComponents.h"
#include "senders/CheckvaneProcessor.h"
#include "senders/LocatorDrivers.h"
#include "senders/MessageSender.h"
#include "senders/NotePagerSender.h"
#include "senders/SMSSender.h"
#include "senders/SMTPSender.h"
#include "senders/SendwickProcessor.h"

namespace {

// An account kind's class, registered as the kinds' table names it.
template <class T> constexpr KVBClassMapEntry KVBAccountClassEntry() {
    // The search through the kinds' table is done by the compiler, once for each account class the
    // map below names, so T::clsid has to be a constant expression. The result is a position in
    // kKVBAccountKinds. A position equal to or past the table's size means that no row carries
    // this class id: with a table of 8 rows, 0 to 7 are usable and 8 is refused by the next line.
    constexpr std::size_t index = KVBAccountKindIndex(T::clsid);
    // The check stands before the row is read, so a class left out of the table stops the build
    // with a message that names the table to edit. It works in one direction only: a row in
    // kKVBAccountKinds with no KVBAccountClassEntry line in classMap passes unnoticed here, so a
    // new account kind needs both the row and the line.
    static_assert(index < std::size(kKVBAccountKinds), "list the class in kKVBAccountKinds");
    // A constexpr reference can bind only to an object of static storage duration, so the kinds'
    // table has to stay a namespace-scope or static array. Nothing is copied: the names used below
    // are the table's own.
    const KVBAccountKind& kind = kKVBAccountKinds[index];
    // The class id is the same T::clsid that selected the row, so the id and the names cannot come
    // from two different kinds. The arguments keep the order of the entries written out below:
    // progId stands where those have the name ending in .1, currentId where they have the name
    // without it. To rename an account class, edit its row in the table, not this file.
    return KVBClassEntry<T>(T::clsid, kind.progId, kind.currentId, kind.className);
}

// Each entry ties a C++ class to its class id and names, in one of three ways. KVBClassEntry has
// them written out here: id, versioned name, the same name without the version, then the
// description. KVBComponentClassEntry takes no arguments, so everything is found from the type
// alone. KVBAccountClassEntry reads the names from the kinds' table. DllRegisterServer and
// DllUnregisterServer are given this same map, so a class added or removed here changes both
// together. The names are passed as spelled, some with Components and some with components in
// front, so keep the case when editing an entry.
const KVBClassMap classMap{
    KVBClassEntry<CKVBComponentsRegistrator>(
        CLSID_KVBComponentsRegistrator, "Components.KVBComponentsRegistrator.1",
        "Components.KVBComponentsRegistrator", "ComponentsRegistrator Class"),
    KVBClassEntry<CKVBSystemRegistrator>(CLSID_KVBSystemRegistrator, "Components.KVBSystemRegistrator.1",
                                         "Components.KVBSystemRegistrator", "SystemRegistrator Class"),
    KVBClassEntry<CKVBPropertyArray>(CLSID_KVBPropertyArray, "Components.KVBPropertyArray.1",
                                     "Components.KVBPropertyArray", "PropertyArray Class"),
    KVBClassEntry<CKVBUnknownArray>(CLSID_KVBUnknownArray, "Components.KVBUnknownArray.1",
                                    "Components.KVBUnknownArray", "UnknownArray Class"),
    KVBClassEntry<CKVBUserArray>(CLSID_KVBUserArray, "Components.KVBUserArray.1", "Components.KVBUserArray",
                                 "UserArray Class"),
    KVBClassEntry<CKVBBSTRArray>(CLSID_KVBBSTRArray, "Components.KVBBSTRArray.1", "Components.KVBBSTRArray",
                                 "BSTRArray Class"),
    KVBClassEntry<CKVBComponent>(CLSID_KVBComponent, "Components.KVBComponent.1", "Components.KVBComponent",
                                 "KVBComponent Class"),
    KVBClassEntry<CKVBComponentArray>(CLSID_KVBComponentArray, "Components.KVBComponentArray.1",
                                      "Components.KVBComponentArray", "ComponentArray Class"),
    KVBClassEntry<CKVBComponentHolder>(CLSID_KVBComponentHolder, "Components.KVBComponentHolder.1",
                                       "Components.KVBComponentHolder", "ComponentHolder Class"),
    KVBClassEntry<CKVBComponentHolderArray>(
        CLSID_KVBComponentHolderArray, "Components.KVBComponentHolderArray.1",
        "Components.KVBComponentHolderArray", "ComponentHolderArray Class"),
    KVBClassEntry<CKVBConditionArray>(CLSID_KVBConditionArray, "Components.KVBConditionArray.1",
                                      "Components.KVBConditionArray", "ConditionArray Class"),
    KVBClassEntry<CKVBConditionItem>(CLSID_KVBConditionItem, "Components.KVBConditionItem.1",
                                     "Components.KVBConditionItem", "ConditionItem Class"),
    KVBClassEntry<CKVBConditionItemArray>(CLSID_KVBConditionItemArray, "Components.KVBConditionItemArray.1",
                                          "Components.KVBConditionItemArray", "ConditionItemArray Class"),
    KVBComponentClassEntry<CKVBConditionGroup>(),
    KVBClassEntry<CKVBCacheSupport>(CLSID_KVBCacheSupport, "Components.KVBCacheSupport.1",
                                    "Components.KVBCacheSupport", "CacheSupport Class"),
    KVBClassEntry<CKVBSession>(CLSID_KVBSession, "Components.KVBSession.1", "Components.KVBSession",
                               "Session Class"),
    KVBClassEntry<CKVBMessageVariable>(CLSID_KVBMessageVariable, "components.KVBMessageVariable.1",
                                       "components.KVBMessageVariable", "KVBMessageVariable Class"),
    KVBClassEntry<CKVBSessionVariable>(CLSID_KVBSessionVariable, "components.KVBSessionVariable.1",
                                       "components.KVBSessionVariable", "KVBSessionVariable Class"),
    KVBClassEntry<CKVBProgramVariable>(CLSID_KVBProgramVariable, "components.KVBProgramVariable.1",
                                       "components.KVBProgramVariable", "KVBProgramVariable Class"),
    KVBClassEntry<CKVBStartupVariable>(CLSID_KVBStartupVariable, "components.KVBStartupVariable.1",
                                       "components.KVBStartupVariable", "KVBStartupVariable Class"),
    KVBClassEntry<CKVBRegistryVariable>(CLSID_KVBRegistryVariable, "components.KVBRegistryVariable.1",
                                        "components.KVBRegistryVariable", "KVBRegistryVariable Class"),
    KVBClassEntry<CKVBTempVariable>(CLSID_KVBTempVariable, "components.KVBTempVariable.1",
                                    "components.KVBTempVariable", "KVBTempVariable Class"),
    KVBClassEntry<CKVBGlobalVariableArray>(
        CLSID_KVBGlobalVariableArray, "components.KVBGlobalVariableArray.1",
        "components.KVBGlobalVariableArray", "KVBGlobalVariableArray Class"),
    KVBClassEntry<CKVBRule>(CLSID_KVBRule, "Components.KVBRule.1", "Components.KVBRule", "KVBRule Class"),
    KVBClassEntry<CKVBRuleArray>(CLSID_KVBRuleArray, "Components.KVBRuleArray.1", "Components.KVBRuleArray",
                                 "KVBRuleArray Class"),
    KVBClassEntry<CKVBScriptExecuter>(CLSID_KVBScriptExecuter, "Components.KVBScriptExecuter.1",
                                      "Components.KVBScriptExecuter", "ScriptExecuter Class"),
    KVBClassEntry<CKVBScriptExecuterItem>(CLSID_KVBScriptExecuterItem, "Components.KVBScriptExecuterItem.1",
                                          "Components.KVBScriptExecuterItem", "ScriptExecuterItem Class"),
    KVBClassEntry<CKVBScriptEngineArray>(CLSID_KVBScriptEngineArray, "Components.KVBScriptEngineArray.1",
                                         "Components.KVBScriptEngineArray", "ScriptEngineArray Class"),
    KVBClassEntry<CKVBScriptExecuterItemArray>(
        CLSID_KVBScriptExecuterItemArray, "Components.KVBScriptExecuterItemArray.1",
        "Components.KVBScriptExecuterItemArray", "ScriptExecuterItemArray Class"),
    KVBClassEntry<CKVBDebugger>(CLSID_KVBDebugger, "Components.KVBDebugger.1", "Components.KVBDebugger",
                                "Debugger Class"),
    KVBComponentClassEntry<CKVBDebugActor>(),
    KVBComponentClassEntry<CKVBDebugMessage>(),
    KVBClassEntry<CKVBMessage>(CLSID_KVBMessage, "Components.KVBMessage.1", "Components.KVBMessage",
                               "KVBMessage Class"),
    KVBClassEntry<CKVBMessageArray>(CLSID_KVBMessageArray, "Components.KVBMessageArray.1",
                                    "Components.KVBMessageArray", "KVBMessageArray Class"),
    KVBComponentClassEntry<CKVBSubjectFilter>(),
    KVBComponentClassEntry<CKVBEmailFilter>(),
    KVBComponentClassEntry<CKVBSenderNameFilter>(),
    KVBComponentClassEntry<CKVBRecipientEmailFilter>(),
    KVBComponentClassEntry<CKVBRecipientNameFilter>(),
    KVBComponentClassEntry<CKVBResultCondition>(),
    KVBComponentClassEntry<CKVBFilterCondition>(),
    KVBComponentClassEntry<CKVBTextCondition>(),
    KVBComponentClassEntry<CKVBBlockParser>(),
    KVBComponentClassEntry<CKVBLineParser>(),
    KVBComponentClassEntry<CKVBDateParser>(),
    KVBComponentClassEntry<CKVBFormParser>(),
    KVBComponentClassEntry<CKVBDictionaryCondition>(),
    KVBComponentClassEntry<CKVBDictionaryFilter>(),
    KVBComponentClassEntry<CKVBAccountFilter>(),
    KVBComponentClassEntry<CKVBCustomHeaderFilter>(),
    KVBComponentClassEntry<CKVBSizeFilter>(),
    KVBComponentClassEntry<CKVBBlockIterator>(),
    KVBComponentClassEntry<CKVBLineIterator>(),
    KVBComponentClassEntry<CKVBWordIterator>(),
    KVBComponentClassEntry<CKVBRegexpIterator>(),
    KVBComponentClassEntry<CKVBStopActor>(),
    KVBComponentClassEntry<CKVBIteratorBreak>(),
    KVBComponentClassEntry<CKVBIteratorContinue>(),
    KVBComponentClassEntry<CKVBMessageActor>(),
    KVBComponentClassEntry<CKVBBlockModifier>(),
    KVBComponentClassEntry<CKVBLineModifier>(),
    KVBComponentClassEntry<CKVBSimpleModifier>(),
    KVBComponentClassEntry<CKVBSourceModifier>(),
    KVBComponentClassEntry<CKVBAttachModifier>(),
    KVBComponentClassEntry<CKVBRegexpModifier>(),
    KVBComponentClassEntry<CKVBFileLineProcessor>(),
    KVBComponentClassEntry<CKVBVariableTemplateProcessor>(),
    KVBComponentClassEntry<CKVBFileTemplateProcessor>(),
    KVBComponentClassEntry<CKVBAutomationData>(),
    KVBComponentClassEntry<CKVBAttachProcessor>(),
    KVBComponentClassEntry<CKVBHTTPReader>(),
    KVBComponentClassEntry<CKVBHTMLPrinter>(),
    KVBComponentClassEntry<CKVBSMTPProcessor>(),
    KVBComponentClassEntry<CKVBMessageSender>(),
    KVBComponentClassEntry<CKVBFNXProcessor>(),
    KVBComponentClassEntry<CKVBHRLProcessor>(),
    KVBComponentClassEntry<CKVBSWKProcessor>(),
    KVBComponentClassEntry<CKVBCKVProcessor>(),
    KVBComponentClassEntry<CKVBSMSSender>(),
    KVBComponentClassEntry<CKVBNotePagerSender>(),
    KVBComponentClassEntry<CKVBCalculator>(),
    KVBComponentClassEntry<CKVBEXEProcessor>(),
    KVBComponentClassEntry<CKVBDLLProcessor>(),
    KVBComponentClassEntry<CKVBJScriptProcessor>(),
    KVBComponentClassEntry<CKVBVBScriptCode>(),
    KVBComponentClassEntry<CKVBPerlScriptCode>(),
    KVBComponentClassEntry<CKVBRubyScriptCode>(),
    KVBComponentClassEntry<CKVBPytonScriptCode>(),
    KVBComponentClassEntry<CKVBTclScriptCode>(),
    KVBComponentClassEntry<CKVBDBWriter>(),
    KVBComponentClassEntry<CKVBDatabaseUpdate>(),
    KVBComponentClassEntry<CKVBDatabaseIterator>(),
    KVBAccountClassEntry<CKVBUser>(),
    KVBAccountClassEntry<CKVBIMAPAccount>(),
    KVBAccountClassEntry<CKVBUnixAccount>(),
    KVBAccountClassEntry<CKVBRFC822Account>(),
    KVBAccountClassEntry<CKVBEudoraAccount>(),
    KVBAccountClassEntry<CKVBOE56Account>(),
    KVBAccountClassEntry<CKVBMAPIAccount>(),
    KVBAccountClassEntry<CKVBSimpleMAPI>(),
};

// This is what registration needs to know of the library as a whole, beside its classes: its name,
// its registrator's class id, its type library and the category keys. The registrator is also an
// entry of classMap, and the two must go on naming the same class id. The version stands twice, as
// text in "components 1.0 Type Library" and as the numbers 1 and 0 after it, so change them
// together. Being constexpr, the record is complete at compile time, the GUID parsed from its text
// included.
constexpr KVBModuleRecord kModule{
    "components",
    CLSID_KVBComponentsRegistrator,
    {MakeGuid("1DE1D913-02C4-4735-A5C8-C5DDFCE364D0"), "components 1.0 Type Library", 1, 0, 1033},
    KVBAllCategoryKeys,
};

// No code here uses this object by name: whatever it does happens in its constructor and
// destructor, which run when the library is loaded and when it is unloaded or the process ends. It
// must therefore stay at namespace scope; inside a function it would begin and end at other times.
// Within one source file, objects built at run time are constructed in order of definition and
// destroyed in reverse, so its place after classMap matters: when both are built that way, the map
// exists before it starts and still exists while it ends.
const KVBLibraryLifetime library;

} // namespace

// COM calls this to ask whether the library may be unloaded. By the COM convention S_OK means yes
// and S_FALSE means that it is still in use. S_FALSE is 1, which SUCCEEDED accepts, so a caller
// has to compare the result with S_OK itself. The C linkage keeps the name unmangled, so that a
// loader can find it by its plain text; the same holds for the three entry points below.
extern "C" KVB_EXPORT HRESULT DllCanUnloadNow() {
    return vlm::ThisModule().CanUnloadNow();
}

// COM calls this to get the class object, usually a class factory, from which instances of clsid
// are made. By the COM convention a successful call leaves in ppv a reference that the caller must
// release.
extern "C" KVB_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    // The arguments and the result pass through unchanged, with no check of ppv at this level. The
    // class map is not handed over here, so the lookup of clsid belongs to the module object, the
    // same one that answers DllCanUnloadNow.
    return vlm::ThisModule().GetClassObject(clsid, iid, ppv);
}

// The path is asked for at each call and not fixed at build time, so registration is given the
// place the library is loaded from now. After the file is moved, this has to be called again for
// the new path to be passed on.
extern "C" KVB_EXPORT HRESULT DllRegisterServer() {
    return KVBRegisterModule(classMap, kModule, KVBOwnLibraryPath());
}

// No path is needed here: the classes and the module record alone say what to take out, so the
// call does not depend on where the library lies.
extern "C" KVB_EXPORT HRESULT DllUnregisterServer() {
    // The map and the record are those of the running build. If a class id or the type library's
    // GUID changes between builds, the new build passes only the new value, so unregister with the
    // old build before replacing it.
    return KVBUnregisterModule(classMap, kModule);
}
