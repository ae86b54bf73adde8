#include "platform/atl/EnumVariant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// 10, 20, 30 as VT_I4.
std::vector<vlm::Variant> Tens() {
    std::vector<vlm::Variant> items;
    for (int32_t value : {10, 20, 30})
        items.emplace_back(value);
    return items;
}

ComPtr<IEnumVARIANT> Enumerate(std::vector<vlm::Variant> items) {
    ComPtr<IEnumVARIANT> e;
    EXPECT_EQ(vlm::CreateEnumVariant(std::move(items), e.ReleaseAndGetAddressOf()), S_OK);
    return e;
}

// Next(count) and the VT_I4 values it gave; items past *fetched must be left alone.
std::vector<LONG> TakeNext(IEnumVARIANT* e, ULONG count, HRESULT expected) {
    std::vector<VARIANT> out(count + 1);
    for (VARIANT& v : out) {
        VariantInit(&v);
        v.vt = VT_I2;
        v.iVal = 999;
    }
    ULONG fetched = 12345;
    EXPECT_EQ(e->Next(count, out.data(), &fetched), expected);
    EXPECT_LE(fetched, count);
    std::vector<LONG> values;
    for (ULONG i = 0; i < fetched && i < out.size(); ++i) {
        EXPECT_EQ(out[i].vt, VT_I4);
        values.push_back(out[i].lVal);
        VariantClear(&out[i]);
    }
    for (ULONG i = fetched; i < out.size(); ++i)
        EXPECT_TRUE(out[i].vt == VT_I2 && out[i].iVal == 999) << "item " << i << " past fetched was written";
    return values;
}

TEST(EnumVariant, NextSkipAndResetWalkTheItems) {
    enum class Op { Next, Skip, Reset };
    struct Step {
        Op op;
        ULONG count;
        HRESULT expected;
        std::vector<LONG> values;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"one at a time",
         {{Op::Next, 1, S_OK, {10}},
          {Op::Next, 1, S_OK, {20}},
          {Op::Next, 1, S_OK, {30}},
          {Op::Next, 1, S_FALSE, {}}}},
        {"more than are left",
         {{Op::Next, 2, S_OK, {10, 20}}, {Op::Next, 5, S_FALSE, {30}}, {Op::Next, 2, S_FALSE, {}}}},
        {"none asked", {{Op::Next, 0, S_OK, {}}, {Op::Next, 1, S_OK, {10}}}},
        {"skip within", {{Op::Skip, 2, S_OK, {}}, {Op::Next, 2, S_FALSE, {30}}}},
        {"skip exactly to the end", {{Op::Skip, 3, S_OK, {}}, {Op::Next, 1, S_FALSE, {}}}},
        {"skip past the end stops there",
         {{Op::Skip, 5, S_FALSE, {}}, {Op::Skip, 0, S_OK, {}}, {Op::Next, 1, S_FALSE, {}}}},
        {"reset after the end",
         {{Op::Next, 3, S_OK, {10, 20, 30}}, {Op::Reset, 0, S_OK, {}}, {Op::Next, 1, S_OK, {10}}}},
        {"reset mid-way",
         {{Op::Skip, 1, S_OK, {}}, {Op::Reset, 0, S_OK, {}}, {Op::Next, 3, S_OK, {10, 20, 30}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<IEnumVARIANT> e = Enumerate(Tens());
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = row.steps[i];
            switch (step.op) {
            case Op::Next:
                EXPECT_EQ(TakeNext(e.Get(), step.count, step.expected), step.values);
                break;
            case Op::Skip:
                EXPECT_EQ(e->Skip(step.count), step.expected);
                break;
            case Op::Reset:
                EXPECT_EQ(e->Reset(), step.expected);
                break;
            }
        }
    }
}

TEST(EnumVariant, CloneStartsWhereTheOriginalStandsAndMovesAlone) {
    ComPtr<IEnumVARIANT> original = Enumerate(Tens());
    EXPECT_EQ(TakeNext(original.Get(), 1, S_OK), (std::vector<LONG>{10}));
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(original->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_NE(clone.Get(), original.Get());
    EXPECT_EQ(TakeNext(clone.Get(), 2, S_OK), (std::vector<LONG>{20, 30}));
    EXPECT_EQ(TakeNext(original.Get(), 1, S_OK), (std::vector<LONG>{20}));
    EXPECT_EQ(original->Reset(), S_OK);
    EXPECT_EQ(TakeNext(clone.Get(), 1, S_FALSE), (std::vector<LONG>{}));
    // The clone keeps the items after its original is gone.
    original = nullptr;
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(TakeNext(clone.Get(), 4, S_FALSE), (std::vector<LONG>{10, 20, 30}));
}

TEST(EnumVariant, EmptyListAndPointerRules) {
    ComPtr<IEnumVARIANT> empty = Enumerate({});
    EXPECT_EQ(TakeNext(empty.Get(), 1, S_FALSE), (std::vector<LONG>{}));
    EXPECT_EQ(empty->Skip(0), S_OK);
    EXPECT_EQ(empty->Skip(1), S_FALSE);

    ComPtr<IEnumVARIANT> e = Enumerate(Tens());
    VARIANT items[2];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER) << "fetched may be left out only for one item";
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(e->Next(1, items, nullptr), S_OK);
    EXPECT_EQ(items[0].vt, VT_I4);
    EXPECT_EQ(items[0].lVal, 10);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    EXPECT_EQ(vlm::CreateEnumVariant(Tens(), nullptr), E_POINTER);
}

TEST(EnumVariant, GivesDeepCopiesThatOutliveTheSource) {
    BSTR text = SysAllocString(u"mail");
    int32_t number = 42;
    VARIANT source[2];
    VariantInit(&source[0]);
    source[0].vt = VT_BSTR;
    source[0].bstrVal = text;
    VariantInit(&source[1]);
    source[1].vt = VT_I4 | VT_BYREF;
    source[1].plVal = &number;

    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(vlm::CreateEnumVariant(std::span<const VARIANT>(source), e.ReleaseAndGetAddressOf()), S_OK);
    VariantClear(&source[0]);
    number = 7;

    for (int round = 0; round < 2; ++round) {
        VARIANT out[2];
        ULONG fetched = 0;
        ASSERT_EQ(e->Next(2, out, &fetched), S_OK);
        ASSERT_EQ(out[0].vt, VT_BSTR);
        EXPECT_EQ(std::u16string(out[0].bstrVal), u"mail");
        EXPECT_EQ(out[1].vt, VT_I4) << "by-reference items are copied through";
        EXPECT_EQ(out[1].lVal, 42);
        VariantClear(&out[0]);
        VariantClear(&out[1]);
        e->Reset();
    }

    VARIANT dangling;
    VariantInit(&dangling);
    dangling.vt = VT_I4 | VT_BYREF;
    ComPtr<IEnumVARIANT> none;
    EXPECT_EQ(vlm::CreateEnumVariant(std::span<const VARIANT>(&dangling, 1), none.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    EXPECT_FALSE(none);
}
} // namespace
