/*
 * Drives the expando through its IDispatchEx interface: names become DISPIDs, values are put and
 * read under them, and members are enumerated, deleted and called. Small helpers wrap the raw
 * calls, and ExpandoTestFunction plays the object stored as a value, reporting back how it was
 * called and when it died. Many tests are tables whose rows share one expando, so row order and
 * the order in which members are created decide the DISPIDs expected. The later tests check that
 * the expando can be used again while it calls or releases a value, and by several threads at
 * once.
 */
#include "platform/com/ExpandoObject.h"

#include "platform/atl/ComClass.h"
#include "platform/com/VariantHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace expando_object_test {

// A function object: its DISPID_VALUE adds its VT_I4 arguments. It records each call, may read a
// member of another expando while called, and counts its destruction.
class ExpandoTestFunction final : public vlm::ComClass<ExpandoTestFunction, IDispatch> {
public:
    // The counter is optional and stays with the test, which must keep it alive longer than the
    // object.
    explicit ExpandoTestFunction(std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {}
    ~ExpandoTestFunction() override {
        if (destroyed_)
            ++*destroyed_;
        // Adds a member to the expando from inside the destructor. If the expando released the old
        // value while holding a lock that cannot be taken twice, this call would hang.
        if (touchOnDestroy) {
            DISPID id = 0;
            vlm::Bstr name(u"touched");
            touchOnDestroy->GetDispID(name.Get(), fdexNameEnsure, &id);
        }
    }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        calledId = id;
        calledFlags = flags;
        args.clear();
        // DISPPARAMS holds arguments last first, so walking down from the end restores call order:
        // {3, 2} is recorded as {2, 3}. Testing before the decrement lets the unsigned index stop
        // at zero.
        for (UINT i = params->cArgs; i-- > 0;)
            args.push_back(params->rgvarg[i].lVal);
        // Reads DISPID 1, the first member created in the expando, so a test that sets
        // readWhileCalled has to create a readable member first.
        if (readWhileCalled) {
            DISPPARAMS none{};
            vlm::Variant seen;
            readResult = readWhileCalled->InvokeEx(1, 0, DISPATCH_PROPERTYGET, &none,
                                                   seen.ReleaseAndGetAddressOf(), nullptr, nullptr);
        }
        LONG sum = 0;
        for (LONG a : args)
            sum += a;
        // A caller that discards the result passes null. VariantInit overwrites without freeing,
        // so a result passed in must not own anything.
        if (result) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = sum;
        }
        return S_OK;
    }

    DISPID calledId = DISPID_UNKNOWN;
    WORD calledFlags = 0;
    std::vector<LONG> args;
    // A plain pointer without a reference: the expando already owns this function as a value, and
    // a counted pointer back would keep both alive for good.
    IDispatchEx* readWhileCalled = nullptr;
    // Starts as a failure so that a nested read that never ran cannot pass for a successful one.
    HRESULT readResult = E_UNEXPECTED;
    IDispatchEx* touchOnDestroy = nullptr;

private:
    std::atomic<int>* destroyed_;
};

namespace {
// The temporary reference is gone when Release returns, so the result counts the references held
// elsewhere, including one the expando may hold.
template <class T> ULONG RefCount(T* p) {
    p->AddRef();
    return p->Release();
}

ComPtr<IDispatchEx> NewExpando() {
    ComPtr<IDispatchEx> x;
    EXPECT_EQ(vlm::CreateExpandoObject(x.ReleaseAndGetAddressOf()), S_OK);
    return x;
}

// Returns the HRESULT unchecked so that tests can also expect failures. The Bstr lives until
// GetDispID has returned.
HRESULT IdOf(IDispatchEx* x, std::u16string_view name, DWORD flags, DISPID* id) {
    vlm::Bstr b(name);
    return x->GetDispID(b.Get(), flags, id);
}

// Gives the existing DISPID when the exact name is live and creates the member otherwise, so
// calling it twice is harmless.
DISPID Ensure(IDispatchEx* x, std::u16string_view name) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(IdOf(x, name, fdexNameEnsure, &id), S_OK);
    return id;
}

// A property put passes its value as a single argument named DISPID_PROPERTYPUT. The VARIANT is a
// shallow copy that is not cleared here, so the caller keeps ownership of any string or object in
// it, and a temporary Variant at the call site lives long enough.
HRESULT Put(IDispatchEx* x, DISPID id, VARIANT value, WORD flags = DISPATCH_PROPERTYPUT) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return x->InvokeEx(id, 0, flags, &params, nullptr, nullptr, nullptr);
}

// Passes an empty DISPPARAMS, since an argument would turn the read into a call on the stored
// value. What out held before is replaced, so one variable can serve several reads.
HRESULT Get(IDispatchEx* x, DISPID id, vlm::Variant& out) {
    DISPPARAMS none{};
    return x->InvokeEx(id, 0, DISPATCH_PROPERTYGET, &none, out.ReleaseAndGetAddressOf(), nullptr, nullptr);
}

std::u16string NameAt(IDispatchEx* x, DISPID id) {
    // GetMemberName hands the string to the caller; Attach takes it over without copying, and the
    // Bstr frees it.
    BSTR name = nullptr;
    EXPECT_EQ(x->GetMemberName(id, &name), S_OK);
    vlm::Bstr owned = vlm::Bstr::Attach(name);
    return std::u16string(owned.View());
}

// Live DISPIDs in GetNextDispID order.
std::vector<DISPID> Walk(IDispatchEx* x, DWORD flags = fdexEnumAll) {
    std::vector<DISPID> ids;
    DISPID id = DISPID_STARTENUM;
    HRESULT hr;
    // The same variable is both the starting point and the output, so the expando must read the
    // start before it writes the next DISPID. The loop stops on any result but S_OK, and the
    // checks after it keep an error from passing as the normal end.
    while ((hr = x->GetNextDispID(flags, id, &id)) == S_OK)
        ids.push_back(id);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    return ids;
}

TEST(ExpandoObject, EnsureCreatesMembersNumberedFromOne) {
    ComPtr<IDispatchEx> x = NewExpando();
    // An arbitrary start value that shows whether a failed lookup really writes DISPID_UNKNOWN.
    DISPID id = 12345;
    EXPECT_EQ(IdOf(x.Get(), u"value", 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    const DISPID value = Ensure(x.Get(), u"value");
    EXPECT_EQ(value, 1);
    // Holds 7 beforehand, so the VT_EMPTY below has to come from the get: a member that was only
    // created reads as empty.
    vlm::Variant read(int32_t{7});
    EXPECT_EQ(Get(x.Get(), value, read), S_OK);
    EXPECT_EQ(read.Type(), VT_EMPTY);

    EXPECT_EQ(IdOf(x.Get(), u"value", 0, &id), S_OK);
    EXPECT_EQ(id, value);
    EXPECT_EQ(Ensure(x.Get(), u"other"), 2);
    EXPECT_EQ(Ensure(x.Get(), u"value"), value);
    // A null name is the empty name, a member like any other.
    EXPECT_EQ(x->GetDispID(nullptr, fdexNameEnsure, &id), S_OK);
    EXPECT_EQ(id, 3);
    // Finds the member made through the null name instead of adding a fourth one.
    EXPECT_EQ(Ensure(x.Get(), u""), 3);
    EXPECT_EQ(x->GetDispID(nullptr, fdexNameEnsure, nullptr), E_POINTER);
}

TEST(ExpandoObject, PutStoresACopyThatGetHandsOutAgain) {
    ComPtr<IDispatchEx> x = NewExpando();
    std::atomic<int> destroyed{0};
    ComPtr<ExpandoTestFunction> object;
    ASSERT_EQ(vlm::CreateObject(object, &destroyed), S_OK);
    int32_t referenced = 99;
    // The explicit length of 7 keeps the characters after the null; without it the string would
    // end after "Re: a", at 5.
    const std::u16string textWithNull(u"Re: a\0b", 7);

    struct Row {
        const char* name;
        vlm::Variant value;
        WORD flags;
        // The type a get must report. It differs from the type put in for the by-reference row,
        // where VT_I4 | VT_BYREF goes in and plain VT_I4 comes out.
        VARTYPE storedAs;
    } rows[] = {
        {"number", vlm::Variant(int32_t{42}), DISPATCH_PROPERTYPUT, VT_I4},
        {"text with an embedded null", vlm::Variant(textWithNull), DISPATCH_PROPERTYPUT, VT_BSTR},
        {"object by reference put", vlm::Variant(static_cast<IDispatch*>(object.Get())),
         DISPATCH_PROPERTYPUTREF, VT_DISPATCH},
        {"null", vlm::Variant(), DISPATCH_PROPERTYPUT, VT_NULL},
        {"by-reference number", vlm::Variant(), DISPATCH_PROPERTYPUT, VT_I4},
    };
    // These two types are set by hand on variants that start without a value. The by-reference one
    // points at a local it does not own.
    rows[3].value.Get()->vt = VT_NULL;
    rows[4].value.Get()->vt = VT_I4 | VT_BYREF;
    rows[4].value.Get()->plVal = &referenced;

    // Taken after the table is built, so a reference held by a row is in this count and in the one
    // at the end.
    const ULONG referencesBefore = RefCount(object.Get());
    const DISPID member = Ensure(x.Get(), u"member");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Put(x.Get(), member, *row.value, row.flags), S_OK);
        referenced = 0; // the stored number was copied through the reference
        vlm::Variant viaEx, viaInvoke;
        ASSERT_EQ(Get(x.Get(), member, viaEx), S_OK);
        DISPPARAMS none{};
        ASSERT_EQ(x->Invoke(member, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                            viaInvoke.ReleaseAndGetAddressOf(), nullptr, nullptr),
                  S_OK);
        // InvokeEx and Invoke must give the same answer, so both results go through the same
        // checks.
        for (const vlm::Variant* read : {&viaEx, &viaInvoke}) {
            ASSERT_EQ(read->Type(), row.storedAs);
            switch (row.storedAs) {
            case VT_I4:
                // Only the plain number's type equals VT_I4 exactly; the by-reference row has
                // VT_BYREF added and so expects 99, not the 0 that referenced holds by now.
                EXPECT_EQ((*read)->lVal, row.value.Type() == VT_I4 ? 42 : 99);
                break;
            case VT_BSTR:
                EXPECT_NE((*read)->bstrVal, row.value->bstrVal) << "a copy, not the caller's string";
                // SysStringLen gives the stored length, 7, so the comparison covers the characters
                // past the null.
                EXPECT_EQ(std::u16string((*read)->bstrVal, SysStringLen((*read)->bstrVal)), textWithNull);
                break;
            case VT_DISPATCH:
                EXPECT_EQ((*read)->pdispVal, static_cast<IDispatch*>(object.Get()));
                break;
            default:
                break;
            }
        }
        // Restored before the next put, because the last row reads its number through this
        // variable and must find 99.
        referenced = 99;
    }
    EXPECT_EQ(RefCount(object.Get()), referencesBefore)
        << "the stored object went when the value was replaced";
}

TEST(ExpandoObject, NamesMatchExactlyUnlessCaseIsIgnored) {
    ComPtr<IDispatchEx> x = NewExpando();
    ASSERT_EQ(Ensure(x.Get(), u"Subject"), 1);
    // Rows run in order: the ensure rows add members the later rows see.
    struct Row {
        std::u16string name;
        DWORD flags;
        HRESULT expected;
        DISPID id;
    } rows[] = {
        {u"Subject", 0, S_OK, 1},
        {u"subject", 0, DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"subject", fdexNameCaseSensitive, DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"SUBJECT", fdexNameCaseInsensitive, S_OK, 1},
        {u"Subjec", fdexNameCaseInsensitive, DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"subject", fdexNameEnsure, S_OK, 2},
        {u"subject", 0, S_OK, 2},
        {u"sUBJECT", fdexNameCaseInsensitive | fdexNameEnsure, S_OK, 1},
        {u"\u00C4rger", fdexNameEnsure, S_OK, 3},
        {u"\u00E4rger", fdexNameCaseInsensitive, DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"\u00C4RGER", fdexNameCaseInsensitive, S_OK, 3},
    };
    // Once "subject" exists as 2 beside "Subject" as 1, a lookup that ignores case has two
    // candidates. "sUBJECT" yields 1, the earlier member, and creates nothing even with the ensure
    // flag, which is why the next new name gets 3.
    for (const Row& row : rows) {
        // The narrowing serves the trace text only; a name outside ASCII may print oddly without
        // affecting the checks.
        SCOPED_TRACE(std::string(row.name.begin(), row.name.end()) + " flags " + std::to_string(row.flags));
        DISPID id = 12345;
        EXPECT_EQ(IdOf(x.Get(), row.name, row.flags, &id), row.expected);
        EXPECT_EQ(id, row.id);
    }

    // GetIDsOfNames ignores case and knows no parameter names.
    OLECHAR mixed[] = u"sUbJeCt";
    OLECHAR parameter[] = u"param";
    OLECHAR unknown[] = u"nothing";
    LPOLESTR one[] = {mixed};
    LPOLESTR two[] = {mixed, parameter};
    LPOLESTR missing[] = {unknown};
    DISPID ids[2] = {12345, 12345};
    EXPECT_EQ(x->GetIDsOfNames(IID_NULL, one, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    // The second name stands for a parameter and fails the whole call, yet the first is still
    // resolved to 1 and the second is set to DISPID_UNKNOWN.
    EXPECT_EQ(x->GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(x->GetIDsOfNames(IID_NULL, missing, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(x->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
}

TEST(ExpandoObject, EnumeratesLiveMembersInCreationOrder) {
    ComPtr<IDispatchEx> x = NewExpando();
    EXPECT_EQ(Walk(x.Get()), std::vector<DISPID>{});
    // The four names get DISPIDs 1 to 4, the numbers the rest of the test relies on.
    for (const char16_t* name : {u"a", u"b", u"c", u"d"})
        Ensure(x.Get(), name);
    vlm::Bstr b(u"b");
    ASSERT_EQ(x->DeleteMemberByName(b.Get(), 0), S_OK);
    // Removes the last member as well as one in the middle, so a walk has to skip a gap and also
    // stop after 3 instead of reporting 4.
    ASSERT_EQ(x->DeleteMemberByDispID(4), S_OK);

    EXPECT_EQ(Walk(x.Get()), (std::vector<DISPID>{1, 3}));
    EXPECT_EQ(Walk(x.Get(), fdexEnumDefault), (std::vector<DISPID>{1, 3}));
    EXPECT_EQ(NameAt(x.Get(), 1), u"a");
    EXPECT_EQ(NameAt(x.Get(), 3), u"c");

    // A deleted member's DISPID still leads on, so a walk survives deleting as it goes.
    struct Row {
        // The starting DISPID need not be live: 2 is deleted and leads to 3, while 3 and 4 have
        // nothing live after them. DISPID_VALUE starts from the beginning just as DISPID_STARTENUM
        // does, but another negative number is an invalid argument.
        DISPID from;
        HRESULT expected;
        DISPID next;
    } rows[] = {
        {DISPID_STARTENUM, S_OK, 1},
        {1, S_OK, 3},
        {2, S_OK, 3},
        {3, S_FALSE, DISPID_UNKNOWN},
        {4, S_FALSE, DISPID_UNKNOWN},
        {DISPID_VALUE, S_OK, 1},
        {-5, E_INVALIDARG, DISPID_UNKNOWN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        DISPID next = 12345;
        EXPECT_EQ(x->GetNextDispID(fdexEnumAll, row.from, &next), row.expected);
        EXPECT_EQ(next, row.next);
    }
    std::vector<DISPID> visited;
    DISPID id = DISPID_STARTENUM;
    // By the next call the member just visited is gone, so the walk continues from a deleted
    // DISPID.
    while (x->GetNextDispID(fdexEnumAll, id, &id) == S_OK) {
        visited.push_back(id);
        ASSERT_EQ(x->DeleteMemberByDispID(id), S_OK);
    }
    EXPECT_EQ(visited, (std::vector<DISPID>{1, 3}));
    EXPECT_EQ(Walk(x.Get()), std::vector<DISPID>{});
    EXPECT_EQ(x->GetNextDispID(fdexEnumAll, DISPID_STARTENUM, nullptr), E_POINTER);
}

TEST(ExpandoObject, DeletedMemberComesBackUnderItsDispID) {
    ComPtr<IDispatchEx> x = NewExpando();
    std::atomic<int> destroyed{0};
    ComPtr<ExpandoTestFunction> object;
    ASSERT_EQ(vlm::CreateObject(object, &destroyed), S_OK);
    const DISPID subject = Ensure(x.Get(), u"subject");
    ASSERT_EQ(Put(x.Get(), subject, *vlm::Variant(static_cast<IDispatch*>(object.Get()))), S_OK);
    EXPECT_EQ(Ensure(x.Get(), u"from"), 2);

    vlm::Bstr name(u"SUBJECT");
    ASSERT_EQ(x->DeleteMemberByName(name.Get(), fdexNameCaseInsensitive), S_OK);
    EXPECT_EQ(RefCount(object.Get()), 1u) << "deleting releases the value";

    DISPID id = 0;
    vlm::Variant read;
    BSTR memberName = nullptr;
    DWORD properties = 0;
    EXPECT_EQ(IdOf(x.Get(), u"subject", 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(Get(x.Get(), subject, read), DISP_E_MEMBERNOTFOUND);
    // A put by DISPID does not revive a deleted member; that takes an ensure by name, as below.
    EXPECT_EQ(Put(x.Get(), subject, *vlm::Variant(int32_t{1})), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(x->GetMemberName(subject, &memberName), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(memberName, nullptr);
    EXPECT_EQ(x->GetMemberProperties(subject, fdexPropCanGet, &properties), DISP_E_UNKNOWNNAME);

    // The name gets its old DISPID back but not its old value, which reads as empty again.
    EXPECT_EQ(Ensure(x.Get(), u"subject"), subject);
    ASSERT_EQ(Get(x.Get(), subject, read), S_OK);
    EXPECT_EQ(read.Type(), VT_EMPTY);
    EXPECT_EQ(Ensure(x.Get(), u"to"), 3) << "DISPIDs are never handed to another name";

    struct Row {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so the expando is
        // passed in as an argument.
        HRESULT (*remove)(IDispatchEx*);
        HRESULT expected;
    } rows[] = {
        {"name never created",
         [](IDispatchEx* e) { return e->DeleteMemberByName(vlm::Bstr(u"cc").Get(), 0); }, S_OK},
        {"DISPID never given", [](IDispatchEx* e) { return e->DeleteMemberByDispID(99); },
         DISP_E_MEMBERNOTFOUND},
        {"DISPID_VALUE", [](IDispatchEx* e) { return e->DeleteMemberByDispID(DISPID_VALUE); },
         DISP_E_MEMBERNOTFOUND},
        {"live member", [](IDispatchEx* e) { return e->DeleteMemberByDispID(2); }, S_OK},
        {"member already deleted", [](IDispatchEx* e) { return e->DeleteMemberByDispID(2); }, S_OK},
    };
    // The rows share state: the first delete of 2 removes a live member, and the second repeats it
    // and still succeeds. An unknown name also counts as success, while a DISPID that was never
    // given out is an error.
    for (const Row& row : rows)
        EXPECT_EQ(row.remove(x.Get()), row.expected) << row.name;
    EXPECT_EQ(Walk(x.Get()), (std::vector<DISPID>{1, 3}));
}

TEST(ExpandoObject, CallsThatCannotBeAnswered) {
    ComPtr<IDispatchEx> x = NewExpando();
    const DISPID n = Ensure(x.Get(), u"n");
    ASSERT_EQ(Put(x.Get(), n, *vlm::Variant(int32_t{5})), S_OK);

    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = args[1].vt = VT_I4;
    // Neither 8 nor 9 equals the stored 5, so a rejected put that stored its value anyway would
    // show in the read after the loop. Rows with one argument use args[0].
    args[0].lVal = 8;
    args[1].lVal = 9;
    // A put must name its value with this DISPID; otherNamed is there to be refused.
    DISPID putNamed = DISPID_PROPERTYPUT;
    DISPID otherNamed = 7;
    struct Row {
        const char* name;
        DISPID id;
        WORD flags;
        DISPPARAMS params;
        HRESULT expected;
    } rows[] = {
        {"get of a DISPID never given", 99, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
        {"get of DISPID_VALUE", DISPID_VALUE, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
        {"get of a negative DISPID", -5, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
        {"put without a value", n, DISPATCH_PROPERTYPUT, {nullptr, nullptr, 0, 0}, DISP_E_BADPARAMCOUNT},
        {"put of two values", n, DISPATCH_PROPERTYPUT, {args, &putNamed, 2, 1}, DISP_E_BADPARAMCOUNT},
        {"put under another name", n, DISPATCH_PROPERTYPUT, {args, &otherNamed, 1, 1}, DISP_E_NONAMEDARGS},
        {"put of a DISPID never given",
         99,
         DISPATCH_PROPERTYPUTREF,
         {args, &putNamed, 1, 1},
         DISP_E_MEMBERNOTFOUND},
        {"method on a number", n, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
        {"get with an argument on a number",
         n,
         DISPATCH_PROPERTYGET,
         {args, nullptr, 1, 0},
         DISP_E_BADPARAMCOUNT},
        {"no kind of call", n, 0, {}, DISP_E_MEMBERNOTFOUND},
        {"construct", n, DISPATCH_CONSTRUCT, {}, DISP_E_MEMBERNOTFOUND},
        {"arguments without their array", n, DISPATCH_METHOD, {nullptr, nullptr, 1, 0}, E_INVALIDARG},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        vlm::Variant result;
        // The failing calls must also leave the result empty, so a caller has nothing to free.
        EXPECT_EQ(
            x->InvokeEx(row.id, 0, row.flags, &row.params, result.ReleaseAndGetAddressOf(), nullptr, nullptr),
            row.expected);
        EXPECT_EQ(result.Type(), VT_EMPTY);
    }
    vlm::Variant read;
    ASSERT_EQ(
        x->InvokeEx(n, 0, DISPATCH_PROPERTYGET, nullptr, read.ReleaseAndGetAddressOf(), nullptr, nullptr),
        S_OK)
        << "no DISPPARAMS is no arguments";
    EXPECT_EQ(read->lVal, 5) << "failed puts left the value alone";

    // Invoke takes an interface id that must be IID_NULL, so a different one is refused even
    // though the member exists and could be read.
    const IID someInterface = MakeGuid("2F0C7E51-0A34-4B0E-9D7A-3C1E5B2A4D60");
    DISPPARAMS none{};
    EXPECT_EQ(x->Invoke(n, someInterface, 0, DISPATCH_PROPERTYGET, &none, read.ReleaseAndGetAddressOf(),
                        nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    UINT count = 9;
    EXPECT_EQ(x->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // A non-null marker that is never dereferenced; it shows that the failing call sets the output
    // to null. The parent pointer below is used the same way.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x1);
    EXPECT_EQ(x->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    IUnknown* parent = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(x->GetNameSpaceParent(&parent), E_NOTIMPL);
    EXPECT_EQ(parent, nullptr);
}

TEST(ExpandoObject, MemberHoldingAnObjectIsCalledThroughItsDefaultMember) {
    ComPtr<IDispatchEx> x = NewExpando();
    ComPtr<ExpandoTestFunction> function;
    ASSERT_EQ(vlm::CreateObject(function), S_OK);
    // Has to be created first: the function reads DISPID 1 while it is being called, and that is
    // this member.
    const DISPID plain = Ensure(x.Get(), u"plain");
    ASSERT_EQ(Put(x.Get(), plain, *vlm::Variant(int32_t{5})), S_OK);
    const DISPID f = Ensure(x.Get(), u"f");
    ASSERT_EQ(
        Put(x.Get(), f, *vlm::Variant(static_cast<IDispatch*>(function.Get())), DISPATCH_PROPERTYPUTREF),
        S_OK);
    function->readWhileCalled = x.Get(); // the expando is not locked while the function runs

    VARIANT args[2]; // reverse order: f(2, 3)
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = args[1].vt = VT_I4;
    args[0].lVal = 3;
    args[1].lVal = 2;
    struct Row {
        const char* name;
        WORD flags;
        UINT argCount;
        bool called;
    } rows[] = {
        {"method call", DISPATCH_METHOD, 2, true},
        {"method without arguments", DISPATCH_METHOD, 0, true},
        {"method-or-get with arguments", DISPATCH_METHOD | DISPATCH_PROPERTYGET, 2, true},
        {"get with arguments", DISPATCH_PROPERTYGET, 2, true},
        {"method-or-get without arguments reads the object", DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row so that values recorded by the previous call cannot satisfy this
        // row's checks.
        function->calledId = DISPID_UNKNOWN;
        function->readResult = E_UNEXPECTED;
        // Without arguments the array pointer is null too, which is valid because the count is 0.
        DISPPARAMS params{row.argCount ? args : nullptr, nullptr, row.argCount, 0};
        vlm::Variant result;
        ASSERT_EQ(x->InvokeEx(f, 0, row.flags, &params, result.ReleaseAndGetAddressOf(), nullptr, nullptr),
                  S_OK);
        // With both flags and no arguments the call could mean either thing; the expando treats it
        // as a read and returns the stored object without invoking it.
        if (!row.called) {
            EXPECT_EQ(function->calledId, DISPID_UNKNOWN);
            ASSERT_EQ(result.Type(), VT_DISPATCH);
            EXPECT_EQ(result->pdispVal, static_cast<IDispatch*>(function.Get()));
            continue;
        }
        EXPECT_EQ(function->calledId, DISPID_VALUE);
        // The flags reach the stored object unchanged, so a get with arguments arrives there as a
        // get and not as a method call.
        EXPECT_EQ(function->calledFlags, row.flags);
        EXPECT_EQ(function->args, row.argCount ? std::vector<LONG>({2, 3}) : std::vector<LONG>{});
        EXPECT_EQ(function->readResult, S_OK);
        ASSERT_EQ(result.Type(), VT_I4);
        // 2 + 3 gives 5, and a call without arguments sums to 0.
        EXPECT_EQ(result->lVal, row.argCount ? 5 : 0);
    }

    // Asks for both the "can call" and the "cannot call" bit. Which one comes back depends on the
    // value held now: an object can be called, a number cannot.
    constexpr DWORD kAsked = fdexPropCanGet | fdexPropCanPut | fdexPropCanCall | fdexPropCannotCall;
    DWORD properties = 0;
    EXPECT_EQ(x->GetMemberProperties(f, kAsked, &properties), S_OK);
    EXPECT_EQ(properties, fdexPropCanGet | fdexPropCanPut | fdexPropCanCall);
    EXPECT_EQ(x->GetMemberProperties(plain, kAsked, &properties), S_OK);
    EXPECT_EQ(properties, fdexPropCanGet | fdexPropCanPut | fdexPropCannotCall);
    // Only the bits asked for are returned, though the member can be read as well.
    EXPECT_EQ(x->GetMemberProperties(plain, fdexPropCanPut, &properties), S_OK);
    EXPECT_EQ(properties, fdexPropCanPut);
    EXPECT_EQ(x->GetMemberProperties(plain, kAsked, nullptr), E_POINTER);
}

TEST(ExpandoObject, ReleasesValuesUnlockedAndWhenItGoes) {
    // Declared before the expando so that it is destroyed after it, even when a failed ASSERT
    // leaves the test early with an object still stored.
    std::atomic<int> destroyed{0};
    ComPtr<IDispatchEx> x = NewExpando();
    const DISPID member = Ensure(x.Get(), u"member");
    {
        // The inner scope drops the test's own reference, leaving the expando with the last one.
        ComPtr<ExpandoTestFunction> reentrant;
        ASSERT_EQ(vlm::CreateObject(reentrant, &destroyed), S_OK);
        reentrant->touchOnDestroy = x.Get();
        ASSERT_EQ(Put(x.Get(), member, *vlm::Variant(static_cast<IDispatch*>(reentrant.Get()))), S_OK);
    }
    // Replacing the value destroys the object, whose destructor uses the expando again.
    ASSERT_EQ(Put(x.Get(), member, *vlm::Variant(int32_t{1})), S_OK);
    EXPECT_EQ(destroyed, 1);
    DISPID touched = 0;
    // Looked up without the ensure flag, so the member must have been created by the destructor
    // during the put.
    EXPECT_EQ(IdOf(x.Get(), u"touched", 0, &touched), S_OK);

    {
        ComPtr<ExpandoTestFunction> kept;
        ASSERT_EQ(vlm::CreateObject(kept, &destroyed), S_OK);
        ASSERT_EQ(Put(x.Get(), member, *vlm::Variant(static_cast<IDispatch*>(kept.Get()))), S_OK);
    }
    // Still 1 although the test's reference is gone, so the expando is keeping the second object
    // alive.
    EXPECT_EQ(destroyed, 1);
    // The last reference to the expando goes, and the stored object with it. This object has no
    // touchOnDestroy, so its destructor does not call into an expando that is being torn down.
    x = nullptr;
    EXPECT_EQ(destroyed, 2);
}

TEST(ExpandoObject, ThreadsCreateAndReadMembersTogether) {
    ComPtr<IDispatchEx> x = NewExpando();
    // Created before the threads start and therefore DISPID 1, which leaves the numbers from 2 up
    // to the threads.
    const DISPID shared = Ensure(x.Get(), u"shared");
    constexpr int kThreads = 4;
    constexpr int kNames = 200;
    // One list per thread, sized in advance, so the threads append without a lock of their own.
    std::vector<std::vector<DISPID>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kNames; ++k) {
                // Names such as "t2_17" are unique across threads, so every ensure here creates a
                // new member while the others do the same.
                std::string name = "t" + std::to_string(t) + "_" + std::to_string(k);
                DISPID id = Ensure(x.Get(), std::u16string(name.begin(), name.end()));
                ids[t].push_back(id);
                EXPECT_EQ(Put(x.Get(), id, *vlm::Variant(int32_t{k})), S_OK);
                EXPECT_EQ(Put(x.Get(), shared, *vlm::Variant(u"written by a thread")), S_OK);
                vlm::Variant read;
                EXPECT_EQ(Get(x.Get(), shared, read), S_OK);
                // Another thread may have replaced the value since this one's put, but all of them
                // write a string, so any other type would mean a read caught the value half
                // replaced.
                EXPECT_EQ(read.Type(), VT_BSTR);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::set<DISPID> distinct;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kNames; ++k) {
            // Gathers the DISPIDs of all threads; a number given to two names would make the set
            // smaller than the number of members.
            distinct.insert(ids[t][k]);
            vlm::Variant read;
            ASSERT_EQ(Get(x.Get(), ids[t][k], read), S_OK);
            // The stored k shows that no thread's put landed on another thread's member.
            EXPECT_EQ(read->lVal, k);
        }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kNames));
    EXPECT_EQ(*distinct.begin(), 2);
    // 4 threads with 200 names make 800 members. 800 distinct numbers from 2 to 801 leave no gap,
    // so no DISPID was skipped or used twice.
    EXPECT_EQ(*distinct.rbegin(), kThreads * kNames + 1);
}
} // namespace

} // namespace expando_object_test
