/*
 * Checks that each way of creating a data object, from a size, ANSI text, a BSTR or raw bytes,
 * yields a byte array one element longer than its data and a window that starts at 0 and leaves
 * that last zero out. The fixture serves TestDataObject under the class id the framework asks for,
 * so creation runs through COM class lookup without a real library. Inspect then reads the array
 * and its lock count back through the interface. The failure tests check the returned code, that
 * the out pointer is left alone and whether a message box appeared.
 */
#include "framework/interfaces/DataObjectCreation.h"

#include "framework/tests/DataObjectTestSupport.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace {

// The -1 defaults match no expected position or length, so a getter that leaves its argument
// untouched fails the comparison; a default of 0 would pass for empty text.
struct Held {
    ULONG elements = 0;
    ULONG locks = 0;
    LONG position = -1;
    LONG length = -1;
    std::string array; // every element, the extra one included
};

// TestDataObject::GetData copies its VARIANT without taking a lock or duplicating the array, so
// the pointer is good only while the object keeps that array. Everything is copied into Held
// before returning.
Held Inspect(IKVBDataObject* object) {
    Held held;
    object->get_Position(&held.position);
    object->get_Length(&held.length);
    VARIANT value; // borrowed: never cleared
    EXPECT_EQ(object->GetData(VT_UI1, nullptr, &value), S_OK);
    SAFEARRAY* array = value.parray;
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    held.elements = array->rgsabound[0].cElements;
    held.array.assign(static_cast<const char*>(data), held.elements * array->cbElements);
    // SafeArrayAccessData has raised cLocks by one: with only the object's share the field reads 2
    // here, and 1 is stored.
    held.locks = array->cLocks - 1; // without this access
    SafeArrayUnaccessData(array);
    return held;
}

// Members are built in this order and destroyed in reverse, so the class is registered after the
// temporary home exists and revoked before it goes away.
class DataObjectCreationTest : public ::testing::Test {
protected:
    vlm::testing::TempHome home;
    vlm::test::ServedDataObject served;
    vlm::testing::MessageBoxRecorder boxes;
};

TEST_F(DataObjectCreationTest, EveryFormAddsTheZeroElementBehindTheWindow) {
    using Create = std::function<HRESULT(IKVBDataObject**)>;
    struct Case {
        const char* name;
        Create create;
        std::string_view data;
    };
    const Case cases[] = {
        {"size 0", [](IKVBDataObject** out) { return KVBCreateDataObject(0, VT_UI1, out); }, ""},
        {"size 4", [](IKVBDataObject** out) { return KVBCreateDataObject(4, VT_UI1, out); },
         std::string_view("\0\0\0\0", 4)},
        {"ANSI abc", [](IKVBDataObject** out) { return KVBCreateDataObject("abc", VT_UI1, out); }, "abc"},
        {"ANSI empty", [](IKVBDataObject** out) { return KVBCreateDataObject("", VT_UI1, out); }, ""},
        {"ANSI null",
         [](IKVBDataObject** out) {
             // The cast selects the ANSI overload; a bare nullptr would not say which pointer type
             // is meant.
             return KVBCreateDataObject(static_cast<const char*>(nullptr), VT_UI1, out);
         },
         ""},
        {"ANSI bytes kept as they are",
         [](IKVBDataObject** out) { return KVBCreateDataObject("\xe9t\xe9", VT_UI1, out); }, "\xe9t\xe9"},
        {"BSTR empty",
         [](IKVBDataObject** out) {
             vlm::Bstr text(u"");
             return KVBCreateDataObject(text.Get(), VT_UI1, out);
         },
         ""},
        {"BSTR null", [](IKVBDataObject** out) { return KVBCreateDataObject(BSTR{}, VT_UI1, out); }, ""},
        {"BSTR abc",
         [](IKVBDataObject** out) {
             vlm::Bstr text(u"abc");
             return KVBCreateDataObject(text.Get(), VT_UI1, out);
         },
         "abc"},
        // 6 UTF-16 units give 10 bytes: the array is sized by the bytes.
        {"BSTR non-ASCII",
         [](IKVBDataObject** out) {
             // Seven UTF-16 units become 1+1+2+2+1+1+3 = 11 bytes of UTF-8, so the array needs 12
             // elements.
             vlm::Bstr text(u"gr\u00fc\u00dfe \u20ac");
             return KVBCreateDataObject(text.Get(), VT_UI1, out);
         },
         "gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac"},
        {"BSTR with an embedded NUL",
         [](IKVBDataObject** out) {
             // The explicit length 3 keeps the part behind the NUL, which a plain literal pointer
             // would lose.
             vlm::Bstr text(std::u16string_view(u"a\0b", 3));
             return KVBCreateDataObject(text.Get(), VT_UI1, out);
         },
         std::string_view("a\0b", 3)},
        {"bytes with embedded NULs",
         [](IKVBDataObject** out) {
             return KVBCreateDataObjectFromBytes(std::string_view("x\0\0y", 4), VT_UI1, out);
         },
         std::string_view("x\0\0y", 4)},
        {"bytes made by the class object",
         [](IKVBDataObject** out) {
             // Fetches the class object registered by the fixture and passes it in, which covers
             // the overload that takes a factory from its caller.
             ComPtr<IClassFactory> factory;
             EXPECT_EQ(CoGetClassObject(CLSID_KVBDataObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                        reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
                       S_OK);
             return KVBCreateDataObjectFromBytes(factory.Get(), std::string_view("x\0y", 3), VT_UI1, out);
         },
         std::string_view("x\0y", 3)},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBDataObject> object;
        ASSERT_EQ(c.create(object.ReleaseAndGetAddressOf()), S_OK) << c.name;
        ASSERT_TRUE(object) << c.name;
        const Held held = Inspect(object.Get());
        EXPECT_EQ(held.elements, c.data.size() + 1) << c.name;
        // Comparing whole strings covers the extra element too: "abc" must come back as four
        // bytes, the last one zero.
        EXPECT_EQ(held.array, std::string(c.data) + '\0') << c.name;
        EXPECT_EQ(held.length, static_cast<LONG>(c.data.size())) << c.name;
        EXPECT_EQ(held.position, 0) << c.name;
        EXPECT_EQ(held.locks, 1u) << c.name << ": the data object's share only";
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// An unchanged module lock count is the sign that no object outlived the call.
TEST_F(DataObjectCreationTest, WithoutOutTheObjectIsMadeAndLetGo) {
    const LONG before = vlm::ThisModule().LockCount();
    EXPECT_EQ(KVBCreateDataObject("abc", VT_UI1, nullptr), S_OK);
    EXPECT_EQ(vlm::ThisModule().LockCount(), before);
}

TEST_F(DataObjectCreationTest, BadArgumentsAreRefusedWithoutABox) {
    // A marker address that is never dereferenced. Finding it unchanged afterwards proves that a
    // failed call does not write to the out pointer, not even null.
    IKVBDataObject* untouched = reinterpret_cast<IKVBDataObject*>(0x1);
    vlm::Bstr text(u"x");
    EXPECT_EQ(KVBCreateDataObject(-1, VT_UI1, &untouched), E_INVALIDARG);
    EXPECT_EQ(KVBCreateDataObject("x", VT_BSTR, &untouched), E_INVALIDARG);
    EXPECT_EQ(KVBCreateDataObject(text.Get(), VT_VARIANT, &untouched), E_INVALIDARG);
    EXPECT_EQ(untouched, reinterpret_cast<IKVBDataObject*>(0x1));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// VT_EMPTY gets past the argument check and fails when the array is made, hence E_FAIL and a box
// instead of a silent E_INVALIDARG. Size 9 plus the extra element gives the 10 in the text.
TEST_F(DataObjectCreationTest, ArrayFailureShowsTheRequestedSizeAndGivesEFail) {
    IKVBDataObject* untouched = reinterpret_cast<IKVBDataObject*>(0x1);
    EXPECT_EQ(KVBCreateDataObject(9, VT_EMPTY, &untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<IKVBDataObject*>(0x1));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 is a starts-with test, so the error number that follows is left open.
    EXPECT_EQ(shown[0].text.rfind("Can't create SAFEARRAY vector - requested size 10, error ", 0), 0u)
        << shown[0].text;
    EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONERROR);
}

// A plain TEST, because the fixture would register the class and the lookup would succeed.
TEST(DataObjectCreation, UnservedClassShowsTheErrorInHexAndAnswersIt) {
    vlm::testing::TempHome home; // an empty registry: nobody serves the class
    vlm::testing::MessageBoxRecorder boxes;
    IKVBDataObject* untouched = reinterpret_cast<IKVBDataObject*>(0x1);
    EXPECT_EQ(KVBCreateDataObject("abc", VT_UI1, &untouched), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(untouched, reinterpret_cast<IKVBDataObject*>(0x1));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Can't create the data object - error 80040154. No registered library serves its "
              "class KVBDataObject {4052C128-8957-4CD5-ABDE-89EC8E56E5AF} (velmora register "
              "registers the libraries).");
    EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONERROR);
}

} // namespace
