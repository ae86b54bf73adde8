// A dual-interface object for the script engine tests: properties of each kind, methods with
// optional arguments, a default member, a child object, and a place to keep what a script hands
// over. Scripts meet it under the names the tests register it with.
#pragma once

#include "host/script/ScriptEngine.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchEx.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Script calls arrive by name or dispatch id and are routed through the DispatchTable below, so a
// method added here stays out of a script's reach until it has an entry there. Properties come as
// a get and a put method; Kept, Item, Value and Child have no put and are read-only to scripts.
struct ITestProbe : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("7C3A9E20-1B4D-4F6A-8E2C-5D9B0A1F3E47");
    virtual HRESULT get_Result(VARIANT* value) = 0;
    virtual HRESULT put_Result(VARIANT value) = 0;
    virtual HRESULT Parse() = 0;
    virtual HRESULT get_Text(BSTR* text) = 0;
    virtual HRESULT put_Text(BSTR text) = 0;
    virtual HRESULT get_Number(LONG* number) = 0;
    virtual HRESULT put_Number(LONG number) = 0;
    // 1 when value's text contains Text: a filter's check. Counts itself in Number.
    virtual HRESULT Check(VARIANT value, LONG* result) = 0;
    virtual HRESULT Keep(VARIANT value) = 0;
    virtual HRESULT get_Kept(VARIANT* value) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT Describe(VARIANT first, VARIANT second, BSTR* text) = 0;
    virtual HRESULT get_Item(LONG index, BSTR* text) = 0;
    virtual HRESULT get_Value(BSTR* text) = 0;
    virtual HRESULT get_Child(ITestProbe** child) = 0;
    virtual HRESULT AddVariable(BSTR name, IDispatch* value, LONG* result) = 0;
    // Reads the kept script object's "value" (made if missing) into Touched, then writes Text into it.
    virtual HRESULT Touch() = 0;
};

// Maps the names scripts use to dispatch ids and methods. The get and put of Result, Text and
// Number share one id, so reading and assigning address the same member; apart from such pairs an
// id must stay unique. DISPID_VALUE makes Value the default member, the one a script gets when it
// uses the object itself as a value. Optional(1) lets the last argument of Describe be left out.
template <> struct vlm::DispatchTable<ITestProbe> {
    static constexpr DispatchMember members[] = {
        DispGet<&ITestProbe::get_Result>("Result", 1),
        DispPut<&ITestProbe::put_Result>("Result", 1),
        DispMethod<&ITestProbe::Parse>("Parse", 2),
        DispGet<&ITestProbe::get_Text>("Text", 3),
        DispPut<&ITestProbe::put_Text>("Text", 3),
        DispGet<&ITestProbe::get_Number>("Number", 4),
        DispPut<&ITestProbe::put_Number>("Number", 4),
        DispMethod<&ITestProbe::Check>("Check", 5),
        DispMethod<&ITestProbe::Keep>("Keep", 6),
        DispGet<&ITestProbe::get_Kept>("Kept", 7),
        DispMethod<&ITestProbe::Fail>("Fail", 8),
        DispMethod<&ITestProbe::Describe>("Describe", 9).Optional(1),
        DispGet<&ITestProbe::get_Item>("Item", 10),
        DispGet<&ITestProbe::get_Value>("Value", DISPID_VALUE),
        DispGet<&ITestProbe::get_Child>("Child", 11),
        DispMethod<&ITestProbe::AddVariable>("AddVariable", 12),
        DispMethod<&ITestProbe::Touch>("Touch", 13),
    };
};

class ScriptTestProbe final : public vlm::ComClass<ScriptTestProbe, vlm::DispatchImpl<ITestProbe>> {
public:
    // Without type information the bridge has to tell methods from properties by trying.
    bool hideTypeInfo = false;

    // The fields are public so that a test can prepare them before a script runs and read them
    // afterwards without going through IDispatch.
    vlm::Variant result;
    // Counts calls of Parse, the failing ones included.
    int parses = 0;
    std::u16string text;
    LONG number = 0;
    // What Keep received last. Touch works on it and needs it to hold an object.
    vlm::Variant kept;
    // The property's value as Touch found it, before Touch wrote to it.
    vlm::Variant touched;
    std::u16string value = u"default value";
    // Stays null until get_Child is first called.
    ComPtr<ScriptTestProbe> child;
    std::vector<std::pair<std::u16string, ComPtr<IDispatch>>> variables;
    // Runs inside Parse, while the script's call is still in progress, so a test can act on the
    // engine or the probe in the middle of a script. May be left empty.
    std::function<void()> onParse;
    // What Parse returns; a test sets a failure code here to make the script's call fail.
    HRESULT parseResult = S_OK;

    HRESULT GetTypeInfoCount(UINT* count) override {
        // Both type information methods have to follow the flag together: a count of 0 says there
        // is none, and GetTypeInfo then refuses any index. RegisterItem passes on a null ITypeInfo
        // in that case.
        if (!hideTypeInfo)
            return DispatchImpl::GetTypeInfoCount(count);
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        if (!hideTypeInfo)
            return DispatchImpl::GetTypeInfo(index, lcid, info);
        *info = nullptr;
        return DISP_E_BADINDEX;
    }

    HRESULT get_Result(VARIANT* out) override { return result.CopyTo(out); }
    HRESULT put_Result(VARIANT in) override {
        result = vlm::Variant(in);
        return S_OK;
    }
    HRESULT Parse() override {
        // Counted before the hook and the result, so onParse already sees the new count.
        ++parses;
        if (onParse)
            onParse();
        // Clears the thread's error object, which an earlier failure or the hook may have set;
        // otherwise the caller could pick up that old description for this failure.
        if (FAILED(parseResult))
            SetErrorInfo(0, nullptr); // a failure without a description
        return parseResult;
    }
    HRESULT get_Text(BSTR* out) override { return Copy(text, out); }
    HRESULT put_Text(BSTR in) override {
        // A null BSTR is a valid empty string. Taking the length from SysStringLen keeps embedded
        // null characters, which a terminated copy would cut off.
        text = in ? std::u16string(in, SysStringLen(in)) : std::u16string();
        return S_OK;
    }
    HRESULT get_Number(LONG* out) override {
        *out = number;
        return S_OK;
    }
    HRESULT put_Number(LONG in) override {
        number = in;
        return S_OK;
    }
    HRESULT Check(VARIANT in, LONG* out) override {
        // Anything but a VT_BSTR counts as empty text and is not converted. With Text "b", "abc"
        // gives 1 and the number 5 gives 0; with Text empty the result is 1 for any value, since
        // an empty string is found everywhere.
        std::u16string seen =
            in.vt == VT_BSTR && in.bstrVal ? std::u16string(in.bstrVal, SysStringLen(in.bstrVal)) : u"";
        *out = seen.find(text) != std::u16string::npos ? 1 : 0;
        // Shares the field behind the Number property, so assigning Number sets where the count
        // goes on from.
        ++number;
        return S_OK;
    }
    HRESULT Keep(VARIANT in) override {
        kept = vlm::Variant(in);
        return S_OK;
    }
    HRESULT get_Kept(VARIANT* out) override { return kept.CopyTo(out); }
    // The counterpart of a failing Parse: this failure goes through ReportError with texts, where
    // Parse clears the error object.
    HRESULT Fail() override { return vlm::ReportError(u"Probe", u"it broke", E_ACCESSDENIED); }
    HRESULT Describe(VARIANT first, VARIANT second, BSTR* out) override {
        std::u16string described =
            first.vt == VT_BSTR ? std::u16string(first.bstrVal, SysStringLen(first.bstrVal)) : u"?";
        // Automation passes an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND.
        // Describe("a") thus gives "a alone", Describe("a", 2) gives "a and more", and a first
        // argument that is no string shows as "?".
        described += second.vt == VT_ERROR && second.scode == DISP_E_PARAMNOTFOUND ? u" alone" : u" and more";
        return Copy(described, out);
    }
    HRESULT get_Item(LONG index, BSTR* out) override {
        // Builds the digit from a single character, so the index has to be from 0 to 9: 3 gives
        // "item 3".
        return Copy(u"item " + std::u16string(1, u'0' + index), out);
    }
    HRESULT get_Value(BSTR* out) override { return Copy(value, out); }
    HRESULT get_Child(ITestProbe** out) override {
        // Made on the first request and kept, so later reads hand out the same object. The AddRef
        // below is the caller's reference, which the caller releases; the probe keeps its own.
        if (!child)
            vlm::CreateObject(child);
        *out = child.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT AddVariable(BSTR name, IDispatch* object, LONG* out) override {
        // A name added twice is listed twice, in the order of the calls. The ComPtr keeps the
        // object alive as long as the entry exists.
        variables.emplace_back(std::u16string(name, SysStringLen(name)), ComPtr<IDispatch>(object));
        *out = 1;
        return S_OK;
    }
    HRESULT Touch() override {
        // IDispatchEx is needed because plain IDispatch cannot add members. A kept value that is
        // no object, or an object without that interface, ends in E_INVALIDARG.
        ComPtr<IDispatchEx> object;
        if (kept.Type() != VT_DISPATCH || FAILED(QueryInterfaceTo(kept->pdispVal, object)))
            return E_INVALIDARG;
        vlm::Bstr name(u"value");
        DISPID id = DISPID_UNKNOWN;
        // fdexNameEnsure creates the member when the object lacks it, so the id is good for the
        // read and for the write after it.
        HRESULT hr = object->GetDispID(name.Get(), fdexNameEnsure, &id);
        if (FAILED(hr))
            return hr;
        DISPPARAMS none{};
        // The read has to come before the write, or touched would show Text instead of the old
        // value. ReleaseAndGetAddressOf drops what an earlier Touch left there.
        hr = object->InvokeEx(id, 0, DISPATCH_PROPERTYGET, &none, touched.ReleaseAndGetAddressOf(), nullptr,
                              nullptr);
        if (FAILED(hr))
            return hr;
        vlm::Variant written(text);
        // A property put passes its new value as an argument named DISPID_PROPERTYPUT, hence one
        // argument of which one is named. written and named are only pointed to and must live
        // until InvokeEx returns.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS put{const_cast<VARIANT*>(written.Get()), &named, 1, 1};
        return object->InvokeEx(id, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr);
    }

    // Release returns the count that remains, so the pair reads it without changing it: with one
    // holder it goes to 2 and back to 1, and 1 is returned. The caller must hold a reference, or
    // the Release would destroy the object.
    ULONG References() {
        AddRef();
        return Release();
    }

private:
    // Allocates a new BSTR that the caller owns and frees. The explicit length carries embedded
    // null characters over.
    static HRESULT Copy(const std::u16string& s, BSTR* out) {
        *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
        return S_OK;
    }
};

// The debugger's calls that rule scripts make, logged one line per call.
struct ITestDebugger : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("7C3A9E21-1B4D-4F6A-8E2C-5D9B0A1F3E47");
    virtual HRESULT StartRule(BSTR title, LONG kind) = 0;
    virtual HRESULT EndRule(BSTR title, LONG kind, VARIANT result) = 0;
    virtual HRESULT StartComponent(IDispatch* component) = 0;
    virtual HRESULT EndComponent(IDispatch* component, VARIANT result) = 0;
};

template <> struct vlm::DispatchTable<ITestDebugger> {
    static constexpr DispatchMember members[] = {
        DispMethod<&ITestDebugger::StartRule>("StartRule", 1),
        DispMethod<&ITestDebugger::EndRule>("EndRule", 2),
        DispMethod<&ITestDebugger::StartComponent>("StartComponent", 3),
        DispMethod<&ITestDebugger::EndComponent>("EndComponent", 4),
    };
};

// Turns each call into one line of text, so a test can compare the calls, their order and their
// arguments with a list of strings. StartRule with title "a" and kind 2 logs "StartRule a 2"; the
// End calls add the result as text.
class ScriptTestDebugger final : public vlm::ComClass<ScriptTestDebugger, vlm::DispatchImpl<ITestDebugger>> {
public:
    // Components by the pointer the script hands back, named as registered.
    std::vector<std::pair<IDispatch*, std::string>> names;
    std::vector<std::string> log;

    HRESULT StartRule(BSTR title, LONG kind) override {
        log.push_back("StartRule " + vlm::WideToAnsi(View(title)) + " " + std::to_string(kind));
        return S_OK;
    }
    HRESULT EndRule(BSTR title, LONG kind, VARIANT result) override {
        log.push_back("EndRule " + vlm::WideToAnsi(View(title)) + " " + std::to_string(kind) + " " +
                      Text(result));
        return S_OK;
    }
    HRESULT StartComponent(IDispatch* component) override {
        log.push_back("StartComponent " + NameOf(component));
        return S_OK;
    }
    HRESULT EndComponent(IDispatch* component, VARIANT result) override {
        log.push_back("EndComponent " + NameOf(component) + " " + Text(result));
        return S_OK;
    }

private:
    // Reads null as empty. The view borrows the BSTR's characters and must not outlive it.
    static std::u16string_view View(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : u""; }
    static std::string Text(const VARIANT& v) {
        // Converts a variant of its own, as the argument is const. A value that cannot become a
        // string is logged as "?".
        vlm::Variant text(v);
        return SUCCEEDED(text.ChangeType(VT_BSTR)) ? vlm::WideToAnsi(View(text->bstrVal)) : "?";
    }
    // Compares plain pointers, so names must hold the very IDispatch pointer that comes back;
    // another interface pointer of the same object would be logged as "unknown". The first match
    // wins.
    std::string NameOf(IDispatch* component) const {
        for (const auto& [pointer, name] : names)
            if (pointer == component)
                return name;
        return "unknown";
    }
};

// Registers a dual interface with the engine as a named item, as components do (flags 6 and the
// interface's type information).
inline HRESULT RegisterItem(IKVBScriptEngine* engine, std::u16string_view name, IDispatch* object) {
    ComPtr<ITypeInfo> info;
    // The result is not looked at: for an object that hides its type information info stays null,
    // and the item is registered without it.
    object->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
    vlm::Bstr itemName(name);
    return engine->PutItemInfo(itemName.Get(), 6, object, info.Get());
}
// Lets tests pass the probe by its class; the object is registered through its ITestProbe pointer,
// the interface the dispatch table describes.
inline HRESULT RegisterItem(IKVBScriptEngine* engine, std::u16string_view name, ScriptTestProbe* object) {
    return RegisterItem(engine, name, static_cast<ITestProbe*>(object));
}

inline HRESULT PutCode(IKVBScriptEngine* engine, std::u16string_view code) {
    vlm::Bstr text(code);
    return engine->put_Code(text.Get());
}

// An engine with a probe registered as "message".
class ScriptEngineFixture : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so tests can use engine and message
    // without checking them.
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(engine), S_OK);
        ASSERT_EQ(vlm::CreateObject(message), S_OK);
        ASSERT_EQ(RegisterItem(engine.Get(), u"message", message.Get()), S_OK);
    }
    // Replaces the script with code and runs it once.
    HRESULT Run(std::u16string_view code) {
        // message is registered once in SetUp and not again here. The value returned is that of
        // Execute alone.
        engine->InitNew();
        PutCode(engine.Get(), code);
        return engine->Execute();
    }
    std::string LastError() const { return vlm::WideToAnsi(engine->LastError()); }

    ComPtr<CKVBScriptEngine> engine;
    ComPtr<ScriptTestProbe> message;
};
