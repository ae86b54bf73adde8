#include "platform/win32/Icon.h"

#include "platform/win32/Handles.h"
#include "platform/win32/Synch.h"

#include <gtest/gtest.h>

namespace {

TEST(Icon, AHandleNamesItsResourceUntilItIsDestroyed) {
    static const int moduleA = 0;
    static const int moduleB = 0;
    HICON first = vlm::LoadIconResource(&moduleA, 219, 16, 16);
    HICON second = vlm::LoadIconResource(&moduleB, 219, 32, 32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second) << "every load gives a handle of its own";

    vlm::IconResource resource{};
    ASSERT_TRUE(vlm::IconResourceOf(first, &resource));
    EXPECT_EQ(resource.module, &moduleA);
    EXPECT_EQ(resource.id, 219);
    EXPECT_EQ(resource.width, 16);
    EXPECT_EQ(resource.height, 16);
    ASSERT_TRUE(vlm::IconResourceOf(second, &resource));
    EXPECT_EQ(resource.module, &moduleB);
    EXPECT_EQ(resource.width, 32);

    EXPECT_TRUE(DestroyIcon(first));
    EXPECT_FALSE(vlm::IconResourceOf(first, &resource));
    EXPECT_FALSE(DestroyIcon(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(DestroyIcon(second));
}

TEST(Icon, OtherHandlesAreNoIcons) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    HICON asIcon = reinterpret_cast<HICON>(event);
    EXPECT_FALSE(vlm::IconResourceOf(asIcon, nullptr));
    EXPECT_FALSE(DestroyIcon(asIcon));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the event is still open";
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(DestroyIcon(nullptr));
}

} // namespace
