/*
 * Tests CKVBPropertyArray, an ordered list of named variants whose items are reached by index, by
 * name or by an id computed from the name with KVBNameCRC32. The fixture registers the classes
 * that loading creates by CLSID and gives each test an empty array. Put and Get go through the
 * name, while Items turns the whole content into text so that order, names and values are compared
 * in one step. The persistence tests save to a memory stream, compare the bytes or load them into
 * a second array, and also feed in damaged input. Cloning needs a module registrator, which the
 * test installs just around the call.
 */
#include "framework/persistence/PropertyArray.h"

#include "framework/persistence/NameCrc32.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/tests/TextTestObjects.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <cstring>

namespace property_array_test {

// A module registrator that notes each request and creates through the class registry.
class CKVBPropertyArrayTestRegistrator final
    : public vlm::ComClass<CKVBPropertyArrayTestRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    // Notes the arguments before creating anything, so a test can check the request even when the
    // creation fails.
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) override {
        clsid = *pclsid;
        iid = *piid;
        local = bLocal;
        return CoCreateInstance(*pclsid, nullptr, CLSCTX_INPROC_SERVER, *piid,
                                reinterpret_cast<void**>(ppUnk));
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    CLSID clsid{};
    IID iid{};
    // Starts at -1 so that a registrator that was never called differs from one called with 0 or
    // 1.
    LONG local = -1;
};

namespace {
// Takes the length from the BSTR itself, so embedded nulls survive, and reads a null BSTR as an
// empty string.
std::u16string Wide(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

class PropertyArray : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the array declared below is released while its
    // class is still registered. Loading a nested array also depends on this registration, because
    // it creates the object from its CLSID.
    ScopedClass arrayClass = ScopedClass::Of<CKVBPropertyArray>(CLSID_KVBPropertyArray);
    ScopedClass componentClass = ScopedClass::Of<TextTestComponent>(CLSID_TextTestComponent);
    // Collects message boxes so that the text loading tests can check which ones were raised, or
    // that there were none.
    vlm::testing::MessageBoxRecorder boxes;
    ComPtr<CKVBPropertyArray> array = New();

    static ComPtr<CKVBPropertyArray> New() {
        ComPtr<CKVBPropertyArray> a;
        vlm::CreateObject(a);
        return a;
    }
    // ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the
    // calling test goes on.
    static void Put(CKVBPropertyArray* a, const char16_t* name, const vlm::Variant& value) {
        vlm::Bstr n(name);
        ASSERT_EQ(a->put_ItemByName(n.Get(), *value), S_OK);
    }
    // Drops the HRESULT, so a failed lookup shows up only in the returned variant. Tests therefore
    // check its type or value.
    static vlm::Variant Get(CKVBPropertyArray* a, const char16_t* name) {
        vlm::Bstr n(name);
        vlm::Variant v;
        a->get_ItemByName(n.Get(), v.Get());
        return v;
    }
    // Names and values in index order, as "name=value" with values as text.
    static std::vector<std::u16string> Items(CKVBPropertyArray* a) {
        std::vector<std::u16string> items;
        LONG size = 0;
        a->get_Size(&size);
        for (LONG i = 0; i < size; ++i) {
            vlm::Bstr name;
            vlm::Variant value;
            a->get_ItemName(i, name.ReleaseAndGetAddressOf());
            a->get_Item(i, value.Get());
            // Stays "?" for a value that has no text form, such as an object. Strings are put in
            // quotes to tell them from other types: the number 1 shows as 1, the string two as
            // 'two'. An empty value converts to an empty text, giving "Empty=".
            std::u16string shown = u"?";
            if (value.Type() == VT_BSTR)
                shown = u"'" + Wide(value->bstrVal) + u"'";
            else if (SUCCEEDED(value.ChangeType(VT_BSTR)))
                shown = Wide(value->bstrVal);
            items.push_back(std::u16string(name.View()) + u"=" + shown);
        }
        return items;
    }
};

TEST_F(PropertyArray, ItemsByIndexNameAndId) {
    LONG size = -1;
    EXPECT_EQ(array->get_Size(&size), S_OK);
    EXPECT_EQ(size, 0);

    Put(array.Get(), u"Name", vlm::Variant(1));
    // Names are case-sensitive, so this adds a second item instead of replacing "Name". The empty
    // name is valid too and gets an item of its own.
    Put(array.Get(), u"name", vlm::Variant(u"two"));
    Put(array.Get(), u"", vlm::Variant(3));
    EXPECT_EQ(Items(array.Get()), (std::vector<std::u16string>{u"Name=1", u"name='two'", u"=3"}));

    // By index, by name and by id reach the same item.
    vlm::Variant value;
    ASSERT_EQ(array->get_ItemByID(KVBNameCRC32("name"), value.Get()), S_OK);
    EXPECT_EQ(Wide(value->bstrVal), u"two");
    ASSERT_EQ(array->put_Item(1, *vlm::Variant(22)), S_OK);
    EXPECT_EQ(Get(array.Get(), u"name")->lVal, 22);
    ASSERT_EQ(array->put_ItemByID(KVBNameCRC32("Name"), *vlm::Variant(11)), S_OK);
    // The variant still owns the string read above, so it is released before its address is handed
    // out again.
    ASSERT_EQ(array->get_Item(0, value.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(value->lVal, 11);
    EXPECT_EQ(array->get_ItemByID(0, nullptr), S_OK) << "the empty name's id is 0";

    // An unknown id is an error and creates nothing; so is an index outside the items.
    EXPECT_EQ(array->get_ItemByID(12345, value.Get()), E_FAIL);
    EXPECT_EQ(array->put_ItemByID(12345, *vlm::Variant(1)), E_FAIL);
    // Three items make 0 to 2 the valid indexes, so 3 tests the first one past the end and -1 the
    // one before the start.
    for (LONG bad : {-1, 3, 1000}) {
        EXPECT_EQ(array->get_Item(bad, value.Get()), E_INVALIDARG);
        EXPECT_EQ(array->put_Item(bad, *vlm::Variant(1)), E_INVALIDARG);
        BSTR name = nullptr;
        EXPECT_EQ(array->get_ItemName(bad, &name), E_INVALIDARG);
        EXPECT_EQ(array->RemoveItem(bad), E_INVALIDARG);
    }
    array->get_Size(&size);
    EXPECT_EQ(size, 3);

    // A junk pointer shows that get_ItemName really stores null for an empty name and doesn't just
    // leave the output alone.
    BSTR empty = reinterpret_cast<BSTR>(0x1);
    ASSERT_EQ(array->get_ItemName(2, &empty), S_OK);
    EXPECT_EQ(empty, nullptr);
    // The size follows from adding and removing items and a name is fixed once its item exists, so
    // neither can be set directly.
    EXPECT_EQ(array->put_Size(0), E_NOTIMPL);
    EXPECT_EQ(array->put_ItemName(0, nullptr), E_NOTIMPL);
}

// These two words are a well-known CRC-32 collision. Items are found by the id alone, so the
// second Put lands on the first item: its value becomes 2, its name stays "plumless", and no item
// is added.
TEST_F(PropertyArray, CollidingNamesShareTheFirstItem) {
    Put(array.Get(), u"plumless", vlm::Variant(1));
    Put(array.Get(), u"buckeroo", vlm::Variant(2));
    EXPECT_EQ(Items(array.Get()), (std::vector<std::u16string>{u"plumless=2"}));
    EXPECT_EQ(Get(array.Get(), u"plumless")->lVal, 2);
}

// From A, B, C, D, removing index 0 leaves B, C, D, and removing "C" leaves B, D. The unknown id
// and the lowercase "c" match nothing, yet still answer S_OK: removing an absent item by id or
// name is no error.
TEST_F(PropertyArray, RemovalMovesLaterItemsDownAndKeepsIds) {
    for (const char16_t* name : {u"A", u"B", u"C", u"D"})
        Put(array.Get(), name, vlm::Variant(name));
    EXPECT_EQ(array->RemoveItem(0), S_OK);
    EXPECT_EQ(array->RemoveItemByName(vlm::Bstr(u"C").Get()), S_OK);
    EXPECT_EQ(array->RemoveItemByID(KVBNameCRC32("nothing")), S_OK);
    EXPECT_EQ(array->RemoveItemByName(vlm::Bstr(u"c").Get()), S_OK);
    EXPECT_EQ(Items(array.Get()), (std::vector<std::u16string>{u"B='B'", u"D='D'"}));
    // Every id still finds its own name's item.
    vlm::Variant value;
    // D has moved from index 3 to index 1. A lookup by id that kept the old position would miss it
    // or go past the end.
    ASSERT_EQ(array->get_ItemByID(KVBNameCRC32("D"), value.Get()), S_OK);
    EXPECT_EQ(Wide(value->bstrVal), u"D");
    ASSERT_EQ(array->get_Item(1, value.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Wide(value->bstrVal), u"D");

    EXPECT_EQ(array->Clear(), S_OK);
    EXPECT_TRUE(Items(array.Get()).empty());
}

TEST_F(PropertyArray, ValuesAreCopiedInAndOut) {
    vlm::Variant text(u"text");
    Put(array.Get(), u"Text", text);
    // Changes the caller's string in place after it was stored. The array must have its own copy,
    // or Get would return "next".
    text->bstrVal[0] = u'n';
    EXPECT_EQ(Wide(Get(array.Get(), u"Text")->bstrVal), u"text");

    // A by-reference value is stored as what it refers to.
    LONG target = 5;
    // A plain VARIANT is enough here: it only points at the local variable and owns nothing that
    // would need clearing.
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &target;
    ASSERT_EQ(array->put_ItemByName(vlm::Bstr(u"Ref").Get(), byRef), S_OK);
    // Changed after the call, so a stored reference would read 6 where the copied value reads 5.
    target = 6;
    vlm::Variant stored = Get(array.Get(), u"Ref");
    EXPECT_EQ(stored.Type(), VT_I4);
    EXPECT_EQ(stored->lVal, 5);

    // Objects are shared.
    ComPtr<CKVBPropertyArray> inner = New();
    // The cast picks one interface of the class, since it implements several. The array keeps the
    // object itself and not a copy, which is why the same pointer comes back below.
    Put(array.Get(), u"Inner", vlm::Variant(static_cast<IKVBPropertyArray*>(inner.Get())));
    EXPECT_EQ(Get(array.Get(), u"Inner")->pdispVal, static_cast<IDispatch*>(inner.Get()));
}

// COM requires that asking any interface of an object for IUnknown gives the same pointer. The
// loop goes back from two of the interfaces to check this, because callers compare these pointers
// to tell whether two references mean one object.
TEST_F(PropertyArray, AnswersItsInterfacesWithOneIdentity) {
    ComPtr<IUnknown> identity;
    ASSERT_EQ(QueryInterfaceTo(static_cast<IKVBPropertyArray*>(array.Get()), identity), S_OK);
    ComPtr<IKVBPersistTextStream> text;
    ComPtr<IKVBPropertyArray2> array2;
    ComPtr<IKVBClonable> clonable;
    ComPtr<IPersistStreamInit> init;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(identity.As(text), S_OK);
    ASSERT_EQ(identity.As(array2), S_OK);
    ASSERT_EQ(identity.As(clonable), S_OK);
    ASSERT_EQ(identity.As(init), S_OK);
    ASSERT_EQ(identity.As(dispatch), S_OK);
    for (IUnknown* part : {static_cast<IUnknown*>(text.Get()), static_cast<IUnknown*>(array2.Get())}) {
        ComPtr<IUnknown> back;
        ASSERT_EQ(QueryInterfaceTo(part, back), S_OK);
        EXPECT_EQ(back, identity);
    }

    // The second interface reads and writes items but not by id or name lookup.
    Put(array.Get(), u"A", vlm::Variant(1));
    vlm::Variant value;
    EXPECT_EQ(array2->get_Item(0, value.Get()), S_OK);
    EXPECT_EQ(value->lVal, 1);
    // Writing through the second interface adds to the same list, so the size becomes 2: A from
    // the first interface, B from this one.
    EXPECT_EQ(array2->put_ItemByName(vlm::Bstr(u"B").Get(), *vlm::Variant(2)), S_OK);
    LONG size = 0;
    EXPECT_EQ(array2->get_Size(&size), S_OK);
    EXPECT_EQ(size, 2);
    BSTR name = nullptr;
    EXPECT_EQ(array2->get_ItemByID(KVBNameCRC32("A"), value.Get()), E_NOTIMPL);
    EXPECT_EQ(array2->put_ItemByID(KVBNameCRC32("A"), *value), E_NOTIMPL);
    EXPECT_EQ(array2->get_ItemName(0, &name), E_NOTIMPL);

    CLSID clsid{};
    EXPECT_EQ(init->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KVBPropertyArray);
    // The array reports itself clean even though items were just added, so a host cannot rely on
    // IsDirty to decide whether to save.
    EXPECT_EQ(init->IsDirty(), S_FALSE);
    ULARGE_INTEGER max;
    EXPECT_EQ(init->GetSizeMax(&max), E_NOTIMPL);
    // InitNew resets the array to its new state, dropping the items added above.
    EXPECT_EQ(init->InitNew(), S_OK);
    EXPECT_TRUE(Items(array.Get()).empty());
}

// Late-bound callers may keep the numbers and skip the name lookup, so the test fixes both: each
// name must map to its number, and invoking by number must reach the right member.
TEST_F(PropertyArray, ScriptsReachEveryMemberByItsDispid) {
    ComPtr<IDispatch> dispatch(static_cast<IKVBPropertyArray*>(array.Get()));
    struct Name {
        const char16_t* name;
        DISPID id;
    };
    const Name names[] = {{u"Item", 1},
                          {u"ItemByName", 2},
                          {u"ItemByID", 3},
                          {u"RemoveItem", 4},
                          {u"RemoveItemByName", 5},
                          {u"RemoveItemByID", 6},
                          {u"Size", 7},
                          {u"Clear", 8},
                          {u"ItemName", 9}};
    for (const Name& n : names)
        EXPECT_EQ(vlm::testing::DispIdOf(dispatch.Get(), n.name), n.id);

    using vlm::testing::DispatchInvoke;
    // Dispid 2 is a property with a parameter: the name comes first and the new value last. Since
    // the name is new, this creates the item that the calls below read by index, by id and by
    // position.
    EXPECT_EQ(
        DispatchInvoke(dispatch.Get(), 2, DISPATCH_PROPERTYPUT, {vlm::Variant(u"Key"), vlm::Variant(u"v")})
            .hr,
        S_OK);
    vlm::testing::DispatchOutcome read =
        DispatchInvoke(dispatch.Get(), 1, DISPATCH_PROPERTYGET, {vlm::Variant(0)});
    EXPECT_EQ(read.hr, S_OK);
    EXPECT_EQ(Wide(read.result->bstrVal), u"v");
    read = DispatchInvoke(dispatch.Get(), 3, DISPATCH_PROPERTYGET, {vlm::Variant(KVBNameCRC32("Key"))});
    EXPECT_EQ(read.hr, S_OK);
    EXPECT_EQ(Wide(read.result->bstrVal), u"v");
    read = DispatchInvoke(dispatch.Get(), 9, DISPATCH_PROPERTYGET, {vlm::Variant(0)});
    EXPECT_EQ(read.hr, S_OK);
    EXPECT_EQ(Wide(read.result->bstrVal), u"Key");
    read = DispatchInvoke(dispatch.Get(), 7, DISPATCH_PROPERTYGET);
    EXPECT_EQ(read.hr, S_OK);
    EXPECT_EQ(read.result->lVal, 1);
    EXPECT_EQ(DispatchInvoke(dispatch.Get(), 5, DISPATCH_METHOD, {vlm::Variant(u"Key")}).hr, S_OK);
    read = DispatchInvoke(dispatch.Get(), 7, DISPATCH_PROPERTYGET);
    EXPECT_EQ(read.hr, S_OK);
    EXPECT_EQ(read.result->lVal, 0);
}

// The form is a 4-byte count, then for each item the byte length of its name, the name, a 2-byte
// type and the value, little-endian. "A" takes 4 bytes, as two UTF-16 units including the
// terminator, while an empty name is just a length of 0. The string value follows the same rule as
// a name. The items take 14 bytes each, so with the count the total is 32.
TEST_F(PropertyArray, StreamFormLaysOutCountNamesAndTypedValues) {
    Put(array.Get(), u"A", vlm::Variant(5));
    Put(array.Get(), u"", vlm::Variant(u"é"));
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(array->Save(stream.Get(), TRUE), S_OK);
    // The length is given explicitly because the literal is full of zero bytes, and the first
    // would otherwise end the string.
    const std::string expected("\x02\x00\x00\x00"
                               "\x04\x00\x00\x00"
                               "A\x00\x00\x00"
                               "\x03\x00"
                               "\x05\x00\x00\x00"
                               "\x00\x00\x00\x00"
                               "\x08\x00"
                               "\x04\x00\x00\x00"
                               "\xe9\x00\x00\x00",
                               32);
    EXPECT_EQ(TextOf(stream.Get()), expected);
}

TEST_F(PropertyArray, StreamFormRoundTripsNamesOrderAndValues) {
    VARIANT raw;
    struct Typed {
        const char16_t* name;
        VARTYPE vt;
        // Written and compared through the 64-bit member of the union, so one table serves types
        // of different widths.
        uint64_t bits;
    };
    // Many of these values have their top bit set, so that a sign extension or a cut-off on the
    // way would show. I1 with 0x80, for example, must come back as 0x80 and not as 0xFFFFFF80.
    const Typed typed[] = {
        {u"I1", VT_I1, 0x80},
        {u"UI1", VT_UI1, 0xFE},
        {u"I2", VT_I2, 0x8001},
        {u"Bool", VT_BOOL, 0xFFFF},
        {u"UI2", VT_UI2, 0xFFFE},
        {u"I4", VT_I4, 0x80000001},
        {u"R4", VT_R4, 0x3FC00000},
        {u"Error", VT_ERROR, 0x80004005},
        {u"UI4", VT_UI4, 0xFFFFFFFF},
        {u"Int", VT_INT, 7},
        {u"UInt", VT_UINT, 8},
        {u"R8", VT_R8, 0x3FF8000000000000},
        {u"Cy", VT_CY, 15000},
        {u"Date", VT_DATE, 0x40E5F4C000000000},
        {u"I8", VT_I8, 0x8000000000000001},
        {u"UI8", VT_UI8, 0xFFFFFFFFFFFFFFFF},
    };
    for (const Typed& t : typed) {
        VariantInit(&raw);
        raw.vt = t.vt;
        raw.ullVal = t.bits;
        Put(array.Get(), t.name, vlm::Variant(raw));
    }
    Put(array.Get(), u"Text", vlm::Variant(u"multi\r\nline"));
    Put(array.Get(), u"", vlm::Variant(u"no name"));
    Put(array.Get(), u"Empty", vlm::Variant());
    Put(array.Get(), u"Null object", vlm::Variant(static_cast<IUnknown*>(nullptr)));
    ComPtr<CKVBPropertyArray> inner = New();
    Put(inner.Get(), u"Deep", vlm::Variant(u"down"));
    Put(array.Get(), u"Inner", vlm::Variant(static_cast<IKVBPropertyArray*>(inner.Get())));

    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(array->Save(stream.Get(), TRUE), S_OK);
    ComPtr<CKVBPropertyArray> copy = New();
    // An item that is not in the stream shows that Load replaces the content instead of adding to
    // it.
    Put(copy.Get(), u"Stale", vlm::Variant(1));
    LARGE_INTEGER start{};
    // Save leaves the position at the end of what it wrote, so the stream has to be rewound before
    // Load.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(copy->Load(stream.Get()), S_OK);
    // Load must consume exactly what Save wrote, or whatever follows the array in a larger stream
    // would be read from the wrong place.
    EXPECT_EQ(RestOf(stream.Get()), "");

    LONG size = 0;
    copy->get_Size(&size);
    // The 16 typed items are followed by five more: the text, the unnamed one, the empty value,
    // the null object and the nested array.
    ASSERT_EQ(size, static_cast<LONG>(std::size(typed)) + 5);
    for (LONG i = 0; i < static_cast<LONG>(std::size(typed)); ++i) {
        vlm::Variant value;
        copy->get_Item(i, value.Get());
        EXPECT_EQ(value.Type(), typed[i].vt) << i;
        // Compares all eight bytes, so the part of the union above a narrow value must be zero
        // after loading.
        EXPECT_EQ(std::memcmp(&value->ullVal, &typed[i].bits, 8), 0) << i;
    }
    const LONG base = static_cast<LONG>(std::size(typed));
    const std::vector<std::u16string> items = Items(copy.Get());
    EXPECT_EQ(std::vector<std::u16string>(items.begin() + base, items.begin() + base + 3),
              (std::vector<std::u16string>{u"Text='multi\r\nline'", u"='no name'", u"Empty="}));
    EXPECT_EQ(Get(copy.Get(), u"Empty").Type(), VT_EMPTY);
    EXPECT_EQ(Get(copy.Get(), u"Null object").Type(), VT_EMPTY)
        << "a null object reads back as an empty value";
    vlm::Variant deep = Get(copy.Get(), u"Inner");
    ASSERT_EQ(deep.Type(), VT_DISPATCH);
    ComPtr<IKVBPropertyArray> loaded;
    ASSERT_EQ(QueryInterfaceTo(deep->pdispVal, loaded), S_OK);
    // Saving a nested array stores its content and not its pointer, so loading builds a separate
    // object with equal items.
    EXPECT_NE(loaded.Get(), static_cast<IKVBPropertyArray*>(inner.Get()));
    EXPECT_EQ(Items(static_cast<CKVBPropertyArray*>(loaded.Get())),
              (std::vector<std::u16string>{u"Deep='down'"}));
}

TEST_F(PropertyArray, ByteArraysAreStoredAsACountAndTheirBytes) {
    vlm::Variant bytes;
    VARIANT* raw = bytes.Get();
    raw->vt = VT_ARRAY | VT_UI1;
    // The raw pointer refers to the storage inside the variant, which thereby owns the new array
    // and frees it.
    raw->parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    std::memcpy(raw->parray->pvData, "\x00\xff\x7f", 3);
    Put(array.Get(), u"B", bytes);
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(array->Save(stream.Get(), TRUE), S_OK);
    // The type 0x2011 is VT_ARRAY | VT_UI1 with its low byte first. A 4-byte count of 3 and the
    // bytes themselves follow, which makes 2 + 4 + 3 = 9.
    const std::string record("\x11\x20\x03\x00\x00\x00\x00\xff\x7f", 9);
    const std::string saved = TextOf(stream.Get());
    ASSERT_GE(saved.size(), record.size());
    EXPECT_EQ(saved.substr(saved.size() - record.size()), record);

    ComPtr<CKVBPropertyArray> loaded = New();
    ASSERT_EQ(loaded->Load(StreamOf(saved).Get()), S_OK);
    const vlm::Variant back = Get(loaded.Get(), u"B");
    ASSERT_EQ(back.Type(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(std::string(static_cast<const char*>(back->parray->pvData), 3), std::string("\x00\xff\x7f", 3));

    // A count beyond the stream's end is a short read, not an allocation of that size.
    const std::string huge = saved.substr(0, saved.size() - record.size()) + "\x11\x20\xf0\xff\xff\x7f\x01";
    ComPtr<CKVBPropertyArray> damaged = New();
    EXPECT_EQ(damaged->Load(StreamOf(huge).Get()), S_OK);
    EXPECT_EQ(Get(damaged.Get(), u"B").Type(), VT_EMPTY);
}

TEST_F(PropertyArray, StreamLoadSurvivesDamagedInput) {
    struct Case {
        const char* what;
        std::string bytes;
        HRESULT result;
        std::vector<std::u16string> items;
    };
    // Without a complete count Load fails before it clears, so "Kept" remains. After that, damage
    // is no error and what was read stays. A count of 0xFFFFFFFF with no data adds one blank item
    // and stops. A name that claims 0x7FFFFFF0 bytes but has two becomes "A". A number cut after
    // one of its four bytes leaves A empty, and the second announced item is not added. The
    // unknown type 0x1234 is read as a string, giving 'z'.
    const Case cases[] = {
        {"no count", "", STG_E_READFAULT, {u"Kept=1"}},
        {"short count", std::string("\x01\x00", 2), STG_E_READFAULT, {u"Kept=1"}},
        {"huge count, nothing after it", std::string("\xff\xff\xff\xff", 4), S_OK, {u"="}},
        {"huge string count",
         std::string("\x01\x00\x00\x00\xf0\xff\xff\x7f"
                     "A\x00",
                     10),
         S_OK,
         {u"A="}},
        {"value cut short",
         std::string("\x02\x00\x00\x00\x04\x00\x00\x00"
                     "A\x00\x00\x00\x03\x00\x05",
                     15),
         S_OK,
         {u"A="}},
        {"unknown value type",
         std::string("\x01\x00\x00\x00\x04\x00\x00\x00"
                     "A\x00\x00\x00\x34\x12"
                     "\x04\x00\x00\x00"
                     "z\x00\x00\x00",
                     22),
         S_OK,
         {u"A='z'"}},
    };
    for (const Case& c : cases) {
        ComPtr<CKVBPropertyArray> target = New();
        Put(target.Get(), u"Kept", vlm::Variant(1));
        ComPtr<IStream> stream = StreamOf(c.bytes);
        EXPECT_EQ(target->Load(stream.Get()), c.result) << c.what;
        EXPECT_EQ(Items(target.Get()), c.items) << c.what;
    }
}

// One object that cannot be saved fails the whole Save, even though the item before it could be
// written. A caller must not use the stream's content after such a failure.
TEST_F(PropertyArray, StreamSaveFailsForObjectsThatCannotPersist) {
    ComPtr<TextTestComponent> component;
    vlm::CreateObject(component);
    Put(array.Get(), u"Before", vlm::Variant(1));
    Put(array.Get(), u"Object", vlm::Variant(component->ControllingUnknown()));
    ComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(array->Save(stream.Get(), TRUE), E_NOTIMPL);
}

TEST_F(PropertyArray, TextFormWritesEachItemAsAProperty) {
    ComPtr<IStream> stream = StreamOf("");
    ComPtr<IKVBPersistTextStream> text;
    ASSERT_EQ(QueryInterfaceTo(static_cast<IKVBPropertyArray*>(array.Get()), text), S_OK);
    EXPECT_EQ(text->Save(stream.Get(), 0), S_OK);
    EXPECT_EQ(TextOf(stream.Get()), "") << "an empty array writes nothing";

    Put(array.Get(), u"Count", vlm::Variant(-3));
    Put(array.Get(), u"Lines", vlm::Variant(u"a\r\nb\r\n"));
    Put(array.Get(), u"On", vlm::Variant(true));
    VARIANT real;
    VariantInit(&real);
    real.vt = VT_R8;
    real.dblVal = 0.5;
    Put(array.Get(), u"Real", vlm::Variant(real));
    ComPtr<CKVBPropertyArray> inner = New();
    Put(inner.Get(), u"Deep", vlm::Variant(1));
    Put(array.Get(), u"Inner", vlm::Variant(static_cast<IKVBPropertyArray*>(inner.Get())));
    // Level 1 indents by two spaces and the nested array, one level deeper, by three. A string is
    // split at its line breaks with each part quoted, and later parts line up under the first
    // quote: "  Lines=" is 8 characters wide, hence 8 spaces. The trailing break yields the final
    // ''. The VT_R8 item gets no line, and Save still answers S_OK.
    EXPECT_EQ(text->Save(stream.Get(), 1), S_OK);
    const std::string saved = "  Count=-3\r\n"
                              "  Lines='a'\r\n"
                              "        'b'\r\n"
                              "        ''\r\n"
                              "  On=TRUE\r\n"
                              "  component Inner {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                              "  {\r\n"
                              "   Deep=1\r\n"
                              "  }\r\n";
    EXPECT_EQ(TextOf(stream.Get()), saved);

    // Loading clears first, reads any name, and stops after the level's "}".
    ComPtr<CKVBPropertyArray> copy = New();
    Put(copy.Get(), u"Stale", vlm::Variant(1));
    ComPtr<IKVBPersistTextStream> copyText;
    ASSERT_EQ(QueryInterfaceTo(static_cast<IKVBPropertyArray*>(copy.Get()), copyText), S_OK);
    // Adds the closing brace that the owner of the block would have written, and a line that
    // belongs to that owner. Load must take the brace and leave "After=1" unread.
    ComPtr<IStream> body = StreamOf(saved + " }\r\nAfter=1\r\n");
    EXPECT_EQ(copyText->Load(body.Get()), S_OK);
    EXPECT_EQ(RestOf(body.Get()), "After=1\r\n");
    const std::vector<std::u16string> items = Items(copy.Get());
    // On is a real boolean, and VARIANT_TRUE converts to the text -1. Inner is an object and shows
    // as "?", so its items are checked separately below.
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Count=-3", u"Lines='a\r\nb\r\n'", u"On=-1", u"Inner=?"}));
    vlm::Variant on = Get(copy.Get(), u"On");
    EXPECT_EQ(on.Type(), VT_BOOL);
    vlm::Variant nested = Get(copy.Get(), u"Inner");
    ASSERT_EQ(nested.Type(), VT_UNKNOWN);
    ComPtr<IKVBPropertyArray> nestedArray;
    ASSERT_EQ(QueryInterfaceTo(nested->punkVal, nestedArray), S_OK);
    EXPECT_EQ(Items(static_cast<CKVBPropertyArray*>(nestedArray.Get())),
              (std::vector<std::u16string>{u"Deep=1"}));

    // A block may also start with its own opening brace. An empty one still clears the items from
    // the previous load.
    ComPtr<IStream> nothing = StreamOf("{\r\n}\r\n");
    EXPECT_EQ(copyText->Load(nothing.Get()), S_OK);
    EXPECT_TRUE(Items(copy.Get()).empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The first block has a CLSID that cannot be parsed, the second a well-formed one with no
// registered class. Neither leaves an item, and their inner lines X and Y must not slip into the
// outer array. Reading goes on behind each closing brace, so B is still found.
TEST_F(PropertyArray, TextLoadGoesOnAfterABadNestedBlock) {
    ComPtr<IKVBPersistTextStream> text;
    ASSERT_EQ(QueryInterfaceTo(static_cast<IKVBPropertyArray*>(array.Get()), text), S_OK);
    ComPtr<IStream> stream = StreamOf("A=1\r\n"
                                      "component Bad {not a class}\r\n"
                                      "{\r\n"
                                      " X=2\r\n"
                                      "}\r\n"
                                      "component Gone {0BADC0DE-0000-4000-8000-000000000001}\r\n"
                                      "{\r\n"
                                      " Y=3\r\n"
                                      "}\r\n"
                                      "component {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                                      "{\r\n"
                                      "}\r\n"
                                      "B='b'\r\n"
                                      "}\r\n");
    EXPECT_EQ(text->Load(stream.Get()), S_OK);
    EXPECT_EQ(BoxTexts(boxes),
              (std::vector<std::string>{"Can't convert CLSID",
                                        "IKVBPersistTextStream_GetComponent from PropertyArray failed"}));
    // An unnamed nested object is kept under the empty name.
    EXPECT_EQ(Items(array.Get()), (std::vector<std::u16string>{u"A=1", u"=?", u"B='b'"}));
}

TEST_F(PropertyArray, CloneAndCopyFromCopyEveryItem) {
    Put(array.Get(), u"A", vlm::Variant(u"a"));
    Put(array.Get(), u"", vlm::Variant(2));
    ComPtr<IUnknown> clone;
    // Clone asks the module registrator for the new object, so it fails and hands out nothing
    // until one is set.
    EXPECT_EQ(array->Clone(clone.ReleaseAndGetAddressOf()), E_UNEXPECTED) << "no module registrator yet";
    EXPECT_FALSE(clone);

    ComPtr<CKVBPropertyArrayTestRegistrator> registrator;
    vlm::CreateObject(registrator);
    KVBSetModuleRegistrator(registrator.Get());
    ASSERT_EQ(array->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    // Released right after the call, so the module doesn't go on using a registrator that belongs
    // to this test.
    KVBReleaseModuleRegistrator();
    EXPECT_EQ(registrator->clsid, CLSID_KVBPropertyArray);
    EXPECT_EQ(registrator->iid, IID_IUnknown);
    EXPECT_EQ(registrator->local, 1);
    ComPtr<IKVBPropertyArray> copy;
    ASSERT_EQ(clone.As(copy), S_OK);
    EXPECT_NE(copy.Get(), static_cast<IKVBPropertyArray*>(array.Get()));
    // The downcast is valid because the registrator created the object in this process from the
    // class registered by the fixture.
    auto* copied = static_cast<CKVBPropertyArray*>(copy.Get());
    EXPECT_EQ(Items(copied), Items(array.Get()));
    // Changing the clone must leave the source alone, which shows that the items were copied and
    // not shared.
    Put(copied, u"A", vlm::Variant(u"changed"));
    EXPECT_EQ(Wide(Get(array.Get(), u"A")->bstrVal), u"a");

    // CopyFrom replaces the items; bad sources and the array itself leave them alone.
    ComPtr<CKVBPropertyArray> target = New();
    Put(target.Get(), u"Old", vlm::Variant(1));
    ComPtr<TextTestComponent> other;
    vlm::CreateObject(other);
    EXPECT_EQ(target->CopyFrom(nullptr), E_POINTER);
    EXPECT_EQ(target->CopyFrom(other->ControllingUnknown()), E_NOINTERFACE);
    // Clearing the target before reading the source would lose everything here, since both are the
    // same object. The check below also covers the two failing calls: they must give up before
    // "Old" is removed.
    EXPECT_EQ(target->CopyFrom(static_cast<IKVBPropertyArray*>(target.Get())), S_OK);
    EXPECT_EQ(Items(target.Get()), (std::vector<std::u16string>{u"Old=1"}));
    // The source is passed as a different interface, so CopyFrom has to query for the one it reads
    // items through.
    EXPECT_EQ(target->CopyFrom(static_cast<IKVBClonable*>(array.Get())), S_OK);
    EXPECT_EQ(Items(target.Get()), Items(array.Get()));
}
} // namespace

} // namespace property_array_test
