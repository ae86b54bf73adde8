/*
 * Tests how a MAPI string property is read into a std::string. KVBMAPIReadStream runs against an
 * in-memory stream that can misstate its size, fail its Stat or give its bytes in small pieces.
 * KVBMAPIReadProp runs on messages that a provider library opens from files; the fixture writes
 * those first, then initialises the library, logs on and opens a message. Comparing the whole
 * trace file also fixes the order of the property calls and their result codes.
 */
#include "connectors/stores/MAPIProps.h"
#include "framework/registration/Settings.h"
#include "framework/tests/RegistryValues.h"
#include "platform/atl/ComClass.h"
#include "platform/testing/TempHome.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace mapi_props_test {

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A stream whose Stat may claim more bytes than it holds and whose Reads give at most chunk bytes.
class StubStream final : public vlm::ComClass<StubStream, IStream> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    StubStream(std::string bytes, uint64_t claimed, HRESULT statResult, ULONG chunk)
        : bytes_(std::move(bytes)), claimed_(claimed), statResult_(statResult), chunk_(chunk) {}
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        // The smallest of the caller's room, the chunk and what is left. With chunk 2, "abcde"
        // goes out as 2, 2, 1 and then 0 bytes; position_ never passes the size, so the
        // subtraction can't wrap.
        const std::size_t n = std::min<std::size_t>({cb, chunk_, bytes_.size() - position_});
        std::copy_n(bytes_.data() + position_, n, static_cast<char*>(pv));
        position_ += n;
        *read = static_cast<ULONG>(n);
        // The end of the stream is S_OK with a count of 0, so a reader that waited for an error
        // code would never stop.
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        *stat = STATSTG{};
        stat->cbSize.QuadPart = claimed_;
        // A failing Stat still fills in the size, so the reader has to go by the result code and
        // not by cbSize.
        return statResult_;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    std::string bytes_;
    uint64_t claimed_;
    HRESULT statResult_;
    ULONG chunk_;
    std::size_t position_ = 0;
};

// The size from Stat decides how much must arrive: 9 claimed with 5 held is corrupt data. The
// limit has to be compared with the full 64-bit size, since the low 32 bits of 2^32 + 5 are just
// 5, which would pass the limit of 1048576 and match the bytes held.
TEST(MAPIReadStreamTest, ReadsOnUntilTheStatSizeAndFailsAShortOrUnknownStream) {
    const struct {
        const char* name;
        uint64_t claimed;
        HRESULT statResult;
        ULONG chunk;
        uint64_t maxSize;
        HRESULT result;
        std::string read;
    } cases[] = {
        {"whole in one read", 5, S_OK, 100, 100, S_OK, "abcde"},
        {"one byte a read", 5, S_OK, 1, 100, S_OK, "abcde"},
        {"ends short of its size", 9, S_OK, 2, 100, MAPI_E_CORRUPT_DATA, ""},
        {"failed stat", 5, STG_E_ACCESSDENIED, 100, 100, STG_E_ACCESSDENIED, ""},
        {"over the limit", 5, S_OK, 100, 4, MAPI_E_NOT_ENOUGH_MEMORY, ""},
        {"over four gigabytes", (uint64_t{1} << 32) + 5, S_OK, 100, 1u << 20, MAPI_E_NOT_ENOUGH_MEMORY, ""},
    };
    for (const auto& c : cases) {
        ComPtr<StubStream> stream;
        ASSERT_EQ(vlm::CreateObject(stream, "abcde", c.claimed, c.statResult, c.chunk), S_OK);
        // Old content shows that a read replaces the buffer and that a failure leaves it empty.
        std::string buffer = "old";
        EXPECT_EQ(KVBMAPIReadStream(stream.Get(), c.maxSize, kKVBMAPIPropStreamTrace, buffer), c.result)
            << c.name;
        EXPECT_EQ(buffer, c.read) << c.name;
    }
}

class MAPIPropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = home.Path() + "/mapi/Work/Personal/Inbox";
        std::filesystem::create_directories(folder);
        std::ofstream(home.Path() + "/mapi/provider.txt") << "DefaultProfile: Work\n";
        std::ofstream(home.Path() + "/mapi/Work/Personal/store.txt") << "";
        std::ofstream(folder + "/0001.msg")
            << "0x0037001E: Short\n0x1000001E: " << std::string(9000, 'b') << "\n";
        std::ofstream(folder + "/0002.msg")
            << "0x1000001E: " << std::string(9000, 'b') << "\nReadLimit: 100\n";
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPIFile", trace);
        vlm::ReloadSettings();
        MAPIINIT_0 init{0, 0};
        ASSERT_EQ(library.Initialize(&init), S_OK);
        ASSERT_EQ(library.Logon(0, nullptr, nullptr, MAPI_EXTENDED, session.ReleaseAndGetAddressOf()), S_OK);
        message = Open("0001.msg");
    }
    ComPtr<IMessage> Open(const std::string& name) {
        // The entry id is four zero bytes followed by the path: 4 + 23 = 27 bytes for 0001.msg.
        // Its length must come from size(), as the leading zeros would end a C string.
        std::string id = std::string(4, '\0') + "Personal/Inbox/" + name;
        ULONG type = 0;
        IUnknown* unknown = nullptr;
        EXPECT_EQ(session->OpenEntry(ULONG(id.size()), reinterpret_cast<LPENTRYID>(id.data()), &IID_IMessage,
                                     0, &type, &unknown),
                  S_OK);
        ComPtr<IMessage> opened;
        opened.Attach(reinterpret_cast<IMessage*>(unknown));
        return opened;
    }
    void TearDown() override {
        // The message and the session are let go before the library they came from is closed.
        message.Reset();
        session.Reset();
        library.Close();
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPIFile", "");
        vlm::ReloadSettings();
    }

    // Declared first: trace is built from it, and members are destroyed in reverse order, so the
    // library and its objects go before the folder does.
    vlm::testing::TempHome home;
    std::string trace = home.Path() + "/mapi-trace.txt";
    CKVBMAPILibrary library{VLM_MAPI_PROVIDER_PATH};
    ComPtr<IMAPISession> session;
    ComPtr<IMessage> message;
};

TEST_F(MAPIPropsTest, ReadsShortValuesDirectlyAndLongOnesThroughTheirStream) {
    // A short value is appended to what the string holds, while a value read through the stream
    // replaces it, as "old" below shows.
    std::string subject = "Re: ";
    EXPECT_EQ(KVBMAPIReadProp(library, message.Get(), PR_SUBJECT, subject), S_OK);
    EXPECT_EQ(subject, "Re: Short");
    std::string body = "old";
    EXPECT_EQ(KVBMAPIReadProp(library, message.Get(), PR_BODY, body), S_OK);
    EXPECT_EQ(body, std::string(9000, 'b'));
    // A property that doesn't exist gives the same MAPIGetProp code as one too long, 0x00040380;
    // only MAPIOpenProp's 0x8004010f, MAPI_E_NOT_FOUND, tells the two apart.
    std::string missing;
    EXPECT_EQ(KVBMAPIReadProp(library, message.Get(), PR_TRANSPORT_MESSAGE_HEADERS, missing),
              MAPI_E_NOT_FOUND);
    EXPECT_EQ(missing, "");
    EXPECT_EQ(ReadFile(trace), "MAPIReadProp getting prop..\r\n"
                               "MAPIReadProp::MAPIGetProp 0x00000000\r\n"
                               "MAPIReadProp setting prop...\r\n"
                               "MAPIReadProp executed with code 0x00000000\r\n"
                               "MAPIReadProp getting prop..\r\n"
                               "MAPIReadProp::MAPIGetProp 0x00040380\r\n"
                               "MAPIReadProp::MAPIOpenProp 0x00000000\r\n"
                               "MAPIReadProp::IStream stat return 9000 bytes with code 0x00000000\r\n"
                               "MAPIReadProp::IStream readed 9000 bytes with code 0x00000000\r\n"
                               "MAPIReadProp executed with code 0x00000000\r\n"
                               "MAPIReadProp getting prop..\r\n"
                               "MAPIReadProp::MAPIGetProp 0x00040380\r\n"
                               "MAPIReadProp::MAPIOpenProp 0x8004010f\r\n"
                               "MAPIReadProp executed with code 0x8004010f\r\n");
}

TEST_F(MAPIPropsTest, ShortStreamReadsAreReadOnToTheStreamsEnd) {
    ComPtr<IMessage> shortRead = Open("0002.msg");
    std::filesystem::remove(trace);
    std::string body = "old";
    EXPECT_EQ(KVBMAPIReadProp(library, shortRead.Get(), PR_BODY, body), S_OK);
    EXPECT_EQ(body, std::string(9000, 'b'));
    // The reads made along the way leave no lines of their own: the trace has a single line with
    // the total of 9000.
    EXPECT_EQ(ReadFile(trace), "MAPIReadProp getting prop..\r\n"
                               "MAPIReadProp::MAPIGetProp 0x00040380\r\n"
                               "MAPIReadProp::MAPIOpenProp 0x00000000\r\n"
                               "MAPIReadProp::IStream stat return 9000 bytes with code 0x00000000\r\n"
                               "MAPIReadProp::IStream readed 9000 bytes with code 0x00000000\r\n"
                               "MAPIReadProp executed with code 0x00000000\r\n");
}
} // namespace

} // namespace mapi_props_test
