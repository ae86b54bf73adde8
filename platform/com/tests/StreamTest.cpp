/*
 * Checks streams over memory blocks and over files through the same IStream calls. Small helpers
 * write, read, seek and query the size while checking the result codes, so most tests are a
 * sequence of position changes followed by a comparison of bytes. Memory tests also look at the
 * block behind the stream and at who frees it. File tests work in a temporary directory made for
 * each test and cover access modes, clones, reads across buffer boundaries, names and error codes.
 */
#include "platform/com/Stream.h"
#include "platform/com/Memory.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

// With a null handle the stream allocates its own block, and TRUE makes it free that block on the
// last release.
ComPtr<IStream> NewMemoryStream() {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.ReleaseAndGetAddressOf()), S_OK);
    return s;
}

void WriteAll(IStream* s, std::string_view data) {
    ULONG written = 0;
    ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
    ASSERT_EQ(written, data.size());
}

// Returns just the bytes reported as read. The count starts at a wrong value, so a call that does
// not set it yields the full buffer with its NUL padding and the comparison fails; the clamp keeps
// the string from growing past the buffer.
std::string ReadUpTo(IStream* s, ULONG count, HRESULT expected = S_OK) {
    std::string buf(count, '\0');
    ULONG read = 12345;
    EXPECT_EQ(s->Read(buf.data(), count, &read), expected);
    buf.resize(std::min(read, count));
    return buf;
}

uint64_t SeekTo(IStream* s, int64_t move, DWORD origin) {
    LARGE_INTEGER m;
    m.QuadPart = move;
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(m, origin, &pos), S_OK);
    return pos.QuadPart;
}

// Moving by zero from the current place reports the position without changing it.
uint64_t Position(IStream* s) {
    return SeekTo(s, 0, STREAM_SEEK_CUR);
}

// Asks for no name, so there is no string to free afterwards.
uint64_t StatSize(IStream* s) {
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.pwcsName, nullptr);
    return st.cbSize.QuadPart;
}

TEST(MemoryStream, WritesSeeksBackAndReads) {
    auto s = NewMemoryStream();
    WriteAll(s.Get(), "hello world");
    EXPECT_EQ(Position(s.Get()), 11u);
    EXPECT_EQ(SeekTo(s.Get(), 0, STREAM_SEEK_SET), 0u);
    EXPECT_EQ(ReadUpTo(s.Get(), 5), "hello");
    EXPECT_EQ(ReadUpTo(s.Get(), 100), " world"); // fewer bytes than asked, still S_OK
    // Reading at the end is a success with zero bytes, not an error.
    EXPECT_EQ(ReadUpTo(s.Get(), 100), "");
    // Overwriting in the middle keeps the size.
    SeekTo(s.Get(), 6, STREAM_SEEK_SET);
    // Five bytes written at 6 end exactly at 11, so the stream does not grow.
    WriteAll(s.Get(), "there");
    EXPECT_EQ(StatSize(s.Get()), 11u);
    SeekTo(s.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadUpTo(s.Get(), 100), "hello there");
}

TEST(MemoryStream, SeeksFromEachOrigin) {
    struct Case {
        int64_t move;
        DWORD origin;
        HRESULT hr;
        // From 6, moving by -7 would land on -1 and is refused, while 5 past the end gives 11 + 5
        // = 16 and is allowed. INT64_MAX added to 6 would overflow, so it must be refused rather
        // than wrap.
        uint64_t position; // after the call; unchanged on failure
    };
    // Every case starts at position 6 of an 11-byte stream.
    const Case cases[] = {
        {-2, STREAM_SEEK_CUR, S_OK, 4},
        {-6, STREAM_SEEK_CUR, S_OK, 0},
        {-7, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 6},
        {3, STREAM_SEEK_CUR, S_OK, 9},
        {-1, STREAM_SEEK_END, S_OK, 10},
        {5, STREAM_SEEK_END, S_OK, 16},
        {-12, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 6},
        {2, STREAM_SEEK_SET, S_OK, 2},
        {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 6},
        {INT64_MIN, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 6},
        {INT64_MAX, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 6},
        {0, 3, STG_E_INVALIDFUNCTION, 6},
    };
    auto s = NewMemoryStream();
    WriteAll(s.Get(), "hello world");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.move << " from " << c.origin);
        // Puts the position back to 6, since the earlier cases that succeeded have moved it.
        SeekTo(s.Get(), 6, STREAM_SEEK_SET);
        LARGE_INTEGER m;
        m.QuadPart = c.move;
        ULARGE_INTEGER pos{};
        EXPECT_EQ(s->Seek(m, c.origin, &pos), c.hr);
        // Asks the stream again instead of using the output of the tested call, so a failed seek
        // that still moved is caught.
        EXPECT_EQ(Position(s.Get()), c.position);
    }
    // Past the end: nothing to read, and a write there fills the gap with zeros.
    SeekTo(s.Get(), 3, STREAM_SEEK_END);
    EXPECT_EQ(ReadUpTo(s.Get(), 4), "");
    // Written at 11 + 3 = 14, making the size 15 with zeros at 11 to 13.
    WriteAll(s.Get(), "!");
    EXPECT_EQ(StatSize(s.Get()), 15u);
    SeekTo(s.Get(), -5, STREAM_SEEK_CUR);
    // Starts at 15 - 5 = 10, the final d of world. The explicit length is needed because the
    // expected text contains NULs.
    EXPECT_EQ(ReadUpTo(s.Get(), 10), std::string("d\0\0\0!", 5));
}

TEST(MemoryStream, GrowsOverManyWritesAndShowsInItsBlock) {
    auto s = NewMemoryStream();
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        // Piece lengths vary from the bare number, when i is a multiple of 37, to 36 letters plus
        // the number, so growth happens at uneven sizes.
        std::string piece(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
        piece += std::to_string(i);
        WriteAll(s.Get(), piece);
        expected += piece;
    }
    EXPECT_EQ(StatSize(s.Get()), expected.size());
    SeekTo(s.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadUpTo(s.Get(), static_cast<ULONG>(expected.size() + 10)), expected);

    HGLOBAL h = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s.Get(), &h), S_OK);
    // The block must report exactly the bytes written, not any spare room left from growing.
    ASSERT_EQ(GlobalSize(h), expected.size());
    auto* p = static_cast<const char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, expected.size()), expected);
    GlobalUnlock(h);

    // SetSize cuts and extends with zeros; the position stays where it was.
    ULARGE_INTEGER size;
    // Cutting to 3 before extending to 6 shows that the old bytes at 3 to 5 do not come back.
    size.QuadPart = 3;
    EXPECT_EQ(s->SetSize(size), S_OK);
    size.QuadPart = 6;
    EXPECT_EQ(s->SetSize(size), S_OK);
    // The position now lies far past the new end, which is allowed.
    EXPECT_EQ(Position(s.Get()), expected.size());
    SeekTo(s.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadUpTo(s.Get(), 10), expected.substr(0, 3) + std::string(3, '\0'));
}

TEST(MemoryStream, StartsFromAGivenBlockAndFreesItOnlyWhenAsked) {
    for (BOOL deleteOnRelease : {FALSE, TRUE}) {
        SCOPED_TRACE(deleteOnRelease);
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
        ASSERT_NE(h, nullptr);
        std::memcpy(GlobalLock(h), "abcde", 5);
        GlobalUnlock(h);
        {
            // The scope releases the stream before the block is examined, because that release
            // decides whether the block survives.
            ComPtr<IStream> s;
            ASSERT_EQ(CreateStreamOnHGlobal(h, deleteOnRelease, s.ReleaseAndGetAddressOf()), S_OK);
            EXPECT_EQ(StatSize(s.Get()), 5u);
            EXPECT_EQ(ReadUpTo(s.Get(), 3), "abc");
            // Three bytes written at 3 need six in all, so a five-byte block has to grow while its
            // handle stays valid.
            WriteAll(s.Get(), "XYZ");
        }
        // Clears any earlier error so that the one checked below comes from GlobalSize.
        SetLastError(NO_ERROR);
        if (deleteOnRelease) {
            EXPECT_EQ(GlobalSize(h), 0u);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        } else {
            ASSERT_EQ(GlobalSize(h), 6u);
            EXPECT_EQ(std::string(static_cast<char*>(GlobalLock(h)), 6), "abcXYZ");
            GlobalUnlock(h);
            EXPECT_EQ(GlobalFree(h), nullptr);
        }
    }
    ComPtr<IStream> s;
    // A value that is not a known handle is refused instead of being used as a block.
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x1234), TRUE, s.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

TEST(MemoryStream, CloneSharesDataButNotPosition) {
    auto s = NewMemoryStream();
    WriteAll(s.Get(), "abcdef");
    SeekTo(s.Get(), 2, STREAM_SEEK_SET);
    ComPtr<IStream> clone;
    ASSERT_EQ(s->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    // The clone starts where the original stood; its read then moves it to 4 while the original
    // stays at 2.
    EXPECT_EQ(Position(clone.Get()), 2u);
    EXPECT_EQ(ReadUpTo(clone.Get(), 2), "cd");
    EXPECT_EQ(Position(s.Get()), 2u);
    // A write through one is seen through the other, and the data outlives the original.
    SeekTo(clone.Get(), 0, STREAM_SEEK_END);
    WriteAll(clone.Get(), "gh");
    EXPECT_EQ(ReadUpTo(s.Get(), 10), "cdefgh");
    HGLOBAL a = nullptr, b = nullptr;
    GetHGlobalFromStream(s.Get(), &a);
    GetHGlobalFromStream(clone.Get(), &b);
    EXPECT_EQ(a, b);
    // Releases the original, leaving the clone as the sole holder of the shared block.
    s = nullptr;
    SeekTo(clone.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadUpTo(clone.Get(), 10), "abcdefgh");
}

TEST(MemoryStream, CopyToMovesBothPositions) {
    auto from = NewMemoryStream();
    auto to = NewMemoryStream();
    WriteAll(from.Get(), "0123456789");
    WriteAll(to.Get(), ">");
    SeekTo(from.Get(), 2, STREAM_SEEK_SET);
    ULARGE_INTEGER cb, read, written;
    cb.QuadPart = 5;
    // Copies 23456 from position 2, leaving the source at 7. The target already stands after its
    // first character, so the copy is appended.
    ASSERT_EQ(from->CopyTo(to.Get(), cb, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5u);
    EXPECT_EQ(written.QuadPart, 5u);
    EXPECT_EQ(Position(from.Get()), 7u);
    cb.QuadPart = 1000; // more than is left
    // Asking for more than is left copies the remaining three bytes and still succeeds.
    ASSERT_EQ(from->CopyTo(to.Get(), cb, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    SeekTo(to.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadUpTo(to.Get(), 20), ">23456789");
}

TEST(MemoryStream, AnswersForItsInterfacesAndRejectsBadArguments) {
    auto s = NewMemoryStream();
    ComPtr<IUnknown> unknown;
    ComPtr<ISequentialStream> sequential;
    ComPtr<IStream> stream;
    ASSERT_EQ(s.As(unknown), S_OK);
    ASSERT_EQ(s.As(sequential), S_OK);
    ASSERT_EQ(s.As(stream), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(s.Get()));
    EXPECT_EQ(static_cast<void*>(sequential.Get()), static_cast<void*>(s.Get()));
    // Any non-null value will do; it shows that the failed query clears the output.
    void* other = &s;
    EXPECT_EQ(s->QueryInterface(MakeGuid("6A3B0C52-1F0E-4E55-9C1D-2B7A5E0F9D11"), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    char buf[4];
    EXPECT_EQ(s->Read(nullptr, 4, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Write(nullptr, 4, nullptr), STG_E_INVALIDPOINTER);
    // The count pointer is optional, and an empty stream still answers with success.
    EXPECT_EQ(s->Read(buf, 4, nullptr), S_OK);
    EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    ULARGE_INTEGER zero{};
    EXPECT_EQ(s->LockRegion(zero, zero, LOCK_WRITE), STG_E_INVALIDFUNCTION);
    ULARGE_INTEGER huge;
    // 1 << 40 bytes is one tebibyte; the refusal must leave the size at zero.
    huge.QuadPart = 1ull << 40;
    EXPECT_EQ(s->SetSize(huge), STG_E_MEDIUMFULL);
    EXPECT_EQ(StatSize(s.Get()), 0u);
}

TEST(MemoryStream, ReferenceCountSurvivesConcurrentUse) {
    auto s = NewMemoryStream();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The test's own reference keeps the count above zero, so no thread can destroy
                // the stream. After 160000 balanced pairs, a lost update would show as a count
                // other than 2 below.
                s->AddRef();
                s->Release();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // directory is taken from it afterwards.
        std::string tmpl = (fs::path(::testing::TempDir()) / "streamXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(FileStreamTest, WritesAndReadsBack) {
    const std::string path = PathOf("data.bin");
    std::string data;
    // Multiplying by 7 runs through all 256 byte values, so NULs and line ends must pass
    // unchanged.
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>(i * 7);
    {
        // Closes the writing stream before the file is opened again for reading.
        ComPtr<IStream> s;
        ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_CREATE | STGM_WRITE, s.ReleaseAndGetAddressOf()),
                  S_OK);
        WriteAll(s.Get(), data);
        EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
        char c;
        EXPECT_EQ(s->Read(&c, 1, nullptr), STG_E_ACCESSDENIED);
    }
    ComPtr<IStream> s;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, s.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(ReadUpTo(s.Get(), static_cast<ULONG>(data.size() + 5)), data);
    EXPECT_EQ(SeekTo(s.Get(), -4, STREAM_SEEK_END), data.size() - 4);
    EXPECT_EQ(ReadUpTo(s.Get(), 10), data.substr(data.size() - 4));
    EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);

    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, data.size());
    EXPECT_EQ(st.grfMode, STGM_READ);
    ASSERT_NE(st.pwcsName, nullptr);
    // Widening byte by byte matches the reported name as long as the path is plain ASCII.
    EXPECT_EQ(std::u16string(st.pwcsName), std::u16string(path.begin(), path.end()));
    // A FILETIME counts 100 ns steps from 1601, and its low half overflows after about seven
    // minutes, so a real time has a non-zero high half.
    EXPECT_NE(st.mtime.dwHighDateTime, 0u);
    // Stat allocated the name, and the caller frees it.
    CoTaskMemFree(st.pwcsName);

    // Clones read the same file from their own positions.
    SeekTo(s.Get(), 10, STREAM_SEEK_SET);
    ComPtr<IStream> clone;
    ASSERT_EQ(s->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    SeekTo(clone.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadUpTo(clone.Get(), 3), data.substr(0, 3));
    EXPECT_EQ(ReadUpTo(s.Get(), 3), data.substr(10, 3));
}

TEST_F(FileStreamTest, SmallReadsAndSeeksAcrossReadAheadBlocksGiveTheFileBytes) {
    const std::string path = PathOf("ahead.bin");
    std::string data;
    // The i / 251 term keeps the data from repeating every 256 bytes. Byte 0 is 0 but byte 65536
    // is 5, since 65536 / 251 = 261, so data taken from the wrong block is noticed.
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>(i * 13 + i / 251);
    // The temporary file object closes at the end of this statement, so the bytes are on file
    // before the stream opens it.
    std::ofstream(path, std::ios::binary) << data;
    ComPtr<IStream> s;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, s.ReleaseAndGetAddressOf()), S_OK);
    std::string bytes;
    // Allows one read beyond the data, which should report zero bytes and end the loop. A stream
    // that never reports the end is stopped after one byte too many.
    for (char c; bytes.size() <= data.size();) {
        ULONG read = 0;
        ASSERT_EQ(s->Read(&c, 1, &read), S_OK);
        if (read == 0)
            break;
        bytes += c;
    }
    EXPECT_EQ(bytes, data) << "one byte per call, through the end";
    // Back over a block boundary, forwards past the block read last, then pieces of every size.
    for (const uint64_t at : {65530u, 200u, 131072u, 299990u, 65536u}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(SeekTo(s.Get(), static_cast<int64_t>(at), STREAM_SEEK_SET), at);
        // From 65530 these nine bytes cross 65536, and from 299990 they leave a single byte for
        // the long read that follows.
        EXPECT_EQ(ReadUpTo(s.Get(), 9), data.substr(at, 9));
        EXPECT_EQ(ReadUpTo(s.Get(), 70000), data.substr(at + 9, 70000));
    }
}

TEST_F(FileStreamTest, CreateEmptiesAndWideNamesReachTheSameFile) {
    const std::string path = PathOf("d\xC3\xA4t\xC3\xA4.txt");
    std::ofstream(path) << "old contents";
    // The same name as above, where each U+00E4 is written as the two UTF-8 bytes C3 A4.
    const std::u16string wide = u"/d\u00E4t\u00E4.txt";
    const std::string dir = dir_.string();
    const std::u16string wideDir(dir.begin(), dir.end());
    ComPtr<IStream> s;
    // Without STGM_CREATE the existing contents must survive; the second open adds it and has to
    // empty the file.
    ASSERT_EQ(SHCreateStreamOnFileW((wideDir + wide).c_str(), STGM_READWRITE, s.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(ReadUpTo(s.Get(), 3), "old");
    ASSERT_EQ(SHCreateStreamOnFileW((wideDir + wide).c_str(), STGM_CREATE | STGM_READWRITE,
                                    s.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(StatSize(s.Get()), 0u);
    WriteAll(s.Get(), "new");
    SeekTo(s.Get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(ReadUpTo(s.Get(), 10), "new");
    // Measured through the narrow name while the stream is still open, so the write has reached
    // the same file without a Commit.
    EXPECT_EQ(fs::file_size(path), 3u);
}

TEST_F(FileStreamTest, OpenFailuresMapToStorageErrors) {
    std::ofstream(PathOf("plain")) << "x";
    fs::create_directory(PathOf("folder"));
    struct Case {
        std::string path;
        DWORD mode;
        HRESULT hr;
    };
    // A missing directory counts as a file not found even when creating, while a plain file used
    // as a directory is a path not found. Mode 3 lies beyond read, write and read-write, which are
    // 0, 1 and 2.
    const Case cases[] = {
        {PathOf("missing"), STGM_READ, STG_E_FILENOTFOUND},
        {PathOf("missing"), STGM_READWRITE, STG_E_FILENOTFOUND},
        {PathOf("nowhere/file"), STGM_CREATE | STGM_WRITE, STG_E_FILENOTFOUND},
        {PathOf("plain/file"), STGM_READ, STG_E_PATHNOTFOUND},
        {PathOf("folder"), STGM_READ, STG_E_ACCESSDENIED},
        {PathOf("folder"), STGM_CREATE | STGM_WRITE, STG_E_ACCESSDENIED},
        {PathOf("plain"), 3, STG_E_INVALIDFLAG},
        {PathOf("plain"), STGM_READ | STGM_TRANSACTED, STG_E_INVALIDFLAG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Holds a non-null value so that the check for null proves the failed open wrote it.
        IStream* s = reinterpret_cast<IStream*>(&s);
        EXPECT_EQ(SHCreateStreamOnFileA(c.path.c_str(), c.mode, &s), c.hr);
        EXPECT_EQ(s, nullptr);
    }
    IStream* s = nullptr;
    EXPECT_EQ(SHCreateStreamOnFileA(nullptr, STGM_READ, &s), E_INVALIDARG);
    EXPECT_EQ(SHCreateStreamOnFileA(PathOf("plain").c_str(), STGM_READ, nullptr), E_INVALIDARG);

    ASSERT_EQ(SHCreateStreamOnFileA(PathOf("plain").c_str(), STGM_READ, &s), S_OK);
    HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
    // A file stream has no memory block to hand out, so the call fails and clears the handle.
    EXPECT_EQ(GetHGlobalFromStream(s, &h), E_INVALIDARG);
    EXPECT_EQ(h, nullptr);
    // The pointer is raw here, so the reference has to be given back by hand.
    s->Release();
}
} // namespace
