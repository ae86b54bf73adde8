// The mark that tells whether a data object still shows the bytes it showed when marked.
#include "engine/DataObjectMark.h"
#include "engine/tests/MessageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace data_object_mark_test {

using vlm::test::ArrayOf;
using vlm::test::DataOver;
using vlm::test::Window;

namespace {

// The object given a copy of the array of a new object over bytes.
void Give(IKVBDataObject* object, const std::string& bytes) {
    // Kept in a variable so that the array ArrayOf points to is still there while it is copied.
    // The copy has the same bytes at another address, which is the difference the mark has to
    // notice.
    ComPtr<IKVBDataObject> other = DataOver(bytes);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(ArrayOf(other.Get()), &copy), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = copy;
    ASSERT_EQ(object->SetData(VT_UI1, nullptr, value, FALSE), S_OK);
}

} // namespace

class DataObjectMark : public vlm::test::MessageFixture {};

// Each case marks a fresh object over "same bytes", applies its change and asks the mark about the
// object the change returns: the marked one, another one or none.
TEST_F(DataObjectMark, ShowsOnlyTheMarkedArrayWithTheMarkedWindow) {
    using Change = std::function<ComPtr<IKVBDataObject>(IKVBDataObject*)>;
    const auto same = [](IKVBDataObject* object) { return ComPtr<IKVBDataObject>(object); };
    const struct {
        const char* what;
        Change change;
        bool shows;
    } cases[] = {
        {"nothing changed", same, true},
        {"window moved and set back",
         [](IKVBDataObject* object) {
             // The window ends where it began, so the mark must go by the window as it is now, not
             // by whether it was ever moved.
             object->put_Position(2);
             object->put_Position(0);
             return ComPtr<IKVBDataObject>(object);
         },
         true},
        {"position moved",
         [](IKVBDataObject* object) {
             object->put_Position(1);
             return ComPtr<IKVBDataObject>(object);
         },
         false},
        {"length cut",
         [](IKVBDataObject* object) {
             object->put_Length(3);
             return ComPtr<IKVBDataObject>(object);
         },
         false},
        {"given a new array of the same bytes",
         [](IKVBDataObject* object) {
             // The object and its bytes are the same as before; the array behind them is not, and
             // that alone must make the mark answer false.
             Give(object, "same bytes");
             return ComPtr<IKVBDataObject>(object);
         },
         false},
        {"another object over the same bytes", [](IKVBDataObject*) { return DataOver("same bytes"); }, false},
        {"an empty object",
         [](IKVBDataObject*) { return vlm::test::CreateByClassId<IKVBDataObject>(CLSID_KVBDataObject); },
         false},
        {"none", [](IKVBDataObject*) { return ComPtr<IKVBDataObject>(); }, false},
    };
    for (const auto& c : cases) {
        ComPtr<IKVBDataObject> object = DataOver("same bytes");
        vlm::DataObjectMark mark;
        mark.Take(object.Get());
        ComPtr<IKVBDataObject> after = c.change(object.Get());
        EXPECT_EQ(mark.Shows(after.Get()), c.shows) << c.what;
    }
    vlm::DataObjectMark empty;
    // An object that was never given data leaves the mark with no array, and it must not match an
    // object of zero bytes either.
    empty.Take(vlm::test::CreateByClassId<IKVBDataObject>(CLSID_KVBDataObject).Get());
    EXPECT_FALSE(empty.Shows(DataOver("").Get())) << "an empty mark shows nothing";
}

// Another array can never take the marked one's place while marked, however often arrays are made
// and freed; the array goes with the last of its holders.
TEST_F(DataObjectMark, KeepsTheMarkedArrayUntilCleared) {
    ComPtr<IKVBDataObject> object = DataOver("first");
    // A bare pointer without a reference of its own: comparing and reusing it below is sound just
    // because the mark holds the array.
    SAFEARRAY* marked = ArrayOf(object.Get());
    vlm::DataObjectMark mark;
    mark.Take(object.Get());
    // Freed memory is often handed out again for the next block of the same size, so several
    // rounds give a wrongly freed array the chance to turn up at the marked address.
    for (int i = 0; i < 8; ++i) {
        Give(object.Get(), "first");
        EXPECT_NE(ArrayOf(object.Get()), marked);
        EXPECT_FALSE(mark.Shows(object.Get()));
    }
    // By now the first object shows another array, so the mark is what keeps the marked one. A
    // second holder takes it over before the mark lets go, and its bytes must still read "first"
    // afterwards.
    ComPtr<IKVBDataObject> holder = vlm::test::CreateByClassId<IKVBDataObject>(CLSID_KVBDataObject);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = marked;
    ASSERT_EQ(holder->SetData(VT_UI1, nullptr, value, FALSE), S_OK) << "the marked array is still there";
    EXPECT_EQ(Window(holder.Get()), "first");
    mark.Clear();
    EXPECT_EQ(Window(holder.Get()), "first") << "a holder's array outlives the mark";
}

} // namespace data_object_mark_test
