/*
 * Checks the helpers that get and put a named property in a property array and return the id
 * computed from the name. Each helper exists for ANSI and for wide names, and most checks run over
 * a table with both forms so that they cannot drift apart. Getting also stores: the value passed
 * in serves as a default and is added if the name is missing.
 */
#include "framework/persistence/CustomProperty.h"

#include "framework/persistence/NameCrc32.h"
#include "framework/persistence/PropertyArray.h"

#include <gtest/gtest.h>

namespace {
// The ANSI and the wide name forms, called alike.
struct NameForm {
    // Names the form in failure messages; the two pointers below give both forms one signature, so
    // the loops need no special case.
    const char* what;
    LONG (*get)(IKVBPropertyArray*, const char*, VARIANT*);
    LONG (*put)(IKVBPropertyArray*, const char*, VARIANT*);
};

// Takes the ANSI name like its counterpart and converts it before the call, so the tests can write
// a name once for both forms.
LONG GetWide(IKVBPropertyArray* props, const char* name, VARIANT* value) {
    vlm::Bstr wide(vlm::AnsiToWide(name));
    return get_CustomProperty(props, wide.Get(), value);
}
LONG PutWide(IKVBPropertyArray* props, const char* name, VARIANT* value) {
    vlm::Bstr wide(vlm::AnsiToWide(name));
    return put_CustomProperty(props, wide.Get(), value);
}
LONG GetAnsi(IKVBPropertyArray* props, const char* name, VARIANT* value) {
    return get_CustomProperty(props, name, value);
}
LONG PutAnsi(IKVBPropertyArray* props, const char* name, VARIANT* value) {
    return put_CustomProperty(props, name, value);
}

const NameForm kForms[] = {{"ANSI", &GetAnsi, &PutAnsi}, {"wide", &GetWide, &PutWide}};

ComPtr<CKVBPropertyArray> NewArray() {
    ComPtr<CKVBPropertyArray> array;
    vlm::CreateObject(array);
    return array;
}

std::string NameAt(IKVBPropertyArray* props, LONG index) {
    vlm::Bstr name;
    props->get_ItemName(index, name.ReleaseAndGetAddressOf());
    return vlm::WideToAnsi(name.View());
}
} // namespace

TEST(CustomProperty, GetStoresTheCallersDefaultOnce) {
    for (const NameForm& form : kForms) {
        // A new array for each form, so the second form cannot find what the first one stored.
        ComPtr<CKVBPropertyArray> props = NewArray();
        vlm::Variant value(5);
        // Both forms must return the checksum of the ANSI name, even for a name with letters
        // outside ASCII.
        EXPECT_EQ(form.get(props.Get(), "Grüße", value.Get()), KVBNameCRC32("Grüße")) << form.what;
        EXPECT_EQ(value->lVal, 5);

        vlm::Variant other(9);
        // The value is both input and output: 9 goes in as the default, and the stored 5 comes
        // back in its place.
        EXPECT_EQ(form.get(props.Get(), "Grüße", other.Get()), KVBNameCRC32("Grüße"));
        EXPECT_EQ(other.Type(), VT_I4);
        EXPECT_EQ(other->lVal, 5) << form.what << ": the stored value wins over a new default";

        LONG size = 0;
        props->get_Size(&size);
        // The second get found the property by name and added no duplicate.
        EXPECT_EQ(size, 1);
        EXPECT_EQ(NameAt(props.Get(), 0), "Grüße");
    }
}

TEST(CustomProperty, PutCreatesAtTheEndOrReplacesOnlyTheValue) {
    for (const NameForm& form : kForms) {
        ComPtr<CKVBPropertyArray> props = NewArray();
        vlm::Variant first(u"one");
        vlm::Variant second(2);
        EXPECT_EQ(form.put(props.Get(), "First", first.Get()), KVBNameCRC32("First")) << form.what;
        EXPECT_EQ(form.put(props.Get(), "Second", second.Get()), KVBNameCRC32("Second"));

        vlm::Variant replaced(u"three");
        form.put(props.Get(), "First", replaced.Get());
        // The replaced property keeps index 0; removing and adding it again would have moved it
        // behind "Second".
        EXPECT_EQ(NameAt(props.Get(), 0), "First");
        EXPECT_EQ(NameAt(props.Get(), 1), "Second");
        vlm::Variant read;
        ASSERT_EQ(props->get_ItemByID(KVBNameCRC32("First"), read.Get()), S_OK);
        EXPECT_EQ(std::u16string(read->bstrVal), u"three");

        // Letter case makes another property.
        form.put(props.Get(), "first", second.Get());
        LONG size = 0;
        props->get_Size(&size);
        // "First", "Second" and "first" make three; the second put of "First" added nothing.
        EXPECT_EQ(size, 3) << form.what;
    }
}

TEST(CustomProperty, BothNameFormsReachOneItem) {
    ComPtr<CKVBPropertyArray> props = NewArray();
    vlm::Variant value(11);
    // Written under the ANSI name and read under the wide one. The read starts at 0, so 11 can
    // only come from the array.
    put_CustomProperty(props.Get(), "Zähler", value.Get());
    vlm::Variant read(0);
    vlm::Bstr wide(u"Zähler");
    EXPECT_EQ(get_CustomProperty(props.Get(), wide.Get(), read.Get()), KVBNameCRC32("Zähler"));
    EXPECT_EQ(read->lVal, 11);
    // A null array does nothing but still names the id.
    EXPECT_EQ(get_CustomProperty(nullptr, "Zähler", read.Get()), KVBNameCRC32("Zähler"));
}
