/*
 * Checks in-process marshalling of an interface pointer through a memory stream: who keeps the
 * object alive, how often the data can be unmarshalled, and what is refused. Each test writes
 * marshal data to a stream, rewinds it and reads the pointer back, judging by the object's mark
 * and by a count of living objects. That count must be zero at the end of each test, so marshal
 * data has to be consumed or released before then.
 */
#include "platform/com/Marshal.h"

#include "platform/atl/ComClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace marshal_test {

namespace {

struct IMarked : IUnknown {
    static constexpr IID iid = MakeGuid("3D6A40E1-77B2-4C1E-8F0A-6B2C9D5E1F07");
    virtual int Mark() = 0;
};

std::atomic<int> alive{0};

class Marked final : public vlm::ComClass<Marked, IMarked> {
public:
    explicit Marked(int mark) : mark_(mark) { ++alive; }
    ~Marked() override { --alive; }
    int Mark() override { return mark_; }

private:
    int mark_;
};

ComPtr<IMarked> MakeMarked(int mark) {
    ComPtr<Marked> object;
    EXPECT_EQ(vlm::CreateObject(object, mark), S_OK);
    return ComPtr<IMarked>(object);
}

ComPtr<IStream> NewStream() {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    return stream;
}

// The assertion leaves just this helper when it fails; the calling test carries on.
void Rewind(IStream* stream) {
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
}

// Marshalling and unmarshalling both leave the stream position after the data, so rewinding first
// lets repeated calls read the same bytes. Whatever the output pointer held is released before the
// call.
HRESULT Unmarshal(IStream* stream, ComPtr<IMarked>& out) {
    Rewind(stream);
    return CoUnmarshalInterface(stream, IMarked::iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

class MarshalTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(alive, 0); }
};

} // namespace

TEST_F(MarshalTest, NormalDataUnmarshalsOnceOnAnotherThread) {
    ComPtr<IStream> stream = NewStream();
    {
        ComPtr<IMarked> object = MakeMarked(5);
        ASSERT_EQ(CoMarshalInterface(stream.Get(), IMarked::iid, object.Get(), MSHCTX_INPROC, nullptr,
                                     MSHLFLAGS_NORMAL),
                  S_OK);
    }
    // The marshal data holds the object while its creator has let it go.
    EXPECT_EQ(alive, 1);
    int mark = 0;
    // A plain int is enough for the result because it is read after the join; it stays 0 if
    // unmarshalling fails.
    std::thread reader([&] {
        ComPtr<IMarked> received;
        if (Unmarshal(stream.Get(), received) == S_OK)
            mark = received->Mark();
    });
    reader.join();
    EXPECT_EQ(mark, 5);
    ComPtr<IMarked> again;
    // The bytes are still in the stream, but normal data is used up by its first unmarshalling, so
    // the second finds no object.
    EXPECT_EQ(Unmarshal(stream.Get(), again), CO_E_OBJNOTCONNECTED);
    EXPECT_FALSE(again);
}

TEST_F(MarshalTest, TableDataUnmarshalsUntilReleased) {
    for (DWORD flags : {MSHLFLAGS_TABLEWEAK, MSHLFLAGS_TABLESTRONG}) {
        SCOPED_TRACE(flags);
        ComPtr<IStream> stream = NewStream();
        // The temporary object pointer dies with this statement, so the marshal data alone keeps
        // the object for the two rounds below. This is expected of the weak flag as well as the
        // strong one.
        ASSERT_EQ(CoMarshalInterface(stream.Get(), IMarked::iid, MakeMarked(3).Get(), MSHCTX_INPROC, nullptr,
                                     flags),
                  S_OK);
        for (int round = 0; round < 2; ++round) {
            ComPtr<IMarked> received;
            ASSERT_EQ(Unmarshal(stream.Get(), received), S_OK);
            EXPECT_EQ(received->Mark(), 3);
        }
        // Releasing reads the data from the current position, which the last round left behind it.
        Rewind(stream.Get());
        EXPECT_EQ(CoReleaseMarshalData(stream.Get()), S_OK);
        EXPECT_EQ(alive, 0);
        ComPtr<IMarked> gone;
        EXPECT_EQ(Unmarshal(stream.Get(), gone), CO_E_OBJNOTCONNECTED);
    }
}

TEST_F(MarshalTest, RefusesWhatIsNotMarshalData) {
    ComPtr<IStream> stream = NewStream();
    const char text[] = "not marshal data at all, just some bytes";
    // Writes 41 bytes, the terminator included, so the refusal below concerns the content; the
    // empty stream further down must give the same error.
    ASSERT_EQ(stream->Write(text, sizeof text, nullptr), S_OK);
    ComPtr<IMarked> received;
    EXPECT_EQ(Unmarshal(stream.Get(), received), STG_E_READFAULT);
    Rewind(stream.Get());
    EXPECT_EQ(CoReleaseMarshalData(stream.Get()), STG_E_READFAULT);
    ComPtr<IStream> empty = NewStream();
    EXPECT_EQ(Unmarshal(empty.Get(), received), STG_E_READFAULT);
}

TEST_F(MarshalTest, ArgumentAndInterfaceFailuresKeepNothing) {
    ComPtr<IMarked> object = MakeMarked(1);
    ComPtr<IStream> stream = NewStream();
    EXPECT_EQ(CoMarshalInterface(nullptr, IMarked::iid, object.Get(), MSHCTX_INPROC, nullptr, 0),
              E_INVALIDARG);
    EXPECT_EQ(CoMarshalInterface(stream.Get(), IMarked::iid, nullptr, MSHCTX_INPROC, nullptr, 0),
              E_INVALIDARG);
    // The object does not implement IStream, so asking for it must fail without leaving a
    // reference behind.
    EXPECT_EQ(CoMarshalInterface(stream.Get(), IStream::iid, object.Get(), MSHCTX_INPROC, nullptr, 0),
              E_NOINTERFACE);
    void* out = nullptr;
    EXPECT_EQ(CoUnmarshalInterface(nullptr, IMarked::iid, &out), E_INVALIDARG);
    EXPECT_EQ(CoUnmarshalInterface(stream.Get(), IMarked::iid, nullptr), E_INVALIDARG);
    // Drops the test's own reference; a count of zero then proves that none of the failed calls
    // kept one.
    object = nullptr;
    EXPECT_EQ(alive, 0);
}

} // namespace marshal_test
