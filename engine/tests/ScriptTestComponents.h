// One small component per kind the rule-script generator knows, each writing the fragment its kind
// is known for. The fragments are calls a script engine can run: a filter, condition or processor
// answers its public result and counts its runs. Served in-process by the engine tests and from the script
// test library (servers/ScriptTestServer.cpp) to the host's tests.
#pragma once

#include "engine/RuleScript.h"
#include "framework/layers/ActorImpl.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ConditionImpl.h"
#include "framework/layers/FilterImpl.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

#include <functional>
#include <string>

// Shared by all the component classes below, which differ in class id, category and fragment.
inline constexpr KVBComponentRegistration kScriptTestRegistration{
    "Components.KVBScriptTest.1", "Components.KVBScriptTest", "KVBScriptTest Class", 0, {}};

// Descriptor defaults and the fragment: T::Fragment(name, flags), then the item registration.
template <class T> struct ScriptTestDefaults {
    // T::category is read inside a function body, which is compiled only when used. By then T is
    // complete, so the class may define its category after naming this template as a base.
    HRESULT SetupDescriptor(IKVBComponent* descriptor) {
        return KVBSetDescriptorDefaults(descriptor, "Script Test", "ScriptTest", T::category, 1, 0);
    }
    // The name is read when the script is generated, so a name put on the descriptor after
    // creation counts. The code goes out before the item is registered, an order the recorded
    // calls of the tests depend on. The mask is ignored.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) {
        // Valid only when T derives from ScriptTestDefaults<T>, as each class below does.
        T& self = static_cast<T&>(*this);
        vlm::Bstr name;
        self.Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
        LONG flags = 0;
        self.Descriptor()->get_Flags(&flags);
        const std::string fragment = T::Fragment(vlm::WideToAnsi(name.View()), flags);
        // An empty fragment, as the filter group has, writes no code, but the item is registered
        // all the same.
        if (!fragment.empty())
            engine->put_Code(KVBBstrText(fragment).Get());
        return self.RegisterScriptItem(engine);
    }
};

// The using line puts SetupDescriptor into the class's own scope, where it is found before any
// base is searched. GenerateScript needs a real override that forwards, because the version in
// ScriptTestDefaults is not virtual and cannot stand in for the one inherited from the other base.
#define SCRIPT_TEST_COMMON(Class)                                                                            \
    static constexpr const char* helpPage = #Class;                                                          \
    using ScriptTestDefaults<Class>::SetupDescriptor;                                                        \
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override {                                   \
        return ScriptTestDefaults<Class>::GenerateScript(engine, mask);                                      \
    }

inline constexpr CLSID CLSID_ScriptTestFilter = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E01");
inline constexpr CLSID CLSID_ScriptTestCondition = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E02");
inline constexpr CLSID CLSID_ScriptTestFilterGroup = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E03");
inline constexpr CLSID CLSID_ScriptTestIterator = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E04");
inline constexpr CLSID CLSID_ScriptTestProcessor = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E05");
inline constexpr CLSID CLSID_ScriptTestStop = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E06");
inline constexpr CLSID CLSID_ScriptTestBreak = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E07");
inline constexpr CLSID CLSID_ScriptTestContinue = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E08");

// What a filter, condition or processor answers when it runs (failure fails the call, and with it
// the script), and how often it ran; onRun, when set, runs each time.
struct ScriptTestOutcome {
    // The count goes up before onRun is called, so the callback already sees the current run.
    // Since result and failure are read afterwards, a callback can still change the answer of this
    // very call. The result is written even when the call fails, and a null out is accepted.
    HRESULT Answer(LONG* out) {
        ++runs;
        if (onRun)
            onRun();
        if (out)
            *out = result;
        return failure;
    }
    LONG result = 1;
    HRESULT failure = S_OK;
    int runs = 0;
    std::function<void()> onRun;
};

// A filter: sets Retval to its result.
class CScriptTestFilter final
    : public CKVBFilterImpl<CScriptTestFilter, CLSID_ScriptTestFilter, 219,
                            KVBCommandId(KVBCommandGroup::Filters, 0), kScriptTestRegistration>,
      public ScriptTestDefaults<CScriptTestFilter>,
      public ScriptTestOutcome {
public:
    SCRIPT_TEST_COMMON(CScriptTestFilter)
    static constexpr LONG category = 0x1;
    // For F1 this gives "Retval = F1.Check(null, message);". The script passes two arguments; the
    // third parameter of Check is the value it gets back.
    static std::string Fragment(const std::string& k, LONG) {
        return "Retval = " + k + ".Check(null, message);";
    }
    HRESULT Check(IDispatch*, VARIANT, LONG* out) override { return Answer(out); }
};

// A text condition: declares its result variable.
class CScriptTestCondition final
    : public CKVBConditionImpl<CScriptTestCondition, CLSID_ScriptTestCondition, 230,
                               KVBCommandId(KVBCommandGroup::Conditions, 0), kScriptTestRegistration>,
      public ScriptTestDefaults<CScriptTestCondition>,
      public ScriptTestOutcome {
public:
    SCRIPT_TEST_COMMON(CScriptTestCondition)
    static constexpr LONG category = 0x14;
    // The answer goes to a variable of its own, C1_Retval for C1, so that checking a condition
    // does not disturb the running Retval.
    static std::string Fragment(const std::string& k, LONG) {
        return "var " + k + "_Retval = " + k + ".Check(message);";
    }
    HRESULT Check(VARIANT, LONG* out) override { return Answer(out); }
};

// The result condition: Retval, negated when the low four bits of Flags are 1.
class CScriptTestResultCondition final
    : public CKVBConditionImpl<CScriptTestResultCondition, CLSID_KVBResultCondition, 230,
                               KVBCommandId(KVBCommandGroup::Conditions, 1), kScriptTestRegistration>,
      public ScriptTestDefaults<CScriptTestResultCondition> {
public:
    // Shares category 0x14 with CScriptTestCondition but has the class id
    // CLSID_KVBResultCondition. The tests expect a different guard for it, one that looks at
    // Stopped alone.
    SCRIPT_TEST_COMMON(CScriptTestResultCondition)
    static constexpr LONG category = 0x14;
    static std::string Fragment(const std::string& k, LONG flags) {
        // Only the low four bits count: 0x1 and 0x11 both give "!Retval", while 0 and 3 give plain
        // "Retval".
        return "var " + k + "_Retval = " + ((flags & 0xF) == 1 ? "!" : "") + "Retval;";
    }
    // The fragment reads Retval directly and never calls Check, so no result needs to be written.
    HRESULT Check(VARIANT, LONG*) override { return S_OK; }
};

// The filter group: no fragment; the rule script does the grouping.
class CScriptTestFilterGroup final
    : public CKVBConditionImpl<CScriptTestFilterGroup, CLSID_ScriptTestFilterGroup, 230,
                               KVBCommandId(KVBCommandGroup::Filters, 1), kScriptTestRegistration>,
      public ScriptTestDefaults<CScriptTestFilterGroup> {
public:
    // Category 0x11 joins the filter bit 0x1, which lets the group match a filter mask, with the
    // bit 0x10 that the conditions above also carry.
    SCRIPT_TEST_COMMON(CScriptTestFilterGroup)
    static constexpr LONG category = 0x11;
    static std::string Fragment(const std::string&, LONG) { return {}; }
    HRESULT Check(VARIANT, LONG* result) override {
        if (result)
            *result = 1;
        return S_OK;
    }
};

// An iterator: declares its result variable and leaves its loop block open.
class CScriptTestIterator final
    : public CKVBIteratorImpl<CScriptTestIterator, CLSID_ScriptTestIterator, 294,
                              KVBCommandId(KVBCommandGroup::Iterators, 0), kScriptTestRegistration>,
      public ScriptTestDefaults<CScriptTestIterator> {
public:
    SCRIPT_TEST_COMMON(CScriptTestIterator)
    static constexpr LONG category = 0x100;
    // The variable turns true in the loop's update step, that is, after a pass has ended normally
    // or by continue. A break in the first pass skips that step and leaves it false. The brace
    // opened here has to be closed by whoever writes the loop body.
    static std::string Fragment(const std::string& k, LONG) {
        return "var " + k + "_Retval = false;\nfor(" + k + ".Start(message); " + k + ".Next(); " + k +
               "_Retval = true)\n{";
    }
    // The iterator methods are stubs without a sequence behind them; this class serves to produce
    // script text.
    HRESULT Start(BSTR, IDispatch*, IDispatch*, LONG*) override { return S_OK; }
    HRESULT Start2(IDispatch*, IDispatch*, IDispatch*, LONG*) override { return S_OK; }
    HRESULT AddVariable(BSTR, IDispatch*, LONG*) override { return S_OK; }
    HRESULT Next(LONG*) override { return S_OK; }
    bool Find(const char*, const char*) { return false; }
};

class CScriptTestProcessor final
    : public CKVBProcessorImpl<CScriptTestProcessor, CLSID_ScriptTestProcessor, 243,
                               KVBCommandId(KVBCommandGroup::Processors, 3), kScriptTestRegistration>,
      public ScriptTestDefaults<CScriptTestProcessor>,
      public ScriptTestOutcome {
public:
    SCRIPT_TEST_COMMON(CScriptTestProcessor)
    static constexpr LONG category = 0x4;
    // The result goes straight into Retval, so a processor that answers 0 keeps later guarded
    // components from running.
    static std::string Fragment(const std::string& k, LONG) { return "Retval = " + k + ".Execute();"; }
    HRESULT Execute(LONG* out) override { return Answer(out); }
};

// The stop, iterator-break and iterator-continue actors.
template <CLSID classId, LONG mark, const char* text>
class CScriptTestActor final
    : public CKVBActorImpl<CScriptTestActor<classId, mark, text>, classId, 253,
                           KVBCommandId(KVBCommandGroup::Actors, 1), kScriptTestRegistration>,
      public ScriptTestDefaults<CScriptTestActor<classId, mark, text>> {
public:
    // The category is the actor's own mark plus the common bit 0x8, so the stop actor has
    // 0x2000008 and a mask with 0x8 matches all three.
    SCRIPT_TEST_COMMON(CScriptTestActor)
    static constexpr LONG category = mark | 0x8;
    static std::string Fragment(const std::string&, LONG) { return text; }
};
// Named arrays are needed because a string literal cannot be a template argument. Setting Stopped
// makes every later guard fail, while the true Retval lets ExecuteRule return true, so
// message.Result stays 0.
inline constexpr char kStopFragment[] = "Retval = true;\nStopped = true;";
inline constexpr char kBreakFragment[] = "break;";
inline constexpr char kContinueFragment[] = "continue;";
using CScriptTestStop = CScriptTestActor<CLSID_ScriptTestStop, 0x2000000, kStopFragment>;
using CScriptTestBreak = CScriptTestActor<CLSID_ScriptTestBreak, 0x4000000, kBreakFragment>;
using CScriptTestContinue = CScriptTestActor<CLSID_ScriptTestContinue, 0x8000000, kContinueFragment>;
