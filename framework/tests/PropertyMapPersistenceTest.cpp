/*
 * Saves a component's properties to a stream through its property map, loads them back, and counts
 * and reads map entries by index. The fixture makes one component per test. The tests set its
 * fields directly, pass a map with the component's controlling unknown to the framework functions,
 * and compare bytes, results and fields. Loading goes into a second component, so a value found
 * there must have come from the stream.
 */
#include "framework/persistence/PropertyMapPersistence.h"

#include "framework/tests/ComponentTestSupport.h"

#include <gtest/gtest.h>

using vlm::test::Counted;
using vlm::test::Le32;

namespace {

class PropertyMapPersistence : public testing::Test {
protected:
    ComPtr<TextTestComponent> component = New();

    static ComPtr<TextTestComponent> New() {
        ComPtr<TextTestComponent> object;
        vlm::CreateObject(object);
        return object;
    }
    IUnknown* Unknown() { return component->ControllingUnknown(); }
};

TEST_F(PropertyMapPersistence, StreamFormTypesEachNamedEntryAndSkipsPages) {
    component->count = 3;
    component->text = vlm::Bstr(u"x");
    component->safe = VARIANT_TRUE;
    component->mask = vlm::Variant(9);
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(vlm::SavePropertyMapStream(stream.Get(), TextTestComponent::GetPropertyMap(), Unknown()), S_OK);
    // After the leading word, a property is written as a two-byte variant type and its value: 03
    // 00 is VT_I4, 08 00 VT_BSTR, 0B 00 VT_BOOL (FF FF for VARIANT_TRUE) and 0D 00 VT_UNKNOWN. The
    // explicit string lengths are needed because the literals contain zero bytes.
    const std::string expected = Le32(0x0710) + std::string("\x03\x00", 2) + Le32(3) + // Count
                                 std::string("\x08\x00", 2) + Counted("x") +           // Text
                                 std::string("\x0B\x00\xFF\xFF", 4) +                  // Safe
                                 std::string("\x03\x00", 2) + Le32(9) +                // Mask
                                 std::string("\x0D\x00", 2) + std::string(16, '\0');   // Child: none
    EXPECT_EQ(vlm::test::BytesOf(stream.Get()), expected);

    ComPtr<TextTestComponent> copy = New();
    ComPtr<IStream> input = StreamOf(expected);
    ASSERT_EQ(vlm::LoadPropertyMapStream(input.Get(), TextTestComponent::GetPropertyMap(),
                                         copy->ControllingUnknown()),
              S_OK);
    EXPECT_EQ(copy->count, 3);
    EXPECT_EQ(copy->text.View(), u"x");
    EXPECT_EQ(copy->safe, VARIANT_TRUE);
    EXPECT_EQ(copy->mask.Type(), VT_I4);
    EXPECT_FALSE(copy->child);
}

TEST_F(PropertyMapPersistence, PropertiesThatCannotBeReadOrWrittenEndTheirForm) {
    // The entry that cannot be written stands between two good ones, so a load shows what happens
    // both before and after it.
    static constexpr vlm::PropertyMapEntry readOnly[] = {
        vlm::PropEntryEx(u"Count", 1, CLSID_NULL, ITextTestComponent::iid),
        vlm::PropEntryEx(u"ReadOnly", 6, CLSID_NULL, ITextTestComponent::iid),
        vlm::PropEntryEx(u"Text", 2, CLSID_NULL, ITextTestComponent::iid),
        vlm::PropMapEnd(),
    };
    static constexpr vlm::PropertyMapEntry unknown[] = {
        vlm::PropEntryEx(u"Count", 1, CLSID_NULL, ITextTestComponent::iid),
        vlm::PropEntryEx(u"Missing", 99, CLSID_NULL, ITextTestComponent::iid),
        vlm::PropMapEnd(),
    };
    // Same number as the good Count entry but another interface, so the failure comes from the
    // interface and not from a missing member.
    static constexpr vlm::PropertyMapEntry foreign[] = {
        vlm::PropEntryEx(u"Count", 1, CLSID_NULL, IKVBComponent::iid),
        vlm::PropMapEnd(),
    };
    component->count = 4;
    ComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(vlm::SavePropertyMapStream(stream.Get(), unknown, Unknown()), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(vlm::SavePropertyMapStream(stream.Get(), foreign, Unknown()), E_NOINTERFACE);

    ComPtr<IStream> saved = StreamOf("");
    // Saving just reads the properties, so the read-only one is saved without error and fails
    // later, when the load tries to write it.
    ASSERT_EQ(vlm::SavePropertyMapStream(saved.Get(), readOnly, Unknown()), S_OK);
    ComPtr<TextTestComponent> copy = New();
    copy->text = vlm::Bstr(u"before");
    ComPtr<IStream> input = StreamOf(vlm::test::BytesOf(saved.Get()));
    EXPECT_EQ(vlm::LoadPropertyMapStream(input.Get(), readOnly, copy->ControllingUnknown()),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(copy->count, 4) << "the entries before the failing one are stored";
    // Still the old text: the load stops at the failure and does not skip to the next entry.
    EXPECT_EQ(copy->text.View(), u"before");
}

TEST_F(PropertyMapPersistence, EntriesByIndexCountPagesButReadOnlyProperties) {
    const vlm::PropertyMapEntry* map = TextTestComponent::GetPropertyMap();
    LONG count = -1;
    EXPECT_EQ(PropertyMapCount(map, &count), S_OK);
    EXPECT_EQ(count, 6);
    // The count still holds 6 here, so the 0 must be written by the call with the null map.
    EXPECT_EQ(PropertyMapCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(PropertyMapCount(map, nullptr), S_OK);

    component->text = vlm::Bstr(u"t");
    vlm::Variant value(7);
    EXPECT_EQ(PropertyMapGetByIndex(map, nullptr, Unknown(), 1, value.Get()), S_OK);
    EXPECT_EQ(vlm::test::Wide(value->bstrVal), u"t");
    EXPECT_EQ(PropertyMapGetByIndex(map, nullptr, Unknown(), 2, value.Get()), E_INVALIDARG)
        << "a page entry has no dispatch interface";
    EXPECT_EQ(PropertyMapGetByIndex(map, nullptr, Unknown(), 0, nullptr), E_POINTER);
    // With six entries the valid indexes are 0 to 5. Others succeed and leave the value alone, so
    // S_OK does not prove that a property was read.
    vlm::Variant untouched(7);
    for (LONG index : {-1, 6, 100})
        EXPECT_EQ(PropertyMapGetByIndex(map, nullptr, Unknown(), index, untouched.Get()), S_OK);
    EXPECT_EQ(PropertyMapGetByIndex(nullptr, nullptr, Unknown(), 0, untouched.Get()), S_OK);
    EXPECT_EQ(untouched->lVal, 7);
}

} // namespace
