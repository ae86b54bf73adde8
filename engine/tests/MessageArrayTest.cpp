// The message array as other libraries create it by class id.
#include "engine/MessageArray.h"

#include "engine/tests/MessageTestSupport.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/tests/TextTestObjects.h"
#include "platform/com/Persist.h"
#include "platform/testing/MessageBoxRecorder.h"

#include <gtest/gtest.h>

namespace {

// The tests reach the array through its interfaces alone, on an object made from its class id.
class MessageArray : public vlm::test::MessageFixture {
protected:
    void SetUp() override {
        MessageFixture::SetUp();
        array = vlm::test::CreateByClassId<IKVBMessageArray>(CLSID_KVBMessageArray);
        // A fatal failure in SetUp keeps the test body from running, so the tests use the array
        // without checking it for null.
        ASSERT_TRUE(array);
    }

    ComPtr<IKVBMessageArray> array;

    // The pointers returned are borrowed: each reference is released at the end of its round, so
    // they serve to compare identities while the test or the array still holds the messages. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::vector<IKVBMessage*> Items() {
        std::vector<IKVBMessage*> items;
        LONG size = 0;
        EXPECT_EQ(array->get_Size(&size), S_OK);
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IKVBMessage> item;
            EXPECT_EQ(array->get_Item(i, item.ReleaseAndGetAddressOf()), S_OK);
            items.push_back(item.Get());
        }
        return items;
    }
};

TEST_F(MessageArray, KeepsMessagesInOrderOnceEachWhenAskedTo) {
    ComPtr<IKVBMessage> a = NewMessage(), b = NewMessage();
    LONG index = -1;
    EXPECT_EQ(array->put_Item(a.Get(), &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(array->put_ItemNew(b.Get(), &index), S_OK);
    EXPECT_EQ(index, 1);
    // Set back from 1, so that an index left over from the call before cannot pass for an answer.
    // A message already held is still reported with S_OK.
    index = -1;
    EXPECT_EQ(array->put_ItemNew(a.Get(), &index), S_OK);
    EXPECT_EQ(index, -1) << "already held";
    EXPECT_EQ(Items(), (std::vector<IKVBMessage*>{a.Get(), b.Get()}));
    // This replaces a at index 0, so the array holds b twice; duplicates are refused by
    // put_ItemNew, not here. RemoveItem then takes out one of the two and leaves the other.
    EXPECT_EQ(array->put_ItemAt(0, b.Get()), S_OK);
    EXPECT_EQ(array->RemoveItem(b.Get()), S_OK);
    EXPECT_EQ(Items(), std::vector<IKVBMessage*>{b.Get()});
    EXPECT_EQ(array->Clear(), S_OK);
    EXPECT_TRUE(Items().empty());

    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(QueryInterfaceTo(array.Get(), dispatch), E_NOINTERFACE) << "scripts cannot reach it";
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(QueryInterfaceTo(array.Get(), persist), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KVBMessageArray);
}

// Messages have no saved form: the array saves none of them and loads nothing that is no message.
TEST_F(MessageArray, SavesAndLoadsAsEveryCollectionDoes) {
    ComPtr<IKVBMessage> message = NewMessage();
    // The index is optional: null is accepted when the caller has no use for it.
    ASSERT_EQ(array->put_Item(message.Get(), nullptr), S_OK);
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(QueryInterfaceTo(array.Get(), persist), S_OK);
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    // The four bytes are a count of zero, although the array holds a message at this point.
    EXPECT_EQ(TextOf(stream.Get()), std::string(4, '\0'));

    ComPtr<IKVBPersistTextStream> text;
    ASSERT_EQ(QueryInterfaceTo(array.Get(), text), S_OK);
    ComPtr<IStream> saved = StreamOf("");
    ASSERT_EQ(text->Save(saved.Get(), 0), S_OK);
    EXPECT_EQ(TextOf(saved.Get()), "");

    // A record of a class that is no message is read and dropped.
    ComPtr<IKVBPropertyArray> properties =
        vlm::test::CreateByClassId<IKVBPropertyArray>(CLSID_KVBPropertyArray);
    ComPtr<IPersistStreamInit> propertiesPersist;
    ASSERT_EQ(QueryInterfaceTo(properties.Get(), propertiesPersist), S_OK);
    // A count of one, low byte first. The length is passed because the zero bytes would otherwise
    // end the string after its first character.
    ComPtr<IStream> foreign = StreamOf(std::string("\x01\x00\x00\x00", 4));
    LARGE_INTEGER end{};
    // The class id and the object's own state have to follow the count, so writing goes on at the
    // end. The same zero offset later rewinds the stream for the load.
    foreign->Seek(end, STREAM_SEEK_END, nullptr);
    ASSERT_EQ(WriteClassStm(foreign.Get(), CLSID_KVBPropertyArray), S_OK);
    ASSERT_EQ(propertiesPersist->Save(foreign.Get(), TRUE), S_OK);
    foreign->Seek(end, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Load(foreign.Get()), S_OK);
    // The message put in earlier is gone as well: a load replaces what the array held.
    EXPECT_TRUE(Items().empty());
    // The dropped record was read to its end, so data following it in a stream would be found at
    // the right place.
    EXPECT_EQ(RestOf(foreign.Get()), "");

    vlm::testing::MessageBoxRecorder boxes;
    // The array is filled again so that its being empty afterwards shows the text load clearing it
    // too.
    ASSERT_EQ(array->put_Item(message.Get(), nullptr), S_OK);
    ComPtr<IStream> block =
        StreamOf("{\r\n component {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n {\r\n }\r\n}\r\n");
    // The load succeeds although the component does not end up in the array; the message box
    // recorded below tells of it.
    EXPECT_EQ(text->Load(block.Get()), S_OK);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{"Component lost-1"});
}

} // namespace
