/*
 * Checks safe arrays from creation to destruction: bounds, element copying, locking, memory
 * layout, resizing and copying inside a variant. Most tests work through the API and then look at
 * the raw storage or at a reference count to confirm what the calls did. Elements that own
 * something, such as strings and interfaces, are copied or referenced on the way in and given up
 * when the array is destroyed. An array must have no locks left before it can be resized or
 * destroyed.
 */
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Counts references so tests can see interface elements released.
struct CountedUnknown : IUnknown {
    // The first reference belongs to the test. Release deletes nothing, since the object lives on
    // the stack, so the count can still be read after an array has let go.
    std::atomic<int> refs{1};
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        // Storing the object cannot depend on a successful query, so the array has to take its
        // reference through AddRef.
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};
} // namespace

TEST(SafeArray, VectorIsZeroFilledWithBounds) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(psa, nullptr);
    // Started at -1 so that a call which writes nothing is noticed.
    LONG lo = -1, hi = -1;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    BYTE* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(data[i], 0);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // Dimensions count from 1, and a vector has just that one.
    EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lo), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// The storage left as allocated is the caller's to fill; a zeroed vector made after it, likely over
// the same memory, still reads as zeros.
TEST(SafeArray, UnfilledVectorTakesElementsThatOwnNothingOnly) {
    // Strings, variants and interface pointers are refused because destroying the array would free
    // whatever garbage the unfilled storage held.
    const struct {
        VARTYPE vt;
        ULONG size; // 0: refused
    } cases[] = {{VT_UI1, 1},     {VT_I4, 4},      {VT_R8, 8},      {VT_BSTR, 0},
                 {VT_VARIANT, 0}, {VT_UNKNOWN, 0}, {VT_DISPATCH, 0}};
    constexpr ULONG kElements = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vt);
        SAFEARRAY* unfilled = vlm::SafeArrayCreateVectorUnfilled(c.vt, 3, kElements);
        if (c.size == 0) {
            EXPECT_EQ(unfilled, nullptr);
            continue;
        }
        ASSERT_NE(unfilled, nullptr);
        LONG lo = -1, hi = -1;
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetLBound(unfilled, 1, &lo), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(unfilled, 1, &hi), S_OK);
        EXPECT_EQ(SafeArrayGetVartype(unfilled, &vt), S_OK);
        EXPECT_EQ(lo, 3);
        // With 64 elements from index 3 the last index is 3 + 64 - 1 = 66.
        EXPECT_EQ(hi, 3 + static_cast<LONG>(kElements) - 1);
        EXPECT_EQ(vt, c.vt);
        EXPECT_EQ(SafeArrayGetElemsize(unfilled), c.size);
        // Dirties the whole block, 512 bytes for VT_R8, so that if the allocator hands it out
        // again, a vector that was not cleared fails the count of zeros below.
        std::memset(unfilled->pvData, 0xAB, kElements * c.size);
        EXPECT_EQ(SafeArrayDestroy(unfilled), S_OK);
        SAFEARRAY* zeroed = SafeArrayCreateVector(c.vt, 3, kElements);
        ASSERT_NE(zeroed, nullptr);
        const auto* bytes = static_cast<const BYTE*>(zeroed->pvData);
        EXPECT_EQ(std::count(bytes, bytes + kElements * c.size, 0), static_cast<long>(kElements * c.size));
        EXPECT_EQ(SafeArrayDestroy(zeroed), S_OK);
    }
}

TEST(SafeArray, SharedByTwoLockHoldersIsFreedOnlyByTheLast) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 16);
    ASSERT_EQ(SafeArrayLock(psa), S_OK); // first holder
    ASSERT_EQ(SafeArrayLock(psa), S_OK); // second holder
    EXPECT_EQ(psa->cLocks, 2u);

    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    // One lock remains, so the refusal must leave the array and its data intact.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    // The array is still usable by the remaining holder.
    LONG i = 3;
    BYTE b = 0x5A;
    EXPECT_EQ(SafeArrayPutElement(psa, &i, &b), S_OK);

    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    // An unlock too many is an error and must not wrap the count, or the destroy below would find
    // the array locked.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, ElementsOutsideTheBoundsAreRefused) {
    // Two elements from index 10 make 10 and 11 valid, so 9 and 12 are the nearest misses on
    // either side.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 10, 2);
    LONG value = 7;
    for (LONG index : {9, 12, -1}) {
        LONG idx = index;
        EXPECT_EQ(SafeArrayPutElement(psa, &idx, &value), DISP_E_BADINDEX) << index;
        EXPECT_EQ(SafeArrayGetElement(psa, &idx, &value), DISP_E_BADINDEX) << index;
    }
    // The refused reads above were given value as their output, so getting 7 back here also shows
    // that they left it alone.
    LONG idx = 11;
    EXPECT_EQ(SafeArrayPutElement(psa, &idx, &value), S_OK);
    LONG out = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, &idx, &out), S_OK);
    EXPECT_EQ(out, 7);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, StringElementsAreCopiedInAndOut) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    vlm::Bstr text(u"hello");
    LONG i = 1;
    // A string is passed as the BSTR itself, not as the address of a variable holding it, unlike
    // the numbers in the other tests. The same goes for interface pointers.
    ASSERT_EQ(SafeArrayPutElement(psa, &i, text.Get()), S_OK);
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    // A different pointer with equal text means a separate copy, which the caller has to free.
    EXPECT_NE(out, text.Get());
    EXPECT_EQ(std::u16string_view(out, SysStringLen(out)), u"hello");
    SysFreeString(out);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    BSTR* elements = nullptr;
    ASSERT_EQ(SafeArrayAccessData(copy, reinterpret_cast<void**>(&elements)), S_OK);
    // Element 0 was never set, and a null string stays null in the copy.
    EXPECT_EQ(elements[0], nullptr);
    EXPECT_EQ(std::u16string_view(elements[1]), u"hello");
    SafeArrayUnaccessData(copy);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, InterfaceAndVariantElementsAreReleasedOnDestroy) {
    CountedUnknown unk;
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    LONG i = 0;
    SafeArrayPutElement(objects, &i, static_cast<IUnknown*>(&unk));
    EXPECT_EQ(unk.refs, 2);
    SafeArrayDestroy(objects);
    EXPECT_EQ(unk.refs, 1);

    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    // The variant borrows the pointer without adding a reference, so it is not cleared afterwards;
    // the count of 2 below comes from the copy in the array.
    v.punkVal = &unk;
    SafeArrayPutElement(variants, &i, &v);
    EXPECT_EQ(unk.refs, 2);
    SafeArrayDestroy(variants);
    EXPECT_EQ(unk.refs, 1);
}

TEST(SafeArray, TwoDimensionsKeepTheLeftmostIndexFastest) {
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 1}}; // rows 1..2, columns 1..3
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    LONG hi = 0;
    // Three columns from 1 give an upper bound of 1 + 3 - 1 = 3.
    SafeArrayGetUBound(psa, 2, &hi);
    EXPECT_EQ(hi, 3);
    for (LONG r = 1; r <= 2; ++r)
        for (LONG c = 1; c <= 3; ++c) {
            LONG idx[2] = {r, c};
            LONG value = r * 10 + c;
            ASSERT_EQ(SafeArrayPutElement(psa, idx, &value), S_OK);
        }
    // An element lies at (r - 1) + (c - 1) * 2. So 11 is at 0, 21 at 1 and 12 at 2, the row
    // changing before the column.
    const LONG* data = static_cast<const LONG*>(psa->pvData);
    EXPECT_EQ(data[0], 11);
    EXPECT_EQ(data[1], 21);
    EXPECT_EQ(data[2], 12);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, RedimKeepsElementsAndRefusesWhileLocked) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG i = 0;
    vlm::Bstr text(u"kept");
    SafeArrayPutElement(psa, &i, text.Get());
    SAFEARRAYBOUND bigger{4, 0};
    SafeArrayLock(psa);
    // A lock holder may have a pointer into the data, which resizing could move.
    EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(psa);
    ASSERT_EQ(SafeArrayRedim(psa, &bigger), S_OK);
    LONG hi = 0;
    SafeArrayGetUBound(psa, 1, &hi);
    EXPECT_EQ(hi, 3);
    // Fetched after the resize, as the storage may have moved. The added elements must be null so
    // that destroying the array has nothing to free there.
    BSTR* elements = static_cast<BSTR*>(psa->pvData);
    EXPECT_EQ(std::u16string_view(elements[0]), u"kept");
    EXPECT_EQ(elements[3], nullptr);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, VariantCopyDuplicatesArrays) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_ARRAY | VT_UI1;
    a.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    static_cast<BYTE*>(a.parray->pvData)[1] = 9;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Each variant clears its own array below, so a shared one would be destroyed twice.
    EXPECT_NE(a.parray, b.parray);
    EXPECT_EQ(static_cast<BYTE*>(b.parray->pvData)[1], 9);
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(b.vt, VT_EMPTY);
}
