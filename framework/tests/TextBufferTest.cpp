/*
 * Checks a text buffer that starts in inline storage of N bytes, moves to a heap block when the
 * text and its terminator no longer fit, and can instead be attached to outside text, which it
 * reads but does not change. Three positions are followed through the tests: the length of the
 * text, the end of its readable part, and the read position, which the line readers move forward.
 * Appends and cuts shift them in different ways, so tests check more than the text. Later tests
 * cover input from streams and files.
 */
#include "framework/text/TextBuffer.h"

#include "platform/com/Stream.h"
#include "platform/com/StreamObject.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace text_buffer_test {

namespace {
template <int N> std::string Text(CKVBTextBuffer<N>& b) {
    return std::string(b.CStr(), b.Length());
}

// A growing append allocates the length, half the old capacity, the larger of 256 and the bytes
// added, and 1 for the terminator. For 15 and then 1 that is 15 + 8 + 256 + 1 = 280. There 16 +
// 263 + 1 still fits, but 264 needs 281 and grows to 16 + 140 + 264 + 1 = 421.
TEST(TextBufferTest, GrowsByHalfTheCapacityPlusAtLeast256) {
    struct Case {
        std::vector<int> appends; // byte counts appended in turn to a fresh 16-byte buffer
        int capacity;
    };
    const Case cases[] = {
        {{15}, 16},                  // the terminator still fits inline
        {{15, 1}, 15 + 8 + 256 + 1}, // one byte past the inline storage
        {{1000}, 0 + 8 + 1000 + 1},  // a large append reserves what it needs plus the half
        {{15, 1, 263}, 280},         // fills the first heap block exactly
        {{15, 1, 264}, 16 + 140 + 264 + 1},
    };
    for (const Case& c : cases) {
        CKVBTextBuffer<16> b;
        std::string expected;
        char fill = 'a';
        for (int n : c.appends) {
            b.AppendFill(fill, n);
            expected += std::string(n, fill++);
        }
        EXPECT_EQ(b.Capacity(), c.capacity) << ::testing::PrintToString(c.appends);
        EXPECT_EQ(Text(b), expected);
    }

    CKVBTextBuffer<256> b;
    b.AppendFill('x', 255);
    EXPECT_EQ(b.Capacity(), 256);
    b.AppendChar('y');
    EXPECT_EQ(b.Capacity(), 640);
    EXPECT_EQ(Text(b), std::string(255, 'x') + "y");
}

TEST(TextBufferTest, TrimRemovesSetBytesAtBothEnds) {
    const struct {
        const char* in;
        const char* set;
        const char* out;
    } cases[] = {
        {"a  ", " ", "a"},     {"  a", " ", "a"}, {" ", " ", ""},         {"}", " ", "}"},   {"   ", " ", ""},
        {" a b ", " ", "a b"}, {"", " ", ""},     {"\t x\t", " \t", "x"}, {"ab", " ", "ab"},
    };
    for (const auto& c : cases) {
        CKVBTextBuffer<4> b;
        b.Append(c.in);
        b.Trim(c.set);
        EXPECT_EQ(Text(b), c.out) << '"' << c.in << '"';
    }
}

// The line read takes all 8 bytes, so the read position is 8. Trimming leaves 3 characters, and a
// position past them would point outside the text, so it is lowered to 3 along with the end.
TEST(TextBufferTest, TrimLowersEndAndReadPosition) {
    CKVBTextBuffer<16> b;
    b.Append("  abc  \n");
    char line[16];
    int n = sizeof line;
    b.ReadLine(line, &n);
    EXPECT_EQ(b.ReadPosition(), 8);
    b.Trim(" \n");
    EXPECT_EQ(Text(b), "abc");
    EXPECT_EQ(b.End(), 3);
    EXPECT_EQ(b.ReadPosition(), 3);
}

// The count is taken from both ends, so 2 needs four characters: "abcd" becomes empty, while "abc"
// is left whole rather than cut in part.
TEST(TextBufferTest, StripEndsNeedsTwiceTheCount) {
    const struct {
        const char* in;
        int n;
        const char* out;
    } cases[] = {
        {"x", 1, "x"},     {"''", 1, ""},     {"'abc'", 1, "abc"},
        {"{{a}}", 2, "a"}, {"abc", 2, "abc"}, {"abcd", 2, ""},
    };
    for (const auto& c : cases) {
        CKVBTextBuffer<16> b;
        b.Append(c.in);
        b.StripEnds(c.n);
        EXPECT_EQ(Text(b), c.out) << c.in << " by " << c.n;
        EXPECT_EQ(b.End(), b.Length());
    }
}

TEST(TextBufferTest, NullAppendAndAnyChangeToAnAttachedTextDoNothing) {
    CKVBTextBuffer<16> owned;
    owned.Append("ab");
    owned.Append(nullptr);
    owned.AppendBytes(nullptr, 5);
    EXPECT_EQ(Text(owned), "ab");

    const char outside[] = " Outside ";
    CKVBTextBuffer<16> b;
    b.Attach(outside);
    b.Append("x");
    b.AppendBytes("xy", 2);
    b.AppendChar('x');
    b.AppendFill('x', 3);
    b.AppendLong(7);
    b.Trim(" ");
    b.StripEnds(1);
    b.MakeLower();
    b.Resize(100);
    b.Clear();
    EXPECT_STREQ(outside, " Outside ");
    EXPECT_EQ(b.Data(), outside);
    EXPECT_TRUE(b.IsExternal());
    EXPECT_EQ(b.Capacity(), 9);
    EXPECT_EQ(b.End(), 9);
}

// A larger size than the text reserves room and leaves the length at 6; the capacity has to
// include the terminator, hence 1001. A smaller size cuts, and a negative one acts as 0.
TEST(TextBufferTest, ResizeCutsOrOnlyReserves) {
    CKVBTextBuffer<16> b;
    b.Append("abcdef");
    b.Resize(1000);
    EXPECT_EQ(b.Length(), 6);
    EXPECT_GE(b.Capacity(), 1001);
    EXPECT_EQ(Text(b), "abcdef");

    b.Resize(2);
    EXPECT_EQ(Text(b), "ab");
    EXPECT_EQ(b.End(), 2);
    b.Resize(-5);
    EXPECT_EQ(b.Length(), 0);
}

TEST(TextBufferTest, ShorterLengthLowersTheReadPosition) {
    CKVBTextBuffer<16> b;
    b.Append("ab\ncd\n");
    char line[8];
    int n = sizeof line;
    b.ReadLine(line, &n);
    n = sizeof line;
    b.ReadLine(line, &n);
    EXPECT_EQ(b.ReadPosition(), 6);
    b.SetLength(4);
    EXPECT_EQ(b.ReadPosition(), 4);
    b.Resize(1);
    EXPECT_EQ(b.ReadPosition(), 1);
}

// AppendChar leaves the end at 2 although the length is 3. AppendFill then adds its own count to
// the old end, 2 + 2 = 4, so the end stays one behind the length of 5. Clear empties the text but
// does not move the end, so the end can lie past the length.
TEST(TextBufferTest, SingleCharacterAppendsLeaveTheEnd) {
    CKVBTextBuffer<16> b;
    b.Append("ab");
    b.AppendChar('c');
    EXPECT_EQ(b.Length(), 3);
    EXPECT_EQ(b.End(), 2);
    b.AppendFill('-', 2);
    EXPECT_EQ(b.End(), 4);
    b.Clear();
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.End(), 4);
    EXPECT_STREQ(b.Data(), "");
}

TEST(TextBufferTest, AppendLongWritesSignedDecimal) {
    const struct {
        LONG value;
        const char* text;
    } cases[] = {{0, "0"}, {-1, "-1"}, {1234, "1234"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        CKVBTextBuffer<16> b(c.value);
        EXPECT_EQ(Text(b), c.text);
        EXPECT_EQ(b.End(), b.Length());
    }
}

// The characters @ and [ stand just before A and just after Z in ASCII, so they would show a range
// that is one too wide. Bytes from 0x80 up stay as they are, which keeps UTF-8 sequences whole.
TEST(TextBufferTest, MakeLowerChangesAsciiLettersOnly) {
    CKVBTextBuffer<16> b;
    b.Append("AbZ[@\xC4\xD6 \xC3\x84");
    b.MakeLower();
    EXPECT_EQ(Text(b), "abz[@\xC4\xD6 \xC3\x84");
}

// U+00E9 takes 2 bytes and U+20AC takes 3, so four units become 10 bytes; sizing by units would be
// too small. The unit 0xDC80 gives back the single byte 0x80.
TEST(TextBufferTest, BuiltFromWideTextHoldsItsAnsiBytes) {
    const struct {
        std::u16string wide;
        std::string ansi;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00E9\u20AC\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC"}, // more bytes than units
        {u"a\xDC80z", "a\x80z"},                                                   // a stray byte kept
        {std::u16string(300, u'\u00FC'),
         [] {
             std::string s;
             for (int i = 0; i < 300; ++i)
                 s += "\xC3\xBC";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        // Empty text is passed as a null BSTR, which by COM convention means an empty string; &s
        // is then a valid pointer to a null BSTR, unlike the null pointer tried at the end.
        BSTR s =
            c.wide.empty() ? nullptr : SysAllocStringLen(c.wide.data(), static_cast<UINT>(c.wide.size()));
        CKVBTextBuffer<256> fromBstr(s);
        CKVBTextBuffer<256> fromPointer(&s);
        CKVBTextBuffer<256> fromCount(c.wide.data(), static_cast<int>(c.wide.size()));
        for (auto* b : {&fromBstr, &fromPointer, &fromCount}) {
            EXPECT_EQ(std::string(b->Data()), c.ansi);
            EXPECT_EQ(b->Length(), static_cast<int>(c.ansi.size()));
            EXPECT_EQ(b->End(), b->Length());
        }
        SysFreeString(s);
    }
    CKVBTextBuffer<256> fromNullPointer(static_cast<const BSTR*>(nullptr));
    EXPECT_EQ(fromNullPointer.Length(), 0);
}

TEST(TextBufferTest, ReadLineKeepsAtMostSizeMinusOne) {
    struct Case {
        const char* text;
        int size;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"abcdef\nxy", 4, {"abc", "xy"}},      // the rest of a long line is lost
        {"abc\nx", 4, {"abc", "x"}},           // an exact fit still consumes its LF
        {"a\rb\r\n\r\nc", 8, {"ab", "", "c"}}, // CR dropped wherever it stands
        {"abc", 1, {""}},
        {"\n\n", 8, {"", ""}},
    };
    for (const Case& c : cases) {
        CKVBTextCursor cursor;
        cursor.Attach(c.text);
        std::vector<std::string> lines;
        // n goes in as the size of dst and comes back as the length of the line, so it is set
        // again before each call. With 4, three characters are kept and the rest of "abcdef" is
        // skipped up to and including its LF. With 1 nothing fits, yet the line is still consumed,
        // so the loop ends.
        while (!cursor.AtEnd()) {
            char dst[16];
            int n = c.size;
            EXPECT_EQ(cursor.ReadLine(dst, &n), dst);
            EXPECT_EQ(n, static_cast<int>(std::strlen(dst)));
            lines.emplace_back(dst);
        }
        EXPECT_EQ(lines, c.lines) << c.text;
        EXPECT_EQ(cursor.LinesRead(), static_cast<int>(c.lines.size()));
    }
}

TEST(TextBufferTest, ReadLineIntoLimitsToTheTargetCapacity) {
    CKVBTextCursor cursor;
    cursor.Attach("0123456789abcdefghij\nnext\n");
    CKVBTextBuffer<8> target;
    cursor.ReadLineInto(target);
    // With a capacity of 8 a line keeps 6 characters, one fewer than the buffer could hold with
    // its terminator. The rest up to the LF is dropped, so the next call gives "next".
    EXPECT_EQ(Text(target), "012345");
    EXPECT_EQ(target.End(), 6);
    cursor.ReadLineInto(target);
    EXPECT_EQ(Text(target), "next");
    EXPECT_TRUE(cursor.AtEnd());
}

TEST(TextBufferTest, NextLineReportsTheLineInPlace) {
    const char text[] = "ab\r\nc\rd\n\nlast";
    CKVBTextCursor cursor;
    cursor.Attach(text);
    // The count leaves out CRs but the text is not moved: for "c\rd\n" the pointer stands at c,
    // the count is 2 and 4 bytes are consumed, so the first 2 bytes there are not the line's text.
    // Each offset is the sum of the bytes consumed before it: 0, 4, 8, 9.
    const struct { int offset, count, consumed; } expected[] = {{0, 2, 4}, {4, 2, 4}, {8, 0, 1}, {9, 4, 4}};
    for (const auto& e : expected) {
        int count = -1, consumed = -1;
        EXPECT_EQ(cursor.NextLine(&count, &consumed), text + e.offset);
        EXPECT_EQ(count, e.count);
        EXPECT_EQ(consumed, e.consumed);
    }
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(cursor.LinesRead(), 4);
}

ComPtr<IStream> StreamOf(const std::string& bytes) {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

// The returned count includes the CRs and the LF that the text leaves out, so 0 can stand for the
// end of the stream: an empty line still counts 1. 300 CRs and an LF give 301 and no text.
TEST(TextBufferTest, ReadStreamLineCountsConsumedBytes) {
    struct Line {
        int consumed;
        std::string text;
    };
    const struct {
        std::string bytes;
        std::vector<Line> lines; // then 0 at the end of the stream
    } cases[] = {
        {"x\r\n", {{3, "x"}}},
        {"", {}},
        {"\n", {{1, ""}}},
        {"\r\n\r\n", {{2, ""}, {2, ""}}},
        {"a\rb\nlast", {{4, "ab"}, {4, "last"}}},
        {std::string(10000, 'z') + "\n", {{10001, std::string(10000, 'z')}}}, // no length limit
        {std::string(255, 'y') + "\n" + std::string(300, '\r') + "\nz",
         {{256, std::string(255, 'y')}, {301, ""}, {1, "z"}}},
    };
    for (const auto& c : cases) {
        ComPtr<IStream> stream = StreamOf(c.bytes);
        CKVBTextBuffer<1024> line;
        line.Append("previous");
        uint64_t position = 0;
        for (const Line& expected : c.lines) {
            EXPECT_EQ(line.ReadStreamLine(stream.Get()), expected.consumed);
            EXPECT_EQ(Text(line), expected.text);
            position += expected.consumed;
            ULARGE_INTEGER at{};
            ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at), S_OK);
            EXPECT_EQ(at.QuadPart, position) << "the stream stands just past the line";
        }
        EXPECT_EQ(line.ReadStreamLine(stream.Get()), 0);
        EXPECT_EQ(line.Length(), 0);
        EXPECT_EQ(line.End(), 8) << "the line input leaves the end of the readable text";
    }
}

// A stream over bytes that cannot seek, as a pipe's.
class UnseekableStream final : public vlm::StreamObject {
public:
    explicit UnseekableStream(std::string bytes) : bytes_(std::move(bytes)) {}
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        // At the end of the bytes this gives 0 with S_OK, which tells the reader that the stream
        // has ended.
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(cb, bytes_.size() - at_));
        std::memcpy(pv, bytes_.data() + at_, n);
        at_ += n;
        *pcbRead = n;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// Bytes read past the LF could not be given back here, so the line reader must not take them; the
// plain Read that follows has to find "rest" untouched.
TEST(TextBufferTest, ReadStreamLineTakesNoMoreThanTheLineFromAStreamThatCannotSeek) {
    ComPtr<IStream> stream;
    stream.Attach(new UnseekableStream("one\r\ntwo\nrest"));
    CKVBTextBuffer<256> line;
    EXPECT_EQ(line.ReadStreamLine(stream.Get()), 5);
    EXPECT_EQ(Text(line), "one");
    EXPECT_EQ(line.ReadStreamLine(stream.Get()), 4);
    EXPECT_EQ(Text(line), "two");
    char rest[8] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(rest, sizeof rest, &read), S_OK);
    EXPECT_EQ(std::string(rest, read), "rest");
}

TEST(TextBufferTest, AttachReleasesTheHeapBlockAndResetsTheReader) {
    CKVBTextBuffer<4> b;
    b.AppendFill('x', 100);
    char dst[4];
    int n = 4;
    b.ReadLine(dst, &n);
    b.Attach(nullptr);
    EXPECT_TRUE(b.IsExternal());
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.LinesRead(), 0);
    EXPECT_TRUE(b.AtEnd());
}

TEST(TextBufferTest, AttachWithALengthReadsNullBytesAsText) {
    const char text[] = "a\0b\nc\nnot read";
    CKVBTextCursor cursor;
    // The 6 bytes are a, null, b, LF, c, LF; the text after them is not seen. The given length
    // replaces the search for a terminator, so the null byte is part of the first line, and the
    // lines are built with n rather than as C strings.
    cursor.Attach(text, 6);
    std::vector<std::string> lines;
    while (!cursor.AtEnd()) {
        char dst[8];
        int n = 8;
        cursor.ReadLine(dst, &n);
        lines.emplace_back(dst, n);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{std::string("a\0b", 3), "c"}));
    for (int length : {0, -1}) {
        cursor.Attach(text, length);
        EXPECT_TRUE(cursor.AtEnd()) << length;
    }
    cursor.Attach(nullptr, 5);
    EXPECT_EQ(cursor.Length(), 0);
}

TEST(TextBufferTest, AppendFileReadsUpToCountAndKeepsTheTextOnFailure) {
    const std::string path = ::testing::TempDir() + "text-buffer-append-file-" + std::to_string(getpid());
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("0123456789", file);
        std::fclose(file);
    }
    const struct {
        int count;
        int read;
        std::string text;
    } cases[] = {
        {4, 4, "old0123"},
        {10, 10, "old0123456789"},
        {300, 10, "old0123456789"}, // the file ends first
        {0, 0, "old"},
        {-5, 0, "old"},
    };
    for (const auto& c : cases) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        CKVBTextBuffer<8> b;
        b.Append("old");
        EXPECT_EQ(b.AppendFile(fd, c.count), c.read) << c.count;
        EXPECT_EQ(Text(b), c.text) << c.count;
        EXPECT_EQ(b.End(), b.Length()) << c.count;
        ::close(fd);
    }

    // A read that fails (a folder) keeps the text; an attached buffer reads nothing.
    const int folder = ::open(::testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    CKVBTextBuffer<8> b;
    b.Append("old");
    // -1 sets a failed read apart from 0, which means nothing was read, as for a count of 0 or an
    // attached buffer.
    EXPECT_EQ(b.AppendFile(folder, 16), -1);
    EXPECT_EQ(Text(b), "old");
    ::close(folder);
    const int fd = ::open(path.c_str(), O_RDONLY);
    CKVBTextCursor cursor;
    cursor.Attach("view");
    EXPECT_EQ(cursor.AppendFile(fd, 4), 0);
    EXPECT_EQ(cursor.Length(), 4);
    char next = 0;
    EXPECT_EQ(::read(fd, &next, 1), 1);
    EXPECT_EQ(next, '0') << "an attached buffer does not touch the file";
    ::close(fd);
    std::remove(path.c_str());
}
} // namespace

} // namespace text_buffer_test
