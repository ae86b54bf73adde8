/*
 * Checks the access class that reads the bytes of a data object through the object's window, given
 * by position and length. Open attaches it to an object and takes a reference, View follows the
 * window as it stands at the time of the call, and Close gives the reference back.
 */
#include "framework/interfaces/DataObjectAccess.h"

#include "framework/interfaces/DataObjectCreation.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DataObjectAccessTest : public ::testing::Test {
protected:
    vlm::testing::TempHome home;
    vlm::test::ServedDataObject served;

    // "Hello, world" with its window set as given.
    static ComPtr<IKVBDataObject> Windowed(LONG position, LONG length) {
        // The text has 12 characters and the array also holds the closing zero, which makes 13
        // elements. Position and length are set without any check, so a test can ask for
        // impossible windows.
        ComPtr<IKVBDataObject> object;
        EXPECT_EQ(KVBCreateDataObject("Hello, world", VT_UI1, object.ReleaseAndGetAddressOf()), S_OK);
        object->put_Position(position);
        object->put_Length(length);
        return object;
    }
};

// Scripts may set any window; reads stay inside the 13 elements of the array.
TEST_F(DataObjectAccessTest, ReadsTheWindowClampedToTheArray) {
    struct Case {
        LONG position;
        LONG length;
        std::string bytes;
    };
    // At position 7 with length 100, 13 - 7 = 6 bytes remain, including the zero. A position of -5
    // counts as 0 and the length stays 5, which gives "Hello". In the last case position plus
    // length exceeds the range of LONG and the result must still be empty.
    const Case cases[] = {
        {0, 12, "Hello, world"},
        {7, 5, "world"},
        {7, 100, std::string("world\0", 6)},
        {-5, 5, "Hello"},
        {50, 5, ""},
        {3, -1, ""},
        {13, 1, ""},
        {INT32_MAX, INT32_MAX, ""},
    };
    for (const Case& c : cases) {
        CKVBDataObjectAccess access;
        // The object is a temporary that gives up its reference at the end of this statement; from
        // then on the access keeps it alive.
        ASSERT_EQ(access.Open(Windowed(c.position, c.length).Get()), S_OK);
        EXPECT_EQ(std::string(access.View()), c.bytes) << c.position << "," << c.length;
        EXPECT_EQ(access.End() - access.Begin(), static_cast<std::ptrdiff_t>(c.bytes.size()));
    }
}

TEST_F(DataObjectAccessTest, SeesAMovedWindowAndLetsTheObjectGo) {
    ComPtr<IKVBDataObject> object = Windowed(0, 5);
    CKVBDataObjectAccess access;
    ASSERT_EQ(access.Open(object.Get()), S_OK);
    EXPECT_EQ(access.View(), "Hello");
    object->put_Position(7);
    EXPECT_EQ(access.View(), "world");
    // Release returns the remaining count, so adding and releasing one reference reads it without
    // changing it: one for the test's pointer and one for the access.
    object->AddRef();
    EXPECT_EQ(object->Release(), 2u) << "the access holds one reference";
    access.Close();
    EXPECT_FALSE(access.IsOpen());
    EXPECT_EQ(access.View(), "");
    object->AddRef();
    EXPECT_EQ(object->Release(), 1u);

    EXPECT_EQ(access.Open(nullptr), E_POINTER);
    ComPtr<IKVBDataObject> empty;
    ASSERT_EQ(CoCreateInstance(CLSID_KVBDataObject, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(empty.ReleaseAndGetAddressOf())),
              S_OK);
    empty->put_Length(10);
    ASSERT_EQ(access.Open(empty.Get()), S_OK);
    EXPECT_EQ(access.View(), "") << "an object without an array";
}

} // namespace
