/*
 * Checks reading and writing script variables, which are IDispatchEx objects that keep their
 * content in a member named "value", and reading and writing any member by its DISPID. Real
 * expando objects show the normal path, where a missing "value" is created on first use. Two stub
 * classes drive the failures: one lacks IDispatchEx, the other has it but refuses every name. The
 * stubs record what was asked of them, so the tests can check the calls as well as the result.
 */
#include "framework/variables/ValueExchange.h"

#include "platform/atl/ComClass.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace value_exchange_test {

// A script object that knows no names and refuses to create any.
class ValueExchangeClosedObject final : public vlm::ComClass<ValueExchangeClosedObject, IDispatchEx> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT GetDispID(BSTR, DWORD flags, DISPID* id) override {
        // Keeps the flags of each request in order, so a test can tell a creating lookup from a
        // plain one.
        flagsSeen.push_back(flags);
        *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT InvokeEx(DISPID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, IServiceProvider*) override {
        // Counted because a lookup that failed must not lead to a call; the test expects this to
        // stay 0.
        ++invoked;
        return E_UNEXPECTED;
    }
    HRESULT DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
    HRESULT GetMemberProperties(DISPID, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
    HRESULT GetNameSpaceParent(IUnknown**) override { return E_NOTIMPL; }

    std::vector<DWORD> flagsSeen;
    int invoked = 0;
};

// A plain IDispatch object: not a script variable.
class ValueExchangePlainObject final : public vlm::ComClass<ValueExchangePlainObject, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

namespace {

ComPtr<IDispatchEx> NewVariable() {
    ComPtr<IDispatchEx> variable;
    EXPECT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
    return variable;
}

// Takes the variant by value because ChangeType converts it in place, and the caller still needs
// the original type.
std::u16string TextOf(vlm::Variant v) {
    EXPECT_EQ(v.ChangeType(VT_BSTR), S_OK);
    return std::u16string(v->bstrVal, SysStringLen(v->bstrVal));
}

DISPID IdOf(IDispatchEx* object, const char16_t* name) {
    vlm::Bstr text(name);
    DISPID id = DISPID_UNKNOWN;
    // Flags of 0 leave out fdexNameEnsure, so asking does not create the member. An unknown name
    // leaves DISPID_UNKNOWN as the answer, which the tests use to prove absence.
    object->GetDispID(text.Get(), 0, &id);
    return id;
}

TEST(ValueExchange, ReadingAVariableWithoutValueCreatesItEmpty) {
    ComPtr<IDispatchEx> variable = NewVariable();
    // Makes sure the member is missing beforehand; otherwise the last check would prove nothing.
    EXPECT_EQ(IdOf(variable.Get(), u"value"), DISPID_UNKNOWN);
    vlm::Variant value(7);
    value.Clear();
    EXPECT_EQ(GetVariableValueEx(variable.Get(), value.Get()), S_OK);
    EXPECT_EQ(value.Type(), VT_EMPTY);
    EXPECT_NE(IdOf(variable.Get(), u"value"), DISPID_UNKNOWN) << "the member now exists";
}

TEST(ValueExchange, PutThenGetRoundTripsThroughTheValueMember) {
    const vlm::Variant values[] = {vlm::Variant(42), vlm::Variant(u"text"), vlm::Variant(true),
                                   vlm::Variant(2.5)};
    for (const vlm::Variant& v : values) {
        ComPtr<IDispatchEx> variable = NewVariable(); // "value" missing: the put creates it
        // The put gets a copy, so v stays untouched for the comparison below.
        vlm::Variant given(v);
        ASSERT_EQ(PutVariableValueEx(variable.Get(), given.Get()), S_OK);
        // Looked up without creating, so finding it shows that the put made the member.
        const DISPID id = IdOf(variable.Get(), u"value");
        ASSERT_NE(id, DISPID_UNKNOWN);

        vlm::Variant viaVariable;
        ASSERT_EQ(GetVariableValueEx(variable.Get(), viaVariable.Get()), S_OK);
        vlm::Variant viaDispid;
        ASSERT_EQ(GetDispatchValueEx(variable.Get(), id, viaDispid.Get()), S_OK);
        // Both ways of reading, by the name "value" and by DISPID, must agree with what was put.
        for (const vlm::Variant* read : {&viaVariable, &viaDispid}) {
            // The type is compared first, as text alone would not tell the number 42 from the
            // string "42".
            ASSERT_EQ(read->Type(), v.Type());
            EXPECT_EQ(TextOf(*read), TextOf(v));
        }
    }
}

TEST(ValueExchange, DispatchValuesReachTheNamedMemberOnly) {
    ComPtr<IDispatchEx> object = NewVariable();
    vlm::Bstr name(u"Subject");
    DISPID subject = DISPID_UNKNOWN;
    // fdexNameEnsure creates the member here, because the DISPID functions take an id that exists
    // already.
    ASSERT_EQ(object->GetDispID(name.Get(), fdexNameEnsure, &subject), S_OK);
    vlm::Variant text(u"hello");
    ASSERT_EQ(PutDispatchValueEx(object.Get(), subject, text.Get()), S_OK);
    // Writing through a DISPID must not create "value" as a side effect.
    EXPECT_EQ(IdOf(object.Get(), u"value"), DISPID_UNKNOWN);
    vlm::Variant read;
    ASSERT_EQ(GetDispatchValueEx(object.Get(), subject, read.Get()), S_OK);
    ASSERT_EQ(read.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string(read->bstrVal), u"hello");

    // A DISPID the object never gave: the engine's failure is the answer.
    vlm::Variant none;
    EXPECT_EQ(GetDispatchValueEx(object.Get(), 999, none.Get()), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(PutDispatchValueEx(object.Get(), 999, text.Get()), DISP_E_MEMBERNOTFOUND);
}

TEST(ValueExchange, ObjectsThatAreNotVariablesFail) {
    vlm::Variant value;
    ComPtr<ValueExchangePlainObject> plain;
    ASSERT_EQ(vlm::CreateObject(plain), S_OK);
    // A null pointer and an object without IDispatchEx get the same answer, E_FAIL.
    EXPECT_EQ(GetVariableValueEx(nullptr, value.Get()), E_FAIL);
    EXPECT_EQ(PutVariableValueEx(nullptr, value.Get()), E_FAIL);
    EXPECT_EQ(GetVariableValueEx(plain.Get(), value.Get()), E_FAIL);
    EXPECT_EQ(PutVariableValueEx(plain.Get(), value.Get()), E_FAIL);

    // GetDispID refusing even to create "value": asked twice, its failure answered, nothing invoked.
    for (auto call : {&GetVariableValueEx, &PutVariableValueEx}) {
        ComPtr<ValueExchangeClosedObject> closed;
        ASSERT_EQ(vlm::CreateObject(closed), S_OK);
        // The object's own error comes back here, not the E_FAIL given to objects of the wrong
        // kind.
        EXPECT_EQ(call(closed.Get(), value.Get()), DISP_E_UNKNOWNNAME);
        // The creating lookup comes first and the plain one second; the vector compares order as
        // well as number.
        EXPECT_EQ(closed->flagsSeen, (std::vector<DWORD>{fdexNameEnsure, 0}));
        EXPECT_EQ(closed->invoked, 0);
    }
}

} // namespace

} // namespace value_exchange_test
