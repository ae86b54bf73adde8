// The Size the rules compare, for messages whose source reported none: set from the message's text, in
// kilobytes rounded up, and left alone once set.
#include "host/rules/MessageSize.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/registration/RegistratorCreate.h"
#include "host/script/HostRuntime.h"
#include "host/tests/VelmoraRun.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

namespace {

// The cases sit at the edges: 1024 bytes fill exactly one kilobyte, 1025 begin a second, and a
// negative count gives 0. The largest LONG, 2147483647, rounds up to 2097152; adding 1023 to it in
// 32 bits before dividing would overflow.
TEST(MessageSize, KilobytesAreRoundedUp) {
    const struct {
        LONG bytes, kilobytes;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {0x7FFFFFFF, 2097152}};
    for (const auto& c : cases)
        EXPECT_EQ(vlm::host::KilobytesOf(c.bytes), c.kilobytes) << c.bytes;
}

TEST(MessageSize, TheTextGivesTheSizeOfAMessageWithoutOne) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::Velmora(home, {"register"}).status, 0);
    vlm::HostRuntime runtime;
    ASSERT_EQ(runtime.Start(), S_OK);
    ComPtr<IKVBMessage> message;
    // The message is created by its class ID through the runtime's registrator, so registering and
    // starting are asserted before it.
    ASSERT_EQ(vlm::Create(runtime.SystemRegistrator(), CLSID_KVBMessage, message), S_OK);
    ComPtr<IKVBDataObject> text;
    ASSERT_EQ(KVBCreateDataObjectFromBytes(std::string(3000, 'x'), VT_UI1, text.ReleaseAndGetAddressOf()),
              S_OK);
    // 3000 bytes lie between two kilobytes (2048) and three (3072), hence the 3 expected below.
    ASSERT_EQ(message->put_Message(text.Get()), S_OK);
    vlm::host::SetSizeFromText(message.Get());
    LONG size = 0;
    message->get_Size(&size);
    EXPECT_EQ(size, 3);

    // 7 differs from the 3 this text gives, so a second computation would show.
    message->put_Size(7);
    vlm::host::SetSizeFromText(message.Get());
    message->get_Size(&size);
    EXPECT_EQ(size, 7) << "a size the source reported stays";
}

} // namespace
