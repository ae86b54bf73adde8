#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
TEST(GlobalMemory, MoveableBlockKeepsItsHandleAndCountsLocks) {
    HGLOBAL h = GlobalAlloc(GHND, 4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 4u);
    auto* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 4), std::string(4, '\0'));
    std::memcpy(p, "abcd", 4);
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalUnlock(h), TRUE);
    SetLastError(ERROR_INVALID_FLAGS);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

    // Growing keeps the handle and the contents and adds zeros, also after shrinking first.
    EXPECT_EQ(GlobalReAlloc(h, 2, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 100000u);
    p = static_cast<char*>(GlobalLock(h));
    EXPECT_EQ(std::string(p, 6), std::string("ab\0\0\0\0", 6));
    GlobalUnlock(h);

    // An empty moveable block has no address.
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalLock(h), nullptr);

    EXPECT_EQ(GlobalFree(h), nullptr);
    for (auto call :
         {+[](HGLOBAL m) { return GlobalSize(m) != 0; }, +[](HGLOBAL m) { return GlobalLock(m) != nullptr; },
          +[](HGLOBAL m) { return GlobalReAlloc(m, 1, GMEM_MOVEABLE) != nullptr; },
          +[](HGLOBAL m) { return GlobalFree(m) == nullptr; }}) {
        SetLastError(NO_ERROR);
        EXPECT_FALSE(call(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(GlobalMemory, FixedBlockIsItsOwnAddressAndMovesOnlyWhenAllowed) {
    HGLOBAL h = GlobalAlloc(GPTR, 3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalUnlock(h), TRUE);
    std::memcpy(h, "xyz", 3);

    SetLastError(NO_ERROR);
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_FIXED), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalSize(h), 3u);
    EXPECT_EQ(GlobalReAlloc(h, 2, GMEM_FIXED), h); // shrinking stays in place

    HGLOBAL moved = GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(GlobalSize(moved), 1u << 20);
    EXPECT_EQ(std::string(static_cast<char*>(moved), 4), std::string("xy\0\0", 4));
    EXPECT_EQ(GlobalFree(moved), nullptr);

    HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}
} // namespace
