#include "platform/com/ComError.h"
#include "platform/com/DispatchImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// Test interfaces live outside the anonymous namespace: the dispatch templates instantiate over them.
struct ICalc : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("6E1C2A10-5B1D-4C7E-9A0B-1F2E3D4C5B6A");
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Header(BSTR key, BSTR* value) = 0;
    virtual HRESULT put_Header(BSTR key, BSTR value) = 0;
    virtual HRESULT Describe(VARIANT first, VARIANT second, BSTR* text) = 0;
    virtual HRESULT get_Value(LONG* value) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT get_Ready(VARIANT_BOOL* ready) = 0;
    virtual HRESULT Keep(IDispatch* object) = 0;
    virtual HRESULT Measure(BSTR text, VARIANT* length) = 0;
};

// A dual interface extending another: the derived table reaches the base's members too.
struct ICalc2 : ICalc {
    using BaseInterface = ICalc;
    static constexpr IID iid = MakeGuid("6E1C2A11-5B1D-4C7E-9A0B-1F2E3D4C5B6A");
    virtual HRESULT Twice(LONG a, LONG* result) = 0;
};

template <> struct vlm::DispatchTable<ICalc> {
    static constexpr DispatchMember members[] = {
        DispMethod<&ICalc::Add>("Add", 1),
        DispGet<&ICalc::get_Name>("Name", 2),
        DispPut<&ICalc::put_Name>("Name", 2),
        DispGet<&ICalc::get_Header>("Header", 3),
        DispPut<&ICalc::put_Header>("Header", 3),
        DispMethod<&ICalc::Describe>("Describe", 4).Optional(1),
        DispGet<&ICalc::get_Value>("Value", DISPID_VALUE),
        DispMethod<&ICalc::Fail>("Fail", 5),
        DispGet<&ICalc::get_Ready>("Ready", 6).Returns(VT_BOOL),
        DispMethod<&ICalc::Keep>("Keep", 7),
        DispMethodWithOutArgument<&ICalc::Measure>("Measure", 8).Optional(1),
    };
};

template <> struct vlm::DispatchTable<ICalc2> {
    static constexpr DispatchMember members[] = {
        DispMethod<&ICalc2::Twice>("Twice", 20),
    };
};

namespace {

std::u16string Text(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

class Calc final : public vlm::DispatchImpl<ICalc2> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == ICalc::iid || riid == ICalc2::iid) {
            *ppv = static_cast<ICalc2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override {
        *name = SysAllocStringLen(nameText.data(), static_cast<UINT>(nameText.size()));
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override {
        nameText = Text(name);
        return S_OK;
    }
    HRESULT get_Header(BSTR key, BSTR* value) override {
        auto& v = headers[Text(key)];
        *value = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
        return S_OK;
    }
    HRESULT put_Header(BSTR key, BSTR value) override {
        headers[Text(key)] = Text(value);
        return S_OK;
    }
    HRESULT Describe(VARIANT first, VARIANT second, BSTR* text) override {
        std::u16string out = u"first=" + std::u16string(first.vt == VT_BSTR ? Text(first.bstrVal) : u"?");
        out += second.vt == VT_ERROR && second.scode == DISP_E_PARAMNOTFOUND ? u" second missing"
                                                                             : u" second given";
        *text = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
        return S_OK;
    }
    HRESULT get_Value(LONG* value) override {
        *value = 42;
        return S_OK;
    }
    HRESULT Fail() override { return failQuietly ? E_FAIL : vlm::ReportError(u"Calc", u"it broke", E_FAIL); }
    HRESULT get_Ready(VARIANT_BOOL* ready) override {
        *ready = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Keep(IDispatch* object) override {
        kept = object;
        return S_OK;
    }
    HRESULT Measure(BSTR text, VARIANT* length) override {
        VariantClear(length);
        length->vt = VT_I4;
        length->lVal = static_cast<LONG>(SysStringLen(text));
        return S_OK;
    }
    HRESULT Twice(LONG a, LONG* result) override {
        *result = 2 * a;
        return S_OK;
    }

    int refs = 1;
    std::u16string nameText = u"calc";
    std::map<std::u16string, std::u16string> headers;
    bool failQuietly = false; // Fail returns E_FAIL without reporting it
    IDispatch* kept = nullptr;
};

VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

VARIANT String(const char16_t* s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    return x;
}

// Calls by name with arguments given in natural order; returns the HRESULT and fills result.
struct Call {
    IDispatch* target;
    HRESULT hr = S_OK;
    VARIANT result{};
    EXCEPINFO excep{};
    UINT argErr = 99;

    Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, bool put = false) : target(d) {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()),
                          put ? 1u : 0u};
        VariantInit(&result);
        hr = d->Invoke(id, IID_NULL, 0, flags, &params, &result, &excep, &argErr);
        for (auto& a : args)
            VariantClear(&a);
    }
    ~Call() {
        VariantClear(&result);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
};

DISPID IdOf(IDispatch* d, const char16_t* name) {
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = 12345;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << std::string(text.begin(), text.end());
    return id;
}

constexpr WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

} // namespace

TEST(DispatchTable, NamesResolveIgnoringCaseThroughBaseTables) {
    Calc calc;
    EXPECT_EQ(IdOf(&calc, u"add"), 1);
    EXPECT_EQ(IdOf(&calc, u"HEADER"), 3);
    EXPECT_EQ(IdOf(&calc, u"twice"), 20);

    std::u16string unknown = u"Nope";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(calc.GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST(DispatchTable, MethodsCoerceArgumentsAndReturnTheRetval) {
    Calc calc;
    Call sum(&calc, 1, kCall, {String(u"12"), Long(30)});
    ASSERT_EQ(sum.hr, S_OK);
    EXPECT_EQ(sum.result.vt, VT_I4);
    EXPECT_EQ(sum.result.lVal, 42);

    Call derived(&calc, 20, DISPATCH_METHOD, {String(u" 4 ")});
    ASSERT_EQ(derived.hr, S_OK);
    EXPECT_EQ(derived.result.lVal, 8);
}

TEST(DispatchTable, PropertiesGetPutAndTakeIndexArguments) {
    Calc calc;
    Call put(&calc, 2, DISPATCH_PROPERTYPUT, {String(u"renamed")}, true);
    ASSERT_EQ(put.hr, S_OK);
    EXPECT_EQ(calc.nameText, u"renamed");
    Call get(&calc, 2, DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(get.hr, S_OK);
    EXPECT_EQ(Text(get.result.bstrVal), u"renamed");

    Call putHeader(&calc, 3, DISPATCH_PROPERTYPUT, {String(u"Subject"), String(u"hello")}, true);
    ASSERT_EQ(putHeader.hr, S_OK);
    Call getHeader(&calc, 3, kCall, {String(u"Subject")});
    ASSERT_EQ(getHeader.hr, S_OK);
    EXPECT_EQ(Text(getHeader.result.bstrVal), u"hello");
}

TEST(DispatchTable, OptionalArgumentsArriveAsParamNotFound) {
    Calc calc;
    Call one(&calc, 4, DISPATCH_METHOD, {String(u"a")});
    ASSERT_EQ(one.hr, S_OK);
    EXPECT_EQ(Text(one.result.bstrVal), u"first=a second missing");
    Call two(&calc, 4, DISPATCH_METHOD, {String(u"a"), Long(1)});
    ASSERT_EQ(two.hr, S_OK);
    EXPECT_EQ(Text(two.result.bstrVal), u"first=a second given");
}

TEST(DispatchTable, OutArgumentsReachOnlyAVariantPassedByReference) {
    Calc calc;
    VARIANT length;
    VariantInit(&length);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &length;
    Call given(&calc, 8, DISPATCH_METHOD, {String(u"abc"), reference});
    ASSERT_EQ(given.hr, S_OK);
    EXPECT_EQ(given.result.vt, VT_EMPTY) << "the out argument is not the result";
    EXPECT_EQ(length.vt, VT_I4);
    EXPECT_EQ(length.lVal, 3);

    Call missing(&calc, 8, DISPATCH_METHOD, {String(u"abcd")});
    EXPECT_EQ(missing.hr, S_OK);
    Call byValue(&calc, 8, DISPATCH_METHOD, {String(u"ab"), Long(9)});
    EXPECT_EQ(byValue.hr, S_OK);
    EXPECT_EQ(length.lVal, 3);
}

TEST(DispatchTable, DefaultMemberAndResultTypeOverride) {
    Calc calc;
    Call value(&calc, DISPID_VALUE, DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(value.hr, S_OK);
    EXPECT_EQ(value.result.lVal, 42);

    Call ready(&calc, 6, DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(ready.hr, S_OK);
    EXPECT_EQ(ready.result.vt, VT_BOOL);
    EXPECT_EQ(ready.result.boolVal, VARIANT_TRUE);
}

TEST(DispatchTable, ObjectArgumentsAreTakenByQueryInterface) {
    Calc calc, other;
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    object.punkVal = static_cast<ICalc2*>(&other);
    other.AddRef();
    {
        Call keep(&calc, 7, DISPATCH_METHOD, {object});
        ASSERT_EQ(keep.hr, S_OK);
        EXPECT_EQ(calc.kept, static_cast<IDispatch*>(static_cast<ICalc2*>(&other)));
    }
    EXPECT_EQ(other.refs, 1); // the call's own reference was given back

    Call wrong(&calc, 7, DISPATCH_METHOD, {Long(3)});
    EXPECT_EQ(wrong.hr, DISP_E_TYPEMISMATCH);
}

TEST(DispatchTable, ErrorsOfTheCall) {
    Calc calc;
    struct Row {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        bool put;
        HRESULT expected;
        UINT argErr;
    };
    std::vector<Row> rows;
    rows.push_back({"unknown dispid", 99, kCall, {}, false, DISP_E_MEMBERNOTFOUND, 99});
    rows.push_back(
        {"put of a read-only member", 1, DISPATCH_PROPERTYPUT, {Long(1)}, true, DISP_E_MEMBERNOTFOUND, 99});
    rows.push_back({"too few arguments", 1, kCall, {Long(1)}, false, DISP_E_BADPARAMCOUNT, 99});
    rows.push_back(
        {"too many arguments", 1, kCall, {Long(1), Long(2), Long(3)}, false, DISP_E_BADPARAMCOUNT, 99});
    rows.push_back(
        {"text that is no number", 1, kCall, {Long(1), String(u"x")}, false, DISP_E_TYPEMISMATCH, 0});
    rows.push_back({"first argument bad", 1, kCall, {String(u"y"), Long(1)}, false, DISP_E_TYPEMISMATCH, 1});
    for (Row& row : rows) {
        Call call(&calc, row.id, row.flags, std::move(row.args), row.put);
        EXPECT_EQ(call.hr, row.expected) << row.what;
        EXPECT_EQ(call.argErr, row.argErr) << row.what;
    }

    DISPID named = 7;
    VARIANT arg = Long(1);
    DISPPARAMS params{&arg, &named, 1, 1};
    EXPECT_EQ(calc.Invoke(1, IID_NULL, 0, kCall, &params, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
}

TEST(DispatchTable, FailuresCarryTheErrorInfoInExcepInfo) {
    Calc calc;
    Call fail(&calc, 5, DISPATCH_METHOD, {});
    EXPECT_EQ(fail.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(fail.excep.scode, E_FAIL);
    EXPECT_EQ(Text(fail.excep.bstrDescription), u"it broke");
    EXPECT_EQ(Text(fail.excep.bstrSource), u"Calc");

    DISPPARAMS none{};
    EXPECT_EQ(calc.Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_FAIL);

    // A failure that reports nothing is not described by what an earlier call left behind.
    calc.failQuietly = true;
    vlm::ReportError(u"Earlier", u"an earlier failure", E_INVALIDARG);
    Call quiet(&calc, 5, DISPATCH_METHOD, {});
    EXPECT_EQ(quiet.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(quiet.excep.scode, E_FAIL);
    EXPECT_EQ(quiet.excep.bstrDescription, nullptr);
    EXPECT_EQ(quiet.excep.bstrSource, nullptr);
}

TEST(DispatchTable, TypeInfoDescribesMembers) {
    Calc calc;
    ITypeInfo* info = nullptr;
    ASSERT_EQ(calc.GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, ICalc2::iid);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 12);
    std::map<std::pair<DISPID, INVOKEKIND>, FUNCDESC> seen;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
        seen[{desc->memid, desc->invkind}] = *desc;
        info->ReleaseFuncDesc(desc);
    }
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(seen.at({1, INVOKE_FUNC}).cParams, 2);
    EXPECT_EQ(seen.at({1, INVOKE_FUNC}).elemdescFunc.tdesc.vt, VT_I4);
    EXPECT_EQ(seen.at({3, INVOKE_PROPERTYGET}).cParams, 1);
    EXPECT_EQ(seen.at({3, INVOKE_PROPERTYPUT}).cParams, 2);
    EXPECT_EQ(seen.at({4, INVOKE_FUNC}).cParamsOpt, 1);
    EXPECT_EQ(seen.at({5, INVOKE_FUNC}).elemdescFunc.tdesc.vt, VT_VOID);
    EXPECT_EQ(seen.at({8, INVOKE_FUNC}).cParams, 2) << "an out argument is a parameter";
    EXPECT_EQ(seen.at({8, INVOKE_FUNC}).elemdescFunc.tdesc.vt, VT_VOID);
    EXPECT_EQ(seen.count({20, INVOKE_FUNC}), 1u);

    BSTR name = nullptr;
    UINT count = 0;
    ASSERT_EQ(info->GetNames(20, &name, 1, &count), S_OK);
    EXPECT_EQ(Text(name), u"Twice");
    SysFreeString(name);

    VARIANT result;
    VariantInit(&result);
    VARIANT args[2] = {Long(2), Long(3)};
    DISPPARAMS params{args, nullptr, 2, 0};
    ASSERT_EQ(
        info->Invoke(static_cast<ICalc2*>(&calc), 1, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.lVal, 5);
}
