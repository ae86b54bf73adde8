/*
 * Checks a data object that holds a byte SAFEARRAY and shows part of it through a window given by
 * Position and Length. SetData takes the caller's array itself and keeps one lock on it, so many
 * tests read the array's lock count to learn who still holds it. Views opened on an object add a
 * lock of their own and clamp the window to the array, and a share made from a view holds the same
 * array under a separate window. The helpers at the top build arrays and objects and read the
 * window back. The last tests cover the creating functions, their failures, and calls through
 * IDispatch.
 */
#include "vortane/DataObject.h"

#include "platform/com/VariantHolder.h"
#include "platform/testing/DispatchCall.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

namespace data_object_test {

namespace {
using vlm::test::WindowOf;
using vlm::testing::DispatchCall;
using vlm::testing::DispatchGet;
using vlm::testing::DispatchOutcome;
using vlm::testing::DispatchPut;
using vlm::testing::DispIdOf;

// A new byte array holding bytes, followed by the extra 0 element unless told otherwise.
SAFEARRAY* ByteArray(std::string_view bytes, bool extraZero = true) {
    // Just bytes.size() bytes are copied in, so the extra element keeps the 0 the new array starts
    // with. "abc" gives 4 elements.
    SAFEARRAY* array =
        SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size() + (extraZero ? 1 : 0)));
    std::memcpy(array->pvData, bytes.data(), bytes.size());
    return array;
}

// Wraps the pointer without copying the array or locking it, so clearing the result would destroy
// the caller's array. A null pointer is let through, since the refusal test needs an array value
// with nothing in it.
VARIANT ArrayValue(SAFEARRAY* array) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
}

// A failure is recorded with EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value.
ComPtr<IKVBDataObject> NewObject() {
    ComPtr<CKVBDataObject> object;
    EXPECT_EQ(vlm::CreateObject(object), S_OK);
    return object;
}

// The object holding a new array of bytes and the extra 0.
ComPtr<IKVBDataObject> ObjectOver(std::string_view bytes, SAFEARRAY** array = nullptr) {
    ComPtr<IKVBDataObject> object = NewObject();
    SAFEARRAY* created = ByteArray(bytes);
    // From here the array belongs to the object. The pointer given back through the out parameter
    // is for looking at the lock count or passing in again, not for destroying while the object
    // holds it.
    EXPECT_EQ(object->SetData(VT_UI1, nullptr, ArrayValue(created), FALSE), S_OK);
    if (array)
        *array = created;
    return object;
}

// The start value -99 is one no test expects, so a getter that returns S_OK without writing still
// fails the comparison.
LONG PositionOf(IKVBDataObject* object) {
    LONG position = -99;
    EXPECT_EQ(object->get_Position(&position), S_OK);
    return position;
}

// Starts at -99 rather than -1 because -1 is a real length here: an array with no elements reports
// it.
LONG LengthOf(IKVBDataObject* object) {
    LONG length = -99;
    EXPECT_EQ(object->get_Length(&length), S_OK);
    return length;
}

TEST(DataObject, StartsEmptyAndHoldsALockOnTheModuleWhileAlive) {
    const LONG before = vlm::ThisModule().LockCount();
    {
        ComPtr<IKVBDataObject> object = NewObject();
        EXPECT_EQ(vlm::ThisModule().LockCount(), before + 1);
        VARIANT v;
        VariantInit(&v);
        // A type other than VT_EMPTY goes in first, so finding VT_EMPTY afterwards proves that
        // GetData wrote the result.
        v.vt = VT_I4;
        EXPECT_EQ(object->GetData(VT_UI1, nullptr, &v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY);
        EXPECT_EQ(PositionOf(object.Get()), 0);
        EXPECT_EQ(LengthOf(object.Get()), 0);
        EXPECT_EQ(WindowOf(object.Get()), "");
    }
    // The block has ended and released the only reference, so the module's count must be back
    // where it began.
    EXPECT_EQ(vlm::ThisModule().LockCount(), before);
}

// The last element is taken to be the extra 0, so Length is the element count less one: 11 gives
// 10, 1 gives 0, and an array with no elements gives -1.
TEST(DataObject, SetDataLocksTheArrayAndWindowsAllButTheLastElement) {
    struct Case {
        ULONG elements;
        LONG length;
    };
    for (const Case c : {Case{11, 10}, Case{1, 0}, Case{0, -1}}) {
        ComPtr<IKVBDataObject> object = NewObject();
        // Moves the window off 0 beforehand; otherwise the later check could not tell a reset
        // Position from one never touched.
        object->put_Position(5);
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, c.elements);
        ASSERT_EQ(object->SetData(VT_UI1, nullptr, ArrayValue(array), FALSE), S_OK);
        EXPECT_EQ(array->cLocks, 1u) << c.elements;
        EXPECT_EQ(PositionOf(object.Get()), 0) << c.elements;
        EXPECT_EQ(LengthOf(object.Get()), c.length) << c.elements;
        // A plain VARIANT has no destructor, so the borrowed array is not freed when v goes out of
        // scope.
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(object->GetData(VT_UI1, nullptr, &v), S_OK);
        EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
        EXPECT_EQ(v.parray, array) << "GetData hands out the held array itself";
        EXPECT_EQ(array->cLocks, 1u) << "GetData adds nothing";
    }
}

TEST(DataObject, ReplacingTheArrayUnlocksAndDestroysTheFirst) {
    SAFEARRAY* first = nullptr;
    ComPtr<IKVBDataObject> object = ObjectOver("first", &first);
    // A lock of the test's own keeps the first array observable after the object lets it go.
    SafeArrayLock(first);
    object->put_Position(3);
    SAFEARRAY* second = ByteArray("second!");
    ASSERT_EQ(object->SetData(VT_UI1, nullptr, ArrayValue(second), FALSE), S_OK);
    EXPECT_EQ(first->cLocks, 1u) << "the object's lock is gone";
    EXPECT_EQ(second->cLocks, 1u);
    EXPECT_EQ(PositionOf(object.Get()), 0);
    EXPECT_EQ(LengthOf(object.Get()), 7);
    EXPECT_EQ(WindowOf(object.Get()), "second!");
    // SafeArrayDestroy refuses a locked array, so the test's own lock has to go first.
    SafeArrayUnlock(first);
    EXPECT_EQ(SafeArrayDestroy(first), S_OK) << "nobody else holds the first array";
}

TEST(DataObject, SetDataWithTheHeldArrayOnlyResetsTheWindow) {
    SAFEARRAY* array = nullptr;
    ComPtr<IKVBDataObject> object = ObjectOver("abcdef", &array);
    object->put_Position(2);
    object->put_Length(1);
    // Before this call the window is "c". Treating the same pointer as a replacement would destroy
    // the array about to be held, or leave a second lock on it; the count of 1 rules out the
    // latter.
    ASSERT_EQ(object->SetData(VT_UI1, nullptr, ArrayValue(array), FALSE), S_OK);
    EXPECT_EQ(array->cLocks, 1u);
    EXPECT_EQ(PositionOf(object.Get()), 0);
    EXPECT_EQ(LengthOf(object.Get()), 6);
    EXPECT_EQ(WindowOf(object.Get()), "abcdef");
}

TEST(DataObject, RefusesValuesThatAreNotOneDimensionalArrays) {
    SAFEARRAY* held = nullptr;
    ComPtr<IKVBDataObject> object = ObjectOver("kept", &held);
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* square = SafeArrayCreate(VT_UI1, 2, bounds);
    SAFEARRAY* vector = ByteArray("x");

    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    VARIANT nullArray = ArrayValue(nullptr);
    VARIANT twoDimensions = ArrayValue(square);
    VARIANT byReference;
    VariantInit(&byReference);
    // pparray leads to a perfectly good vector, so VT_BYREF alone is what gets this value refused.
    byReference.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
    byReference.pparray = &vector;
    struct Case {
        const char* name;
        VARIANT value;
    };
    for (const Case& c : {Case{"VT_I4", number}, Case{"null array", nullArray},
                          Case{"two dimensions", twoDimensions}, Case{"by reference", byReference}}) {
        // A refusal must come before the old array is let go: the window and the lock count have
        // to be as they were after each case.
        EXPECT_EQ(object->SetData(VT_UI1, nullptr, c.value, FALSE), E_INVALIDARG) << c.name;
        EXPECT_EQ(WindowOf(object.Get()), "kept") << c.name;
        EXPECT_EQ(held->cLocks, 1u) << c.name;
    }
    // Refused arrays stay with the caller: no lock was left on them, and the test destroys them
    // itself.
    EXPECT_EQ(square->cLocks, 0u);
    EXPECT_EQ(vector->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(square), S_OK);
    EXPECT_EQ(SafeArrayDestroy(vector), S_OK);
}

TEST(DataObject, TwoReferencesToOneObjectShareItsWindow) {
    ComPtr<IKVBDataObject> first = ObjectOver("shared window");
    // Copies the reference, not the object, so there is one Position and one Length behind both
    // pointers. "shared " is 7 bytes long, which puts the window on "window".
    ComPtr<IKVBDataObject> second = first;
    first->put_Position(7);
    first->put_Length(6);
    EXPECT_EQ(PositionOf(second.Get()), 7);
    EXPECT_EQ(WindowOf(second.Get()), "window");
}

TEST(DataObject, ObjectsSharingAnArrayKeepTheirOwnWindowsAndTheLastOneFreesIt) {
    // Both release orders run, so neither the source nor the share may depend on the other staying
    // alive.
    for (bool sourceFirst : {true, false}) {
        SCOPED_TRACE(sourceFirst ? "source released first" : "share released first");
        SAFEARRAY* array = nullptr;
        ComPtr<IKVBDataObject> message = ObjectOver("Subject: hi\r\n\r\nbody text", &array);
        SafeArrayLock(array); // the test's own observation lock

        ComPtr<IKVBDataObject> body;
        {
            KVBDataObjectBytes view;
            ASSERT_EQ(KVBLockDataObjectBytes(message.Get(), view), S_OK);
            ASSERT_EQ(KVBShareDataObject(view, body.ReleaseAndGetAddressOf()), S_OK);
        }
        // The view's lock would make this 4; it ended with the block above, while the share keeps
        // a lock of its own.
        EXPECT_EQ(array->cLocks, 3u) << "two data objects and the test";
        EXPECT_EQ(LengthOf(body.Get()), 24) << "a shared object starts over the whole array";
        // The header line takes 11 bytes and the two line ends 4, so the body starts at 15 and its
        // 9 bytes end at 24.
        body->put_Position(15);
        body->put_Length(9);
        EXPECT_EQ(WindowOf(body.Get()), "body text");
        EXPECT_EQ(WindowOf(message.Get()), "Subject: hi\r\n\r\nbody text")
            << "the source window is unchanged";

        (sourceFirst ? message : body) = nullptr;
        EXPECT_EQ(array->cLocks, 2u);
        if (sourceFirst)
            EXPECT_EQ(WindowOf(body.Get()), "body text") << "the bytes outlive the first holder";
        else
            EXPECT_EQ(WindowOf(message.Get()), "Subject: hi\r\n\r\nbody text");

        (sourceFirst ? body : message) = nullptr;
        EXPECT_EQ(array->cLocks, 1u) << "only the test's lock is left";
        SafeArrayUnlock(array);
        // The test's lock kept the array in existence past the last object, which leaves the
        // destroying to the test.
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
}

TEST(DataObject, SharingAnEmptyObjectGivesAnEmptyObject) {
    ComPtr<IKVBDataObject> empty = NewObject();
    KVBDataObjectBytes view;
    ASSERT_EQ(KVBLockDataObjectBytes(empty.Get(), view), S_OK);
    EXPECT_EQ(view.size, 0);
    EXPECT_EQ(view.ByteBehind(), 0);
    ComPtr<IKVBDataObject> shared;
    ASSERT_EQ(KVBShareDataObject(view, shared.ReleaseAndGetAddressOf()), S_OK);
    vlm::Variant held;
    shared->GetData(VT_UI1, nullptr, held.Get());
    EXPECT_EQ(held.Type(), VT_EMPTY);
}

TEST(DataObject, ViewsClampWindowsSetAnywhereToTheArray) {
    // "hello" and the extra 0: 6 bytes.
    struct Case {
        LONG position;
        LONG length;
        std::string_view window;
        // The byte just after the clamped window, or 0 when the window reaches the end of the
        // array.
        BYTE behind;
    };
    // Position is clamped first and Length then counts from the clamped start: {-3, 2} starts at 0
    // and gives "he", not an empty window ending at -1. A negative length gives an empty window,
    // so {2, -7} has 'l' behind it. {4, 100} is cut to the 2 elements left. The INT_MAX rows would
    // overflow if position and length were simply added.
    const Case cases[] = {
        {0, 5, "hello", 0},
        {1, 3, "ell", 'o'},
        {0, 6, std::string_view("hello\0", 6), 0}, // through the extra element: nothing behind it
        {-3, 2, "he", 'l'},
        {-1, -1, "", 'h'},
        {2, -7, "", 'l'},
        {4, 100, std::string_view("o\0", 2), 0},
        {6, 1, "", 0},
        {7, 1, "", 0},
        {INT_MAX, INT_MAX, "", 0},
        {INT_MIN, INT_MAX, std::string_view("hello\0", 6), 0},
        {3, INT_MAX, std::string_view("lo\0", 3), 0},
    };
    ComPtr<IKVBDataObject> object = ObjectOver("hello");
    for (const Case& c : cases) {
        object->put_Position(c.position);
        object->put_Length(c.length);
        KVBDataObjectBytes view;
        ASSERT_EQ(KVBLockDataObjectBytes(object.Get(), view), S_OK);
        EXPECT_GE(view.bytes, view.array);
        EXPECT_LE(view.bytes + view.size, view.arrayEnd);
        // Built with an explicit size because some windows include the 0 element, where a C string
        // would stop short.
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(view.bytes), view.size), c.window)
            << c.position << "," << c.length;
        EXPECT_EQ(view.ByteBehind(), c.behind) << c.position << "," << c.length;
    }
}

TEST(DataObject, ViewKeepsTheArrayAccessedUntilClosed) {
    SAFEARRAY* array = nullptr;
    ComPtr<IKVBDataObject> object = ObjectOver("abc", &array);
    KVBDataObjectBytes view;
    ASSERT_EQ(KVBLockDataObjectBytes(object.Get(), view), S_OK);
    // One lock is the object's and one the view's.
    EXPECT_EQ(array->cLocks, 2u);
    EXPECT_TRUE(view.IsOpen());
    KVBUnlockDataObjectBytes(view);
    EXPECT_EQ(array->cLocks, 1u);
    EXPECT_FALSE(view.IsOpen());
    KVBUnlockDataObjectBytes(view);
    EXPECT_EQ(array->cLocks, 1u) << "closing twice gives nothing back twice";
    EXPECT_EQ(KVBLockDataObjectBytes(nullptr, view), E_POINTER);
}

TEST(DataObject, ByteObjectsHaveTheExtraZeroElement) {
    for (LONG length : {0, 1, 10}) {
        ComPtr<IKVBDataObject> object;
        ASSERT_EQ(KVBCreateByteDataObject(length, VT_UI1, object.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(PositionOf(object.Get()), 0);
        EXPECT_EQ(LengthOf(object.Get()), length);
        vlm::Variant held;
        object->GetData(VT_UI1, nullptr, held.Get());
        ASSERT_EQ(held->vt, VT_ARRAY | VT_UI1);
        // The requested length leaves out the extra element, so 0, 1 and 10 make arrays of 1, 2
        // and 11 elements.
        EXPECT_EQ(held->parray->rgsabound[0].cElements, static_cast<ULONG>(length + 1));
        EXPECT_EQ(held->parray->cLocks, 1u);
        EXPECT_EQ(WindowOf(object.Get()), std::string(length, '\0'));
        *held.Get() = VARIANT{}; // a borrowed view: never cleared
    }
    // A marker that is never dereferenced. Unlike null, it shows whether a failing call wrote
    // anything at all to the out pointer.
    IKVBDataObject* untouched = reinterpret_cast<IKVBDataObject*>(0x1);
    EXPECT_EQ(KVBCreateByteDataObject(-1, VT_UI1, &untouched), E_INVALIDARG);
    EXPECT_EQ(untouched, reinterpret_cast<IKVBDataObject*>(0x1));
}

TEST(DataObject, TextObjectsHoldTheAnsiBytesAndAZero) {
    struct Case {
        const char16_t* text;
        std::string_view bytes;
    };
    const Case cases[] = {
        {nullptr, ""},
        {u"", ""},
        {u"abc", "abc"},
        {u"h\u00e9llo", "h\xc3\xa9llo"},               // 5 units, 6 bytes
        {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"}, // 2 units, 6 bytes
        {u"\U0001F600!", "\xf0\x9f\x98\x80!"},         // a surrogate pair: 3 units, 5 bytes
        {u"a\xdcff", "a\xff"},                         // a byte that is not UTF-8 comes back as itself
    };
    for (const Case& c : cases) {
        vlm::Bstr text(c.text ? std::u16string_view(c.text) : std::u16string_view());
        // Passes a real null BSTR for the first case, so null and empty text are tested apart;
        // both must give an object of length 0.
        BSTR argument = c.text ? text.Get() : nullptr;
        ComPtr<IKVBDataObject> object;
        ASSERT_EQ(KVBCreateDataObjectFromText(argument, VT_UI1, object.ReleaseAndGetAddressOf()), S_OK);
        // Length counts the converted bytes, not UTF-16 units.
        EXPECT_EQ(LengthOf(object.Get()), static_cast<LONG>(c.bytes.size())) << c.bytes;
        KVBDataObjectBytes view;
        ASSERT_EQ(KVBLockDataObjectBytes(object.Get(), view), S_OK);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(view.bytes), view.size), c.bytes);
        EXPECT_EQ(view.arrayEnd - view.array, static_cast<std::ptrdiff_t>(c.bytes.size() + 1));
        EXPECT_EQ(view.arrayEnd[-1], 0);
    }
}

TEST(DataObject, ArrayCreationFailureShowsTheMessageAndLeavesOutUnwritten) {
    // Must exist before the failing call so that the message is recorded.
    vlm::testing::MessageBoxRecorder boxes;
    IKVBDataObject* untouched = reinterpret_cast<IKVBDataObject*>(0x1);
    // VT_EMPTY arrays cannot be made.
    EXPECT_EQ(KVBCreateByteDataObject(3, VT_EMPTY, &untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<IKVBDataObject*>(0x1));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 matches at the start only, so the error number that follows is left
    // open. The size shown is 4: the 3 bytes asked for plus the extra element.
    EXPECT_EQ(shown[0].text.rfind("Can't create SAFEARRAY vector - requested size 4, error ", 0), 0u)
        << shown[0].text;
    EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONERROR);

    // Text goes into byte arrays only; anything else is the caller's mistake, refused quietly.
    vlm::Bstr text(u"ab");
    for (VARTYPE vt : {VT_EMPTY, VT_BSTR, VT_I4})
        EXPECT_EQ(KVBCreateDataObjectFromText(text.Get(), vt, &untouched), E_INVALIDARG) << vt;
    EXPECT_EQ(untouched, reinterpret_cast<IKVBDataObject*>(0x1));
    // Still the one box from the first failure, which shows that the refusals above put up none.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(DataObject, ScriptsReachTheMembersThroughDispatch) {
    SAFEARRAY* held = nullptr;
    ComPtr<IKVBDataObject> object = ObjectOver("scripted", &held);

    struct Name {
        const char16_t* name;
        DISPID id;
    };
    // The mixed spellings show that names are looked up without regard to case.
    for (const Name& n : {Name{u"GetData", 1}, Name{u"setdata", 2}, Name{u"Position", 3}, Name{u"LENGTH", 4}})
        EXPECT_EQ(DispIdOf(object.Get(), n.name), n.id);

    // Position = "2" (coerced), Length = 3, then read both back.
    EXPECT_EQ(DispatchPut(object.Get(), u"Position", vlm::Variant(u"2")), S_OK);
    EXPECT_EQ(DispatchPut(object.Get(), u"Length", vlm::Variant(3)), S_OK);
    // Counting from 0, "scripted" has 'r' at 2, and three bytes from there make "rip".
    EXPECT_EQ(WindowOf(object.Get()), "rip");
    const DispatchOutcome length = DispatchGet(object.Get(), u"Length");
    EXPECT_EQ(length.hr, S_OK);
    EXPECT_EQ(length.result->vt, VT_I4);
    EXPECT_EQ(length.result->lVal, 3);

    // GetData(17, null) hands out the held array; the caller's clear leaves it to its holder.
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    {
        DispatchOutcome data =
            DispatchCall(object.Get(), u"GetData", {vlm::Variant(int32_t{VT_UI1}), vlm::Variant(null)});
        EXPECT_EQ(data.hr, S_OK);
        EXPECT_EQ(data.result->vt, VT_ARRAY | VT_UI1);
        EXPECT_EQ(data.result->parray, held);
        // The object's lock is what makes the clear fail, so a script dropping its result can't
        // free bytes the object still uses.
        EXPECT_EQ(data.result.Clear(), DISP_E_ARRAYISLOCKED);
    } // cleared once more on the way out, before SetData below lets the held array go
    EXPECT_EQ(WindowOf(object.Get()), "rip");

    // SetData(17, null, array, 0) through Invoke holds a copy: the caller's array stays its own. The
    // arguments are laid out by hand here, since a call through vlm::Variant would pass a copy of it.
    SAFEARRAY* mine = ByteArray("given");
    VARIANT setArgs[4];
    // DISPPARAMS holds arguments last to first: index 3 is SetData's first parameter, the element
    // type, and index 0 its last.
    VariantInit(&setArgs[0]);
    setArgs[0].vt = VT_I4;
    setArgs[0].lVal = 0;
    setArgs[1] = ArrayValue(mine);
    setArgs[2] = null;
    VariantInit(&setArgs[3]);
    setArgs[3].vt = VT_I4;
    setArgs[3].lVal = VT_UI1;
    DISPPARAMS set{setArgs, nullptr, 4, 0};
    EXPECT_EQ(object->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &set, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(WindowOf(object.Get()), "given");
    // A direct SetData would have left one lock here and taken the array over. With none, the
    // caller may destroy it while the object keeps its copy.
    EXPECT_EQ(mine->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(mine), S_OK);
}

} // namespace

} // namespace data_object_test
