/*
 * Checks CISSHelper as an in-memory sequential stream: writes append, reads move forward through
 * what was appended, and the result code tells a full read from a short one. Each test keeps one
 * stream on the stack and runs its calls against it in sequence, so a step's expectation depends
 * on the bytes, read position and reference count left by the steps before it. Because the stream
 * is a local object, Release must never delete it.
 */
#include "framework/persistence/ISSHelper.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct ReadStep {
    ULONG count;
    HRESULT result;
    std::string bytes;
};

TEST(ISSHelperTest, ReadsDrainWhatWasWrittenAndReportShortReads) {
    CISSHelper stream;
    // Seeded with a value no call here produces, so the check below proves that the count was
    // really stored.
    ULONG written = 99;
    ASSERT_EQ(stream.Write("ab", 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    ASSERT_EQ(stream.Write("cde", 3, nullptr), S_OK);

    // "abcde" is waiting. The first 3 bytes come back in full, the next request for 3 finds only
    // "de" and gives S_FALSE, and a drained stream gives S_FALSE with nothing. A zero count is
    // S_OK in both states.
    const ReadStep steps[] = {
        {0, S_OK, ""}, {3, S_OK, "abc"}, {3, S_FALSE, "de"}, {3, S_FALSE, ""}, {0, S_OK, ""},
    };
    for (const ReadStep& step : steps) {
        char buffer[8] = {};
        ULONG read = 99;
        EXPECT_EQ(stream.Read(buffer, step.count, &read), step.result) << "count " << step.count;
        EXPECT_EQ(std::string(buffer, read), step.bytes) << "count " << step.count;
    }

    // Reading does not shrink the buffer: later writes are read after what was there.
    ASSERT_EQ(stream.Write("fg", 2, nullptr), S_OK);
    char buffer[8] = {};
    ULONG read = 0;
    EXPECT_EQ(stream.Read(buffer, 2, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "fg");
    EXPECT_EQ(stream.Read(buffer, 1, nullptr), S_FALSE);
}

TEST(ISSHelperTest, NullBuffersAndZeroCounts) {
    CISSHelper stream;
    ULONG written = 7;
    EXPECT_EQ(stream.Write(nullptr, 4, &written), STG_E_INVALIDPOINTER);
    EXPECT_EQ(written, 7u) << "untouched on a null source";
    EXPECT_EQ(stream.Write("x", 0, &written), S_OK);
    EXPECT_EQ(written, 0u);

    ASSERT_EQ(stream.Write("xyz", 3, nullptr), S_OK);
    ULONG read = 7;
    EXPECT_EQ(stream.Read(nullptr, 3, &read), STG_E_INVALIDPOINTER);
    EXPECT_EQ(read, 0u);
    char buffer[4] = {};
    EXPECT_EQ(stream.Read(buffer, 3, &read), S_OK) << "the failed read moved nothing";
    EXPECT_EQ(std::string(buffer, read), "xyz");
}

TEST(ISSHelperTest, CountsReferencesWithoutEverFreeing) {
    CISSHelper stream;
    EXPECT_EQ(stream.AddRef(), 1u);
    EXPECT_EQ(stream.AddRef(), 2u);
    EXPECT_EQ(stream.Release(), 1u);
    EXPECT_EQ(stream.Release(), 0u);
    // ULONG is unsigned, so a release below zero wraps round; read as a LONG it is -1.
    EXPECT_EQ(static_cast<LONG>(stream.Release()), -1);
    ASSERT_EQ(stream.Write("still here", 10, nullptr), S_OK);

    void* answer = nullptr;
    ASSERT_EQ(stream.QueryInterface(IID_ISequentialStream, &answer), S_OK);
    EXPECT_EQ(answer, static_cast<ISequentialStream*>(&stream));
    ASSERT_EQ(stream.QueryInterface(IID_IUnknown, &answer), S_OK);
    EXPECT_EQ(answer, static_cast<IUnknown*>(&stream));
    // The count stood at -1, the two successful queries raised it to 1, and this call makes it 2.
    EXPECT_EQ(stream.AddRef(), 2u) << "each answer added a reference";
    // Starts non-null so that the refusal is seen to clear the pointer.
    answer = &stream;
    EXPECT_EQ(stream.QueryInterface(IID_IStream, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
}

TEST(ISSHelperTest, CleanDropsDataAndResetsTheCount) {
    CISSHelper stream;
    stream.AddRef();
    ASSERT_EQ(stream.Write("abcdef", 6, nullptr), S_OK);
    char buffer[8] = {};
    // Consumes two of the six bytes, so that Clean has both unread data and an advanced read
    // position to reset.
    ASSERT_EQ(stream.Read(buffer, 2, nullptr), S_OK);

    stream.Clean();
    ULONG read = 9;
    EXPECT_EQ(stream.Read(buffer, 4, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream.AddRef(), 1u);

    ASSERT_EQ(stream.Write("new", 3, nullptr), S_OK);
    EXPECT_EQ(stream.Read(buffer, 3, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "new") << "positions start over after Clean";
}
} // namespace
