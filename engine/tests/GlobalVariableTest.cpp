/*
 * Checks the behaviour shared by the global variable kinds and the few points where they differ.
 * Small helpers create a named variable and read its texts; the tests then cover types, default
 * and current value, reference counts, access through IDispatchEx and registration with a
 * recording script engine. Names a script cannot hold are followed twice: first that they never
 * reach the engine, then that each is logged once. The logging test installs a process-wide host
 * lookup and must put the former one back.
 */
#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
#include "engine/RegistryVariable.h"
#include "engine/tests/DebuggerTestObjects.h"
#include "framework/host/HostServices.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace global_variable_test {

namespace {

// The variable is named but not initialized, so its value is still empty until a test calls
// Initialize or put_value.
template <class T> ComPtr<IKVBGlobalVariable> Make(const char16_t* name = u"Counter") {
    ComPtr<T> object;
    EXPECT_EQ(vlm::CreateObject(object), S_OK);
    ComPtr<IKVBGlobalVariable> variable(object.Get());
    variable->put_Name(vlm::Bstr(name).Get());
    return variable;
}

// Takes the getter as a member pointer, so one helper serves each text property. The returned
// string is owned by the local Bstr and freed on return.
std::string Text(HRESULT (IKVBGlobalVariable::*get)(BSTR*), IKVBGlobalVariable* variable) {
    vlm::Bstr text;
    EXPECT_EQ((variable->*get)(text.ReleaseAndGetAddressOf()), S_OK);
    return vlm::WideToAnsi(text.View());
}

std::string Value(IKVBGlobalVariable* variable) {
    return Text(&IKVBGlobalVariable::get_value, variable);
}

// typePut is the result expected from put_Type: success for the temporary kind, E_NOTIMPL for the
// others.
struct Kind {
    const char* name;
    std::function<ComPtr<IKVBGlobalVariable>()> make;
    LONG type;
    HRESULT typePut;
};

const std::vector<Kind>& Kinds() {
    // Built once, on the first call. It holds functions that make variables rather than variables,
    // so no test sees changes left by another.
    static const std::vector<Kind> kinds = {
        {"message", [] { return Make<CKVBMessageVariable>(); }, 0, E_NOTIMPL},
        {"session", [] { return Make<CKVBSessionVariable>(); }, 1, E_NOTIMPL},
        {"program", [] { return Make<CKVBProgramVariable>(); }, 2, E_NOTIMPL},
        {"startup", [] { return Make<CKVBStartupVariable>(); }, 3, E_NOTIMPL},
        {"registry", [] { return Make<CKVBRegistryVariable>(); }, 4, E_NOTIMPL},
        {"temporary", [] { return Make<CKVBTempVariable>(); }, 5, S_OK},
    };
    return kinds;
}

TEST(GlobalVariable, EachKindHasItsTypeAndOnlyTheTemporaryKindTakesAnother) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        ComPtr<IKVBGlobalVariable> variable = kind.make();
        LONG type = -1;
        EXPECT_EQ(variable->get_Type(&type), S_OK);
        EXPECT_EQ(type, kind.type);
        EXPECT_EQ(variable->put_Type(1), kind.typePut);
        variable->get_Type(&type);
        // The temporary kind goes from 5 to 1. The others keep their own type, which for the
        // session kind is 1 already, so there only the returned code shows the refusal.
        EXPECT_EQ(type, kind.typePut == S_OK ? 1 : kind.type);
        EXPECT_EQ(variable->get_Type(nullptr), E_POINTER);
    }
}

TEST(GlobalVariable, TextsAreCopiedInAndOutAndResetTakesTheDefault) {
    ComPtr<IKVBGlobalVariable> variable = Make<CKVBSessionVariable>(u"Total");
    variable->put_Group(vlm::Bstr(u"Orders|Sums").Get());
    variable->put_Comment(vlm::Bstr(u"running total").Get());
    variable->put_DefaultValue(vlm::Bstr(u"0").Get());
    EXPECT_EQ(Text(&IKVBGlobalVariable::get_Name, variable.Get()), "Total");
    EXPECT_EQ(Text(&IKVBGlobalVariable::get_Group, variable.Get()), "Orders|Sums");
    EXPECT_EQ(Text(&IKVBGlobalVariable::get_Comment, variable.Get()), "running total");
    // Setting a default does not touch the value; that takes Initialize or Reset. Initialize also
    // works without an array.
    EXPECT_EQ(Value(variable.Get()), "");

    EXPECT_EQ(variable->Initialize(nullptr), S_OK);
    EXPECT_EQ(Value(variable.Get()), "0");
    vlm::Bstr text(u"41 \u00e4");
    variable->put_value(text.Get());
    vlm::Bstr out;
    variable->get_value(out.ReleaseAndGetAddressOf());
    EXPECT_EQ(out.View(), u"41 \u00e4");
    // The text read is a separate copy, so the caller may free it without harming the one the
    // variable or the earlier put holds.
    EXPECT_NE(out.Get(), text.Get());
    EXPECT_EQ(variable->Reset(), S_OK);
    EXPECT_EQ(Value(variable.Get()), "0");
    // Null sets an empty value, not the default: Reset had just brought back 0, and now nothing is
    // left of it.
    EXPECT_EQ(variable->put_value(nullptr), S_OK);
    EXPECT_EQ(Value(variable.Get()), "");
    EXPECT_EQ(variable->get_value(nullptr), E_POINTER);
}

TEST(GlobalVariable, InitializeHoldsNoReferenceToTheArray) {
    ComPtr<CKVBGlobalVariableArray> array;
    vlm::CreateObject(array);
    ComPtr<IKVBGlobalVariable> variable = Make<CKVBMessageVariable>();
    variable->put_DefaultValue(vlm::Bstr(u"start").Get());
    array->put_Item(variable.Get(), nullptr);
    EXPECT_EQ(variable->Initialize(static_cast<IKVBGlobalVariableArray*>(array.Get())), S_OK);
    EXPECT_EQ(Value(variable.Get()), "start");
    // Only the test's own reference: a variable holding its array would keep both alive.
    array->AddRef();
    // Release returns what is left, here 1 + 1 - 1 = 1. The array holds the variable, so a counted
    // pointer back would form a cycle and show up as 2.
    EXPECT_EQ(array->Release(), 1u);
}

TEST(GlobalVariable, ScriptsReachTheValueThroughIDispatchEx) {
    ComPtr<IKVBGlobalVariable> variable = Make<CKVBProgramVariable>();
    ComPtr<IDispatchEx> dispatch;
    ASSERT_EQ(QueryInterfaceTo(variable.Get(), dispatch), S_OK);
    ComPtr<IDispatch> plain;
    EXPECT_EQ(QueryInterfaceTo(variable.Get(), plain), S_OK);
    // The kind offers no stream interface, which is why arrays leave such variables out when they
    // are saved.
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(QueryInterfaceTo(variable.Get(), persist), E_NOINTERFACE);

    DISPID id = 99;
    // The name is found in capitals even though a case-sensitive match is asked for: lookups
    // ignore case whatever the flag says.
    EXPECT_EQ(dispatch->GetDispID(vlm::Bstr(u"VALUE").Get(), fdexNameCaseSensitive, &id), S_OK);
    EXPECT_EQ(id, DISPID_VALUE);
    EXPECT_EQ(dispatch->GetDispID(vlm::Bstr(u"Comment").Get(), 0, &id), S_OK);
    EXPECT_EQ(id, 3);
    // This flag asks for a missing member to be created. The set of members is fixed, so the name
    // stays unknown.
    EXPECT_EQ(dispatch->GetDispID(vlm::Bstr(u"nothing").Get(), fdexNameEnsure, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(dispatch->GetDispID(nullptr, 0, &id), DISP_E_UNKNOWNNAME);

    // What components do with a script variable works on a global one.
    vlm::Variant number(int32_t{42});
    // A number goes in, but the variable keeps text: 42 comes back as the string 42 and no longer
    // as an integer.
    EXPECT_EQ(PutVariableValueEx(plain.Get(), number.Get()), S_OK);
    vlm::Variant read;
    EXPECT_EQ(GetVariableValueEx(plain.Get(), read.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(read.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string_view(read->bstrVal), u"42");
    EXPECT_EQ(Value(variable.Get()), "42");

    BSTR name = nullptr;
    DWORD properties = 0;
    DISPID next = 0;
    IUnknown* parent = nullptr;
    // With fixed members there is nothing to delete or list, so the rest of IDispatchEx answers
    // E_NOTIMPL.
    EXPECT_EQ(dispatch->DeleteMemberByName(vlm::Bstr(u"value").Get(), 0), E_NOTIMPL);
    EXPECT_EQ(dispatch->DeleteMemberByDispID(DISPID_VALUE), E_NOTIMPL);
    EXPECT_EQ(dispatch->GetMemberProperties(DISPID_VALUE, 0, &properties), E_NOTIMPL);
    EXPECT_EQ(dispatch->GetMemberName(DISPID_VALUE, &name), E_NOTIMPL);
    EXPECT_EQ(dispatch->GetNextDispID(0, DISPID_STARTENUM, &next), E_NOTIMPL);
    EXPECT_EQ(dispatch->GetNameSpaceParent(&parent), E_NOTIMPL);
}

TEST(GlobalVariable, EngineRegisterDeclaresTheNameAndHandsOverTheVariable) {
    ComPtr<IKVBGlobalVariable> variable = Make<CKVBStartupVariable>(u"Customer");
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    EXPECT_EQ(variable->EngineRegister(engine.Get()), S_OK);
    // The name is declared before the object is handed over under it, and the engine receives the
    // variable itself, not a copy.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"Variable|Customer", "Item|Customer|6"}));
    ASSERT_EQ(engine->items.size(), 1u);
    ComPtr<IKVBGlobalVariable> handed;
    EXPECT_EQ(engine->items[0].As(handed), S_OK);
    EXPECT_EQ(handed.Get(), variable.Get());

    // Makes the recording engine refuse the item, to show that its error reaches the caller
    // unchanged.
    engine->itemResult = E_INVALIDARG;
    EXPECT_EQ(variable->EngineRegister(engine.Get()), E_INVALIDARG);
    EXPECT_EQ(variable->EngineRegister(nullptr), E_POINTER);
}

TEST(GlobalVariable, ANameTheScriptCannotHoldStaysOutOfIt) {
    // "Number" would replace the script's own Number for the whole rule; "order-no" is no name at all.
    for (const char16_t* name : {u"Number", u"Math", u"order-no", u"a b"}) {
        ComPtr<IKVBGlobalVariable> variable = Make<CKVBStartupVariable>(name);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        // Leaving a name out counts as success, so one unusable name need not stop the
        // registration of other variables.
        EXPECT_EQ(variable->EngineRegister(engine.Get()), S_OK);
        EXPECT_EQ(engine->calls, std::vector<std::string>{}) << vlm::WideToAnsi(name);
    }
}

// The host's logger and system object, as the variables' reports reach them without a debugger.
struct HostObjects {
    ComPtr<DebuggerTestLogger> logger;
    ComPtr<DebuggerTestSystem> system;
};

// The lookup is a plain function and cannot capture a test's locals, so the objects it hands out
// live in this shared static.
HostObjects& Host() {
    static HostObjects objects;
    return objects;
}

// Copying the pointer adds a reference and Detach passes it to the caller, who must release it.
// Any other interface gives null, still with S_OK.
HRESULT LookUpHost(REFIID iid, IUnknown** out) {
    *out = nullptr;
    if (iid == IKVBLogger::iid)
        *out = static_cast<IKVBLogger*>(ComPtr<DebuggerTestLogger>(Host().logger).Detach());
    else if (iid == IKVBSystemObject::iid)
        *out = static_cast<IKVBSystemObject*>(ComPtr<DebuggerTestSystem>(Host().system).Detach());
    return S_OK;
}

TEST(GlobalVariable, ANameTheScriptCannotHoldIsReportedOncePerName) {
    // Both objects are created before the lookup is installed, so a failed ASSERT here leaves the
    // former lookup in place.
    ASSERT_EQ(vlm::CreateObject(Host().logger), S_OK);
    ASSERT_EQ(vlm::CreateObject(Host().system), S_OK);
    const vlm::HostServiceLookup previous = vlm::SetHostServiceLookup(&LookUpHost);
    const auto warnings = [] {
        return std::count_if(Host().logger->entries.begin(), Host().logger->entries.end(),
                             [](const DebuggerTestEntry& entry) { return entry.type == kKVBLogWarning; });
    };
    ComPtr<IKVBGlobalVariable> variable = Make<CKVBStartupVariable>(u"order-no");
    // Every rule of every message registers the variables anew.
    for (int run = 0; run < 3; ++run) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(variable->EngineRegister(engine.Get()), S_OK);
    }
    // Each run used a new engine, so the memory of what was reported does not depend on the
    // engine. Renaming the same variable to another unusable name then brings the second warning.
    EXPECT_EQ(warnings(), 1);
    variable->put_Name(vlm::Bstr(u"Math").Get());
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    EXPECT_EQ(variable->EngineRegister(engine.Get()), S_OK);
    EXPECT_EQ(warnings(), 2);
    // The former lookup goes back first, so nothing asks for the host objects once they are
    // dropped. Clearing them matters because the static would otherwise hold them until the
    // program ends.
    vlm::SetHostServiceLookup(previous);
    Host() = {};
}

} // namespace

} // namespace global_variable_test
