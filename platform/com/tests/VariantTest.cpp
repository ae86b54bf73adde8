#include "platform/com/VariantHolder.h"
#include "platform/com/tests/VariantTestSupport.h"

#include <gtest/gtest.h>

using vlm::test::CountedObject;
using vlm::test::Narrow;

namespace {
BSTR* ElementOf(SAFEARRAY* array, LONG index) {
    void* element = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(array, &index, &element), S_OK);
    return static_cast<BSTR*>(element);
}

TEST(VariantCopy, DuplicatesTextAndArrays) {
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocStringLen(u"a\0b", 3);
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    ASSERT_EQ(SysStringLen(copy.bstrVal), 3u);
    VariantClear(&text);
    EXPECT_EQ(std::u16string_view(copy.bstrVal, 3), std::u16string_view(u"a\0b", 3));

    VARIANT list;
    VariantInit(&list);
    list.vt = VT_ARRAY | VT_BSTR;
    list.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
        vlm::Bstr item(i ? u"second" : u"first");
        ASSERT_EQ(SafeArrayPutElement(list.parray, &i, item.Get()), S_OK);
    }
    // The copy replaces the text the target held.
    ASSERT_EQ(VariantCopy(&copy, &list), S_OK);
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_BSTR);
    EXPECT_NE(copy.parray, list.parray);
    EXPECT_NE(*ElementOf(copy.parray, 0), *ElementOf(list.parray, 0));
    VariantClear(&list);
    EXPECT_EQ(Narrow(*ElementOf(copy.parray, 0)), "first");
    EXPECT_EQ(Narrow(*ElementOf(copy.parray, 1)), "second");
    VariantClear(&copy);
}

TEST(VariantClear, ReleasesInterfacesHeldDirectlyAndInArrays) {
    CountedObject object;
    VARIANT direct;
    VariantInit(&direct);
    direct.vt = VT_DISPATCH;
    direct.pdispVal = &object;
    object.AddRef();

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &direct), S_OK);
    EXPECT_EQ(object.refs, 3u);

    VARIANT list;
    VariantInit(&list);
    list.vt = VT_ARRAY | VT_UNKNOWN;
    list.parray = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    for (LONG i = 0; i < 2; ++i)
        ASSERT_EQ(SafeArrayPutElement(list.parray, &i, static_cast<IUnknown*>(&object)), S_OK);
    VARIANT listCopy;
    VariantInit(&listCopy);
    ASSERT_EQ(VariantCopy(&listCopy, &list), S_OK);
    EXPECT_EQ(object.refs, 7u);

    for (VARIANT* v : {&direct, &copy, &list, &listCopy}) {
        EXPECT_EQ(VariantClear(v), S_OK);
        EXPECT_EQ(v->vt, VT_EMPTY);
    }
    EXPECT_EQ(object.refs, 1u);

    // A reference borrows: clearing it releases nothing.
    IDispatch* pointer = &object;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_DISPATCH;
    byRef.ppdispVal = &pointer;
    EXPECT_EQ(VariantClear(&byRef), S_OK);
    EXPECT_EQ(object.refs, 1u);
}

TEST(VariantChangeType, KeepsATargetItCannotClear) {
    VARIANT locked;
    VariantInit(&locked);
    locked.vt = VT_ARRAY | VT_I4;
    locked.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    ASSERT_EQ(SafeArrayLock(locked.parray), S_OK);
    vlm::Variant source(u"text");
    EXPECT_EQ(VariantChangeType(&locked, source.Get(), 0, VT_BSTR), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(locked.vt, VT_ARRAY | VT_I4);
    ASSERT_EQ(SafeArrayUnlock(locked.parray), S_OK);
    EXPECT_EQ(VariantClear(&locked), S_OK);
}

TEST(VariantHolder, ConstructsEachKind) {
    EXPECT_EQ(vlm::Variant().Type(), VT_EMPTY);
    vlm::Variant number(int32_t{-5});
    EXPECT_EQ(number.Type(), VT_I4);
    EXPECT_EQ(number->lVal, -5);
    vlm::Variant real(2.5);
    EXPECT_EQ(real.Type(), VT_R8);
    EXPECT_EQ(real->dblVal, 2.5);
    for (bool b : {true, false}) {
        vlm::Variant flag(b);
        EXPECT_EQ(flag.Type(), VT_BOOL);
        EXPECT_EQ(flag->boolVal, b ? VARIANT_TRUE : VARIANT_FALSE);
    }

    const std::u16string_view withNull(u"x\0y", 3);
    vlm::Bstr owned(withNull);
    struct Row {
        vlm::Variant text;
        UINT length;
    };
    const Row rows[] = {
        {vlm::Variant(u"abc"), 3},
        {vlm::Variant(withNull), 3},
        {vlm::Variant(owned), 3},
        {vlm::Variant::CopyOf(owned.Get()), 3},
        {vlm::Variant(static_cast<const OLECHAR*>(nullptr)), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.text.Type(), VT_BSTR);
        EXPECT_EQ(SysStringLen(row.text->bstrVal), row.length);
        EXPECT_NE(row.text->bstrVal, owned.Get());
    }
    EXPECT_EQ(rows[4].text->bstrVal, nullptr);
    EXPECT_EQ(vlm::Variant::CopyOf(nullptr)->bstrVal, nullptr);

    CountedObject object;
    {
        vlm::Variant dispatch(static_cast<IDispatch*>(&object));
        vlm::Variant unknown(static_cast<IUnknown*>(&object));
        EXPECT_EQ(dispatch.Type(), VT_DISPATCH);
        EXPECT_EQ(unknown.Type(), VT_UNKNOWN);
        EXPECT_EQ(object.refs, 3u);
        EXPECT_EQ(vlm::Variant(static_cast<IDispatch*>(nullptr))->pdispVal, nullptr);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(VariantHolder, CopiesDeeplyAndMovesByTakingOver) {
    CountedObject object;
    {
        vlm::Variant original(u"text");
        vlm::Variant copy(original);
        EXPECT_NE(copy->bstrVal, original->bstrVal);
        EXPECT_EQ(Narrow(copy->bstrVal), "text");

        vlm::Variant holder(static_cast<IDispatch*>(&object));
        vlm::Variant shared = holder;
        EXPECT_EQ(object.refs, 3u);

        BSTR before = original->bstrVal;
        vlm::Variant moved(std::move(original));
        EXPECT_EQ(moved->bstrVal, before);
        EXPECT_EQ(original.Type(), VT_EMPTY);

        // Assigning over a value releases what it held.
        shared = moved;
        EXPECT_EQ(object.refs, 2u);
        EXPECT_EQ(Narrow(shared->bstrVal), "text");
        holder = vlm::Variant(1.5);
        EXPECT_EQ(object.refs, 1u);
        EXPECT_EQ(holder.Type(), VT_R8);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(VariantHolder, HandsValuesInAndOut) {
    CountedObject previous;
    VARIANT target;
    VariantInit(&target);
    target.vt = VT_DISPATCH;
    target.pdispVal = &previous;
    previous.AddRef();

    vlm::Variant text(u"out");
    BSTR s = text->bstrVal;
    ASSERT_EQ(text.Detach(&target), S_OK);
    EXPECT_EQ(previous.refs, 1u) << "the target's old value is cleared";
    EXPECT_EQ(target.vt, VT_BSTR);
    EXPECT_EQ(target.bstrVal, s);
    EXPECT_EQ(text.Type(), VT_EMPTY);

    vlm::Variant holder(int32_t{3});
    ASSERT_EQ(holder.Attach(&target), S_OK);
    EXPECT_EQ(target.vt, VT_EMPTY);
    EXPECT_EQ(holder->bstrVal, s);

    ASSERT_EQ(holder.CopyTo(&target), S_OK);
    EXPECT_NE(target.bstrVal, s);
    EXPECT_EQ(Narrow(target.bstrVal), "out");
    VariantClear(&target);

    ASSERT_EQ(holder.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(Narrow(holder->bstrVal), "out");
    vlm::Variant number(u"12");
    ASSERT_EQ(number.ChangeType(VT_UI1), S_OK);
    EXPECT_EQ(number.Type(), VT_UI1);
    EXPECT_EQ(number->bVal, 12);

    EXPECT_EQ(holder.Detach(nullptr), E_POINTER);
    EXPECT_EQ(holder.Type(), VT_BSTR);
    EXPECT_EQ(holder.Clear(), S_OK);
    EXPECT_EQ(holder.Type(), VT_EMPTY);
}
} // namespace
