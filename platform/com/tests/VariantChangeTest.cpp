#include "platform/com/VariantHolder.h"
#include "platform/com/tests/VariantTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace variant_change_test {

using vlm::test::Describe;
using vlm::test::Narrow;
using vlm::test::Of;
using vlm::test::SameValue;
using vlm::test::Text;

namespace {
constexpr double kLastSecond = 2958465.0 + 86399.0 / 86400.0; // 12/31/9999 11:59:59 PM

struct RoundTrip {
    VARIANT value;
    const char* text;
    USHORT flags = 0;
};

// value -> BSTR gives the text; the text -> value's type gives the value back, bit for bit.
TEST(VariantChangeType, EveryScalarTypeRoundTripsThroughText) {
    const RoundTrip rows[] = {
        {Of(VT_I1, int8_t{-100}), "-100"},
        {Of(VT_UI1, uint8_t{200}), "200"},
        {Of(VT_I2, int16_t{-30000}), "-30000"},
        {Of(VT_UI2, uint16_t{60000}), "60000"},
        {Of(VT_I4, std::numeric_limits<int32_t>::min()), "-2147483648"},
        {Of(VT_UI4, std::numeric_limits<uint32_t>::max()), "4294967295"},
        {Of(VT_INT, int32_t{-123}), "-123"},
        {Of(VT_UINT, uint32_t{456}), "456"},
        {Of(VT_I8, std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Of(VT_UI8, std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Of(VT_R4, 3.25f), "3.25"},
        {Of(VT_R4, -1.5e-7f), "-1.5E-07"},
        {Of(VT_R4, 1234567.0f), "1234567"},
        {Of(VT_R8, 123456.789012345), "123456.789012345"},
        {Of(VT_R8, 123456789012345.0), "123456789012345"},
        {Of(VT_R8, 1e20), "1E+20"},
        {Of(VT_R8, -2.5e-10), "-2.5E-10"},
        {Of(VT_R8, 0.0001), "0.0001"},
        {Of(VT_R8, 0.0), "0"},
        {Of(VT_CY, std::numeric_limits<int64_t>::max()), "922337203685477.5807"},
        {Of(VT_CY, std::numeric_limits<int64_t>::min()), "-922337203685477.5808"},
        {Of(VT_CY, int64_t{-1}), "-0.0001"},
        {Of(VT_CY, int64_t{15000}), "1.5"},
        {Of(VT_DATE, 45296.75), "1/5/2024 6:00:00 PM"},
        {Of(VT_DATE, 45296.0), "1/5/2024"},
        {Of(VT_DATE, 0.25), "6:00:00 AM"},
        {Of(VT_DATE, -1.25), "12/29/1899 6:00:00 AM"},
        {Of(VT_DATE, -657434.0), "1/1/0100"},
        {Of(VT_DATE, kLastSecond), "12/31/9999 11:59:59 PM"},
        {Of(VT_BOOL, VARIANT_TRUE), "-1"},
        {Of(VT_BOOL, VARIANT_FALSE), "0"},
        {Of(VT_BOOL, VARIANT_TRUE), "True", VARIANT_ALPHABOOL},
        {Of(VT_BOOL, VARIANT_FALSE), "False", VARIANT_ALPHABOOL},
        {Of(VT_BOOL, VARIANT_TRUE), "True", VARIANT_LOCALBOOL},
    };
    for (const RoundTrip& row : rows) {
        SCOPED_TRACE(Describe(row.value) + " as '" + row.text + "'");
        vlm::Variant text;
        ASSERT_EQ(VariantChangeType(text.Get(), &row.value, row.flags, VT_BSTR), S_OK);
        ASSERT_EQ(text.Type(), VT_BSTR);
        EXPECT_EQ(Narrow(text->bstrVal), row.text);
        vlm::Variant back;
        ASSERT_EQ(VariantChangeType(back.Get(), text.Get(), 0, row.value.vt), S_OK);
        EXPECT_TRUE(SameValue(*back, row.value)) << Describe(*back);
    }
}

struct Conversion {
    VARIANT source;
    VARTYPE vt;
    HRESULT hr;
    VARIANT expected; // compared only on success
    USHORT flags = 0;
};

void Check(const Conversion& row) {
    SCOPED_TRACE(Describe(row.source) + " to " + std::to_string(row.vt));
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &row.source, row.flags, row.vt), row.hr);
    if (row.hr == S_OK) {
        EXPECT_TRUE(SameValue(out, row.expected)) << "got " << Describe(out);
    } else {
        EXPECT_EQ(out.vt, VT_EMPTY) << "a failed conversion leaves the target alone";
    }
    VariantClear(&out);
    VARIANT source = row.source;
    VariantClear(&source);
    VARIANT expected = row.expected;
    VariantClear(&expected);
}

const VARIANT kNone = Of(VT_EMPTY, 0);

TEST(VariantChangeType, FloatingPointRoundsHalfToEven) {
    const Conversion rows[] = {
        {Of(VT_R8, 2.5), VT_I4, S_OK, Of(VT_I4, 2)},
        {Of(VT_R8, 3.5), VT_I4, S_OK, Of(VT_I4, 4)},
        {Of(VT_R8, -2.5), VT_I4, S_OK, Of(VT_I4, -2)},
        {Of(VT_R8, -3.5), VT_I4, S_OK, Of(VT_I4, -4)},
        {Of(VT_R8, 2.500001), VT_I4, S_OK, Of(VT_I4, 3)},
        {Of(VT_R8, 0.5), VT_UI1, S_OK, Of(VT_UI1, uint8_t{0})},
        {Of(VT_R4, 1.5f), VT_I2, S_OK, Of(VT_I2, int16_t{2})},
        {Of(VT_DATE, 45296.5), VT_I4, S_OK, Of(VT_I4, 45296)},
        {Of(VT_CY, int64_t{25000}), VT_I4, S_OK, Of(VT_I4, 2)},
        {Of(VT_CY, int64_t{35000}), VT_I4, S_OK, Of(VT_I4, 4)},
        {Of(VT_CY, int64_t{-25000}), VT_I4, S_OK, Of(VT_I4, -2)},
        {Of(VT_CY, int64_t{25001}), VT_I4, S_OK, Of(VT_I4, 3)},
        {Text(u"2.5"), VT_I4, S_OK, Of(VT_I4, 2)},
        {Text(u"3.5"), VT_I4, S_OK, Of(VT_I4, 4)},
        {Text(u"-0.5"), VT_I4, S_OK, Of(VT_I4, 0)},
        {Text(u"2.50000000000000000001"), VT_I4, S_OK, Of(VT_I4, 3)},
        {Text(u"0.00025"), VT_CY, S_OK, Of(VT_CY, int64_t{2})},
        {Text(u"0.00035"), VT_CY, S_OK, Of(VT_CY, int64_t{4})},
        {Of(VT_R8, 1.5), VT_CY, S_OK, Of(VT_CY, int64_t{15000})},
    };
    for (const Conversion& row : rows)
        Check(row);
}

TEST(VariantChangeType, ValuesOutsideTheTargetOverflow) {
    const Conversion rows[] = {
        {Of(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, kNone},
        {Of(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, kNone},
        {Of(VT_I4, -1), VT_UI8, DISP_E_OVERFLOW, kNone},
        {Of(VT_I2, int16_t{-129}), VT_I1, DISP_E_OVERFLOW, kNone},
        {Of(VT_I2, int16_t{-128}), VT_I1, S_OK, Of(VT_I1, int8_t{-128})},
        {Of(VT_UI8, std::numeric_limits<uint64_t>::max()), VT_I8, DISP_E_OVERFLOW, kNone},
        {Of(VT_I8, std::numeric_limits<int64_t>::min()), VT_I4, DISP_E_OVERFLOW, kNone},
        {Of(VT_UI4, std::numeric_limits<uint32_t>::max()), VT_I4, DISP_E_OVERFLOW, kNone},
        {Of(VT_UI4, std::numeric_limits<uint32_t>::max()), VT_I8, S_OK, Of(VT_I8, int64_t{4294967295})},
        {Of(VT_R8, 255.4), VT_UI1, S_OK, Of(VT_UI1, uint8_t{255})},
        {Of(VT_R8, 255.5), VT_UI1, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, -0.6), VT_UI1, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, 2147483647.4), VT_I4, S_OK, Of(VT_I4, 2147483647)},
        {Of(VT_R8, 2147483647.5), VT_I4, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, -2147483648.5), VT_I4, S_OK, Of(VT_I4, std::numeric_limits<int32_t>::min())},
        {Of(VT_R8, std::nan("")), VT_I4, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, 1e19), VT_I8, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, 1e15), VT_CY, DISP_E_OVERFLOW, kNone},
        {Of(VT_I8, int64_t{922337203685478}), VT_CY, DISP_E_OVERFLOW, kNone},
        {Of(VT_I8, int64_t{-922337203685477}), VT_CY, S_OK, Of(VT_CY, int64_t{-9223372036854770000})},
        {Of(VT_R8, 2958466.0), VT_DATE, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, -657435.0), VT_DATE, DISP_E_OVERFLOW, kNone},
        {Of(VT_R8, -657434.5), VT_DATE, S_OK, Of(VT_DATE, -657434.5)},
        {Text(u"2147483648"), VT_I4, DISP_E_OVERFLOW, kNone},
        {Text(u"-2147483648"), VT_I4, S_OK, Of(VT_I4, std::numeric_limits<int32_t>::min())},
        {Text(u"18446744073709551615"), VT_UI8, S_OK, Of(VT_UI8, std::numeric_limits<uint64_t>::max())},
        {Text(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, kNone},
        {Text(u"-1"), VT_UI4, DISP_E_OVERFLOW, kNone},
        {Text(u"1e400"), VT_R8, DISP_E_OVERFLOW, kNone},
        {Text(u"1e39"), VT_R4, DISP_E_OVERFLOW, kNone},
        {Text(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, kNone},
        {Text(u"&H10000000000000000"), VT_I4, DISP_E_OVERFLOW, kNone},
        {Text(u"&H1FFFF"), VT_I2, DISP_E_OVERFLOW, kNone},
        // Booleans enter numbers as the I2 they are stored in.
        {Of(VT_BOOL, VARIANT_TRUE), VT_UI1, DISP_E_OVERFLOW, kNone},
    };
    for (const Conversion& row : rows)
        Check(row);
}

TEST(VariantChangeType, ReadsNumbersFromText) {
    const Conversion rows[] = {
        {Text(u"  -42\t"), VT_I4, S_OK, Of(VT_I4, -42)},
        {Text(u"+7"), VT_I2, S_OK, Of(VT_I2, int16_t{7})},
        {Text(u"1e3"), VT_I4, S_OK, Of(VT_I4, 1000)},
        {Text(u"1.5E+2"), VT_UI1, S_OK, Of(VT_UI1, uint8_t{150})},
        {Text(u"12000E-3"), VT_I4, S_OK, Of(VT_I4, 12)},
        {Text(u".5"), VT_R8, S_OK, Of(VT_R8, 0.5)},
        {Text(u"5."), VT_R8, S_OK, Of(VT_R8, 5.0)},
        {Text(u" 0.1 "), VT_R8, S_OK, Of(VT_R8, 0.1)},
        {Text(u"-1.5E-07"), VT_R8, S_OK, Of(VT_R8, -1.5e-7)},
        {Text(u"1e-400"), VT_R8, S_OK, Of(VT_R8, 0.0)},
        {Text(u"0.0000001"), VT_I4, S_OK, Of(VT_I4, 0)},
        {Text(u"&H1F"), VT_I4, S_OK, Of(VT_I4, 31)},
        {Text(u"&hFFFF"), VT_I2, S_OK, Of(VT_I2, int16_t{-1})},
        {Text(u"&HFFFF"), VT_I4, S_OK, Of(VT_I4, 65535)},
        {Text(u"&HFFFFFFFFFFFFFFFF"), VT_I8, S_OK, Of(VT_I8, int64_t{-1})},
        {Text(u"&O17"), VT_I4, S_OK, Of(VT_I4, 15)},
        {Text(u"12.34"), VT_CY, S_OK, Of(VT_CY, int64_t{123400})},
        {Text(u""), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"   "), VT_R8, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"."), VT_R8, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"--1"), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"1.2.3"), VT_R8, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"1,000"), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"&H"), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"&HG"), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"\uFF11"), VT_I4, DISP_E_TYPEMISMATCH, kNone}, // full-width digit one
        {Text(u"1/5/2024"), VT_DATE, S_OK, Of(VT_DATE, 45296.0)},
        {Text(u"not a date"), VT_DATE, DISP_E_TYPEMISMATCH, kNone},
    };
    for (const Conversion& row : rows)
        Check(row);
    // A null BSTR reads as empty text.
    Check({Of(VT_BSTR, static_cast<BSTR>(nullptr)), VT_I4, DISP_E_TYPEMISMATCH, kNone});
}

TEST(VariantChangeType, WritesNumbersAsText) {
    const Conversion rows[] = {
        {Of(VT_R8, 0.1 + 0.2), VT_BSTR, S_OK, Text(u"0.3")},
        {Of(VT_R8, 1.0 / 3), VT_BSTR, S_OK, Text(u"0.333333333333333")},
        {Of(VT_R8, 1e15), VT_BSTR, S_OK, Text(u"1E+15")},
        {Of(VT_R8, 999999999999999.0), VT_BSTR, S_OK, Text(u"999999999999999")},
        {Of(VT_R8, 0.00001), VT_BSTR, S_OK, Text(u"1E-05")},
        {Of(VT_R8, 1e100), VT_BSTR, S_OK, Text(u"1E+100")},
        {Of(VT_R8, -0.0), VT_BSTR, S_OK, Text(u"0")},
        {Of(VT_R8, -1234.5), VT_BSTR, S_OK, Text(u"-1234.5")},
        {Of(VT_R4, 1.0f / 3), VT_BSTR, S_OK, Text(u"0.3333333")},
        {Of(VT_R4, 16777216.0f), VT_BSTR, S_OK, Text(u"1.677722E+07")},
        {Of(VT_CY, int64_t{10000}), VT_BSTR, S_OK, Text(u"1")},
        {Of(VT_CY, int64_t{12340}), VT_BSTR, S_OK, Text(u"1.234")},
        {Of(VT_UI1, uint8_t{255}), VT_BSTR, S_OK, Text(u"255")},
        {Of(VT_I1, int8_t{-1}), VT_BSTR, S_OK, Text(u"-1")},
    };
    for (const Conversion& row : rows)
        Check(row);
}

TEST(VariantChangeType, BooleansFromNumbersAndText) {
    const Conversion rows[] = {
        {Of(VT_I4, 5), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Of(VT_I4, 0), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_FALSE)},
        {Of(VT_R8, -0.1), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Of(VT_R8, 0.0), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_FALSE)},
        {Of(VT_CY, int64_t{1}), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Of(VT_DATE, 0.5), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Of(VT_UI8, uint64_t{1} << 63), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Text(u"TRUE"), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Text(u" false "), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_FALSE)},
        {Text(u"tRuE"), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Text(u"0"), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_FALSE)},
        {Text(u"-1"), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Text(u"0.0"), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_FALSE)},
        {Text(u"2.5"), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_TRUE)},
        {Text(u"&H0"), VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_FALSE)},
        {Text(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, kNone},
        {Text(u"truex"), VT_BOOL, DISP_E_TYPEMISMATCH, kNone},
        {Text(u""), VT_BOOL, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_BOOL, VARIANT_TRUE), VT_I4, S_OK, Of(VT_I4, -1)},
        {Of(VT_BOOL, VARIANT_TRUE), VT_R8, S_OK, Of(VT_R8, -1.0)},
        {Of(VT_BOOL, VARIANT_TRUE), VT_CY, S_OK, Of(VT_CY, int64_t{-10000})},
        {Of(VT_BOOL, VARIANT_FALSE), VT_UI1, S_OK, Of(VT_UI1, uint8_t{0})},
    };
    for (const Conversion& row : rows)
        Check(row);
}

TEST(VariantChangeType, EmptyNullErrorAndUnsupportedTypes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    VARIANT arrayValue;
    VariantInit(&arrayValue);
    arrayValue.vt = VT_ARRAY | VT_I4;
    arrayValue.parray = array;
    const Conversion rows[] = {
        {kNone, VT_I4, S_OK, Of(VT_I4, 0)},
        {kNone, VT_R8, S_OK, Of(VT_R8, 0.0)},
        {kNone, VT_CY, S_OK, Of(VT_CY, int64_t{0})},
        {kNone, VT_DATE, S_OK, Of(VT_DATE, 0.0)},
        {kNone, VT_BOOL, S_OK, Of(VT_BOOL, VARIANT_FALSE)},
        {kNone, VT_BSTR, S_OK, Text(u"")},
        {kNone, VT_NULL, S_OK, Of(VT_NULL, 0)},
        {Of(VT_NULL, 0), VT_EMPTY, S_OK, kNone},
        {Of(VT_NULL, 0), VT_NULL, S_OK, Of(VT_NULL, 0)},
        {Of(VT_NULL, 0), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_NULL, 0), VT_BSTR, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_NULL, 0), VT_BOOL, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_I4, 1), VT_NULL, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_I4, 1), VT_EMPTY, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_ERROR, E_FAIL), VT_BSTR, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_ERROR, E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_ERROR, E_FAIL), VT_ERROR, S_OK, Of(VT_ERROR, E_FAIL)},
        {Of(VT_I4, 1), VT_ERROR, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_I4, 1), VT_DISPATCH, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_I4, 1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, kNone},
        {arrayValue, VT_BSTR, DISP_E_TYPEMISMATCH, kNone},
        {Of(VT_I4, 1), VT_DECIMAL, DISP_E_BADVARTYPE, kNone},
        {Of(VT_I4, 1), VT_VARIANT, DISP_E_BADVARTYPE, kNone},
        {Of(VT_I4, 1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, kNone},
        {Of(VT_RECORD, 0), VT_I4, DISP_E_BADVARTYPE, kNone},
        {Of(VARTYPE{99}, 0), VT_BSTR, DISP_E_BADVARTYPE, kNone},
    };
    for (const Conversion& row : rows)
        Check(row);
}

TEST(VariantChangeType, ConvertsInPlaceAndKeepsTheValueOnFailure) {
    VARIANT v = Text(u"123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_TRUE(SameValue(v, Of(VT_I4, 123)));
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Narrow(v.bstrVal), "123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Narrow(v.bstrVal), "123");
    VariantClear(&v);

    vlm::Variant text(u"abc");
    EXPECT_EQ(text.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(text.Type(), VT_BSTR);
    EXPECT_EQ(Narrow(text->bstrVal), "abc");

    // The target's old value is released even when it is not the source.
    VARIANT target = Text(u"old");
    VARIANT source = Of(VT_R8, 2.0);
    ASSERT_EQ(VariantChangeType(&target, &source, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Narrow(target.bstrVal), "2");
    VariantClear(&target);
}

TEST(VariantChangeType, FollowsReferences) {
    int32_t number = 7;
    BSTR text = SysAllocString(u"41");
    VARIANT inner = Of(VT_R8, 2.5);

    VARIANT byNumber;
    VariantInit(&byNumber);
    byNumber.vt = VT_BYREF | VT_I4;
    byNumber.plVal = &number;
    vlm::Variant out;
    ASSERT_EQ(VariantChangeType(out.Get(), &byNumber, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Narrow(out->bstrVal), "7");

    VARIANT byText = byNumber;
    byText.vt = VT_BYREF | VT_BSTR;
    byText.pbstrVal = &text;
    ASSERT_EQ(VariantChangeType(out.Get(), &byText, 0, VT_I4), S_OK);
    EXPECT_EQ(out->lVal, 41);

    VARIANT byVariant = byNumber;
    byVariant.vt = VT_BYREF | VT_VARIANT;
    byVariant.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(out.Get(), &byVariant, 0, VT_I4), S_OK);
    EXPECT_EQ(out->lVal, 2);

    // In place: the reference is replaced by a value of its own; the referenced storage stays.
    ASSERT_EQ(VariantChangeType(&byText, &byText, 0, VT_BSTR), S_OK);
    EXPECT_EQ(byText.vt, VT_BSTR);
    EXPECT_NE(byText.bstrVal, text);
    EXPECT_EQ(Narrow(text), "41");
    VariantClear(&byText);

    VARIANT dangling = byNumber;
    dangling.plVal = nullptr;
    EXPECT_EQ(VariantChangeType(out.Get(), &dangling, 0, VT_BSTR), E_INVALIDARG);
    SysFreeString(text);
}

TEST(VariantChangeType, ObjectsConvertThroughTheirDefaultMember) {
    using vlm::test::CountedObject;
    struct Row {
        VARIANT defaultValue;
        VARTYPE vt;
        USHORT flags;
        HRESULT hr;
        VARIANT expected;
    };
    const Row rows[] = {
        {Of(VT_I4, 42), VT_BSTR, 0, S_OK, Text(u"42")},
        {Of(VT_I4, 42), VT_R8, 0, S_OK, Of(VT_R8, 42.0)},
        {Text(u"3.5"), VT_I4, 0, S_OK, Of(VT_I4, 4)},
        {Of(VT_BOOL, VARIANT_TRUE), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Text(u"True")},
        {Of(VT_I4, 300), VT_UI1, 0, DISP_E_OVERFLOW, kNone},
        {Of(VT_I4, 42), VT_BSTR, VARIANT_NOVALUEPROP, DISP_E_TYPEMISMATCH, kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Describe(row.defaultValue) + " to " + std::to_string(row.vt));
        CountedObject object;
        VariantCopy(&object.value, &row.defaultValue);
        for (VARTYPE holder : {VT_DISPATCH, VT_UNKNOWN}) {
            VARIANT source;
            VariantInit(&source);
            source.vt = holder;
            source.pdispVal = &object;
            vlm::Variant out;
            EXPECT_EQ(VariantChangeType(out.Get(), &source, row.flags, row.vt), row.hr);
            if (row.hr == S_OK) {
                EXPECT_TRUE(SameValue(*out, row.expected)) << Describe(*out);
            }
        }
        EXPECT_EQ(object.invokeCount, row.flags & VARIANT_NOVALUEPROP ? 0 : 2);
        EXPECT_EQ(object.refs, 1u);
        VARIANT defaultValue = row.defaultValue, expected = row.expected;
        VariantClear(&defaultValue);
        VariantClear(&expected);
    }
}

TEST(VariantChangeType, ObjectFailuresAndInterfaceChanges) {
    using vlm::test::CountedObject;
    vlm::Variant out;

    CountedObject failing;
    failing.invokeResult = DISP_E_MEMBERNOTFOUND;
    vlm::Variant failingHolder(static_cast<IDispatch*>(&failing));
    EXPECT_EQ(VariantChangeType(out.Get(), failingHolder.Get(), 0, VT_BSTR), DISP_E_MEMBERNOTFOUND);

    // The default member is read once; an object it returns is not asked again.
    CountedObject inner, outer;
    outer.value.vt = VT_DISPATCH;
    outer.value.pdispVal = &inner;
    inner.AddRef();
    vlm::Variant outerHolder(static_cast<IDispatch*>(&outer));
    EXPECT_EQ(VariantChangeType(out.Get(), outerHolder.Get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(inner.invokeCount, 0);

    CountedObject plain;
    plain.dispatchable = false;
    {
        vlm::Variant plainHolder(static_cast<IUnknown*>(&plain));
        EXPECT_EQ(VariantChangeType(out.Get(), plainHolder.Get(), 0, VT_BSTR), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(VariantChangeType(out.Get(), plainHolder.Get(), 0, VT_DISPATCH), E_NOINTERFACE);
    }
    EXPECT_EQ(plain.refs, 1u);

    VARIANT nullObject;
    VariantInit(&nullObject);
    nullObject.vt = VT_DISPATCH;
    EXPECT_EQ(VariantChangeType(out.Get(), &nullObject, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(out.Get(), &nullObject, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out->punkVal, nullptr);

    CountedObject object;
    {
        vlm::Variant unknown(static_cast<IUnknown*>(&object));
        ASSERT_EQ(unknown.ChangeType(VT_DISPATCH), S_OK);
        EXPECT_EQ(unknown->pdispVal, static_cast<IDispatch*>(&object));
        EXPECT_EQ(object.refs, 2u);
        ASSERT_EQ(unknown.ChangeType(VT_UNKNOWN), S_OK);
        EXPECT_EQ(unknown->punkVal, static_cast<IUnknown*>(&object));
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);
}
} // namespace

} // namespace variant_change_test
