// The server checks over stand-in connectors and clients that return their failures instead of
// raising them: a failure result must never read as success.
#include "HostLogFake.h"

#include "accounts/ServerChecks.h"
#include "framework/interfaces/IMAPClientInterface.h"
#include "framework/interfaces/POP3ClientInterface.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/com/DispatchImpl.h"
#include "platform/testing/MessageBoxRecorder.h"

#include <gtest/gtest.h>

namespace {

// What each stand-in answers; everything not named answers S_OK.
struct Answers {
    HRESULT open = S_OK;
    HRESULT connect = S_OK;
    HRESULT load = S_OK; // LoadMessagesInfo or LoadFoldersInfo
    LONG queueSize = 3;
    // FakeConnector::Close counts here. Assigning a fresh Answers puts it back to 0, so a test
    // reads only the closes since its last assignment.
    int closes = 0;
};

// Methods other than Open, Close and put_Timeout answer E_NOTIMPL and leave their out parameters
// unwritten, so a check that came to rely on one would meet a failure rather than an invented
// value.
class FakeConnector final : public vlm::ComClass<FakeConnector, vlm::DispatchImpl<IKVBConnector>> {
public:
    HRESULT Open(BSTR, BSTR, LONG, LONG) override { return answers->open; }
    HRESULT Close() override {
        ++answers->closes;
        return S_OK;
    }
    HRESULT get_Timeout(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Timeout(LONG) override { return S_OK; }
    HRESULT get_ErrorNo(LONG*) override { return E_NOTIMPL; }
    HRESULT get_ErrorStr(BSTR*) override { return E_NOTIMPL; }
    HRESULT Read(unsigned char**, LONG*) override { return E_NOTIMPL; }
    HRESULT Write(unsigned char*, LONG) override { return E_NOTIMPL; }
    HRESULT ReadString(BSTR*, LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT WriteString(BSTR) override { return E_NOTIMPL; }
    HRESULT WriteData(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_Terminator(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Terminator(BSTR) override { return E_NOTIMPL; }
    HRESULT ReservedA(LONG, LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT ReservedB(LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }

    // Borrowed from the registrator that made the object, which must outlive it. Open and Close
    // dereference it, so a connector made any other way needs it set first.
    Answers* answers = nullptr;
};

class FakePop3Client final : public vlm::ComClass<FakePop3Client, vlm::DispatchImpl<IKVBPOP3Client>> {
public:
    HRESULT Connect(IKVBConnector*, BSTR, BSTR, LONG) override { return answers->connect; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT LoadMessagesInfo() override { return answers->load; }
    HRESULT LoadMessage(LONG, IKVBMessage*) override { return E_NOTIMPL; }
    HRESULT LoadHeader(LONG, IKVBMessage*) override { return E_NOTIMPL; }
    HRESULT get_MessageInfo(LONG, LONG*, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT get_QueueSize(LONG* size) override {
        *size = answers->queueSize;
        return S_OK;
    }
    HRESULT DeleteMessage(LONG) override { return E_NOTIMPL; }

    Answers* answers = nullptr;
};

class FakeImapClient final : public vlm::ComClass<FakeImapClient, vlm::DispatchImpl<IKVBIMAPClient>> {
public:
    HRESULT Connect(IKVBConnector*, BSTR, BSTR, LONG) override { return answers->connect; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT LoadMessagesInfo() override { return E_NOTIMPL; }
    HRESULT LoadMessage(LONG, IKVBMessage*) override { return E_NOTIMPL; }
    HRESULT LoadHeader(LONG, IKVBMessage*) override { return E_NOTIMPL; }
    HRESULT get_MessageInfo(LONG, LONG*, BSTR*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT get_QueueSize(LONG*) override { return E_NOTIMPL; }
    HRESULT DeleteMessage(LONG) override { return E_NOTIMPL; }
    // A scripted failure returns before either out parameter is written. On success Detach gives
    // up both strings, so the caller owns them and must free them.
    HRESULT LoadFoldersInfo(BSTR* delimiters, BSTR* folders) override {
        if (FAILED(answers->load))
            return answers->load;
        *delimiters = vlm::Bstr(u".\r\n").Detach();
        *folders = vlm::Bstr(u"INBOX\r\n").Detach();
        return S_OK;
    }
    HRESULT SelectFolder(BSTR) override { return E_NOTIMPL; }
    HRESULT get_FolderInfo(LONG*, LONG*) override { return E_NOTIMPL; }

    Answers* answers = nullptr;
};

// Makes the stand-ins for the connectors' class ids.
class FakeRegistrator final : public vlm::ComClass<FakeRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    // Clears out before anything else, so a null or unknown class id leaves the caller a null
    // pointer beside the failure code.
    HRESULT CreateInstance2(GUID* clsid, GUID* iid, LONG, IUnknown** out) override {
        *out = nullptr;
        if (!clsid)
            return E_NOINTERFACE;
        if (*clsid == CLSID_KVBSocketConnector)
            return Make<FakeConnector>(*iid, out);
        if (*clsid == CLSID_KVBPOP3Client)
            return Make<FakePop3Client>(*iid, out);
        if (*clsid == CLSID_KVBIMAPClient)
            return Make<FakeImapClient>(*iid, out);
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    // The objects made here all point at this one member, so assigning to it changes what they
    // answer from then on, even those already made.
    Answers answers;

private:
    // QueryInterface takes the reference the caller receives, and the local ComPtr drops its own
    // on return. If the interface is refused, that was the last reference and the object goes
    // away.
    template <class T> HRESULT Make(REFIID iid, IUnknown** out) {
        ComPtr<T> object;
        vlm::CreateObject(object);
        object->answers = &answers;
        return object->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
};

class ServerChecks : public testing::Test {
protected:
    // Installs the fake before each test, so that the checks get their connector and client from
    // it. TearDown takes it out again while the fixture still holds its reference.
    void SetUp() override {
        vlm::CreateObject(registrator);
        KVBSetModuleRegistrator(registrator.Get());
    }
    void TearDown() override { KVBReleaseModuleRegistrator(); }

    const KVBServerSettings settings{"mail.test", "me", "pw", 110, 30000};
    ScopedHostLog host{true, true};
    vlm::testing::MessageBoxRecorder boxes;
    ComPtr<FakeRegistrator> registrator;
};

TEST_F(ServerChecks, Pop3ReturnedFailuresAreFailures) {
    const std::string failed = "Connection to mail.test:110 failed, view log for details.";
    struct Case {
        const char* name;
        Answers answers;
        bool succeeded;
        std::string message;
    };
    // The failure text depends on the step: a refused Connect gives the sentence alone, while a
    // failing Open or listing puts the HRESULT on a line before it. E_FAIL is 0x80004005, and the
    // 3 in the success text is the default queueSize.
    const Case cases[] = {
        {"all well", {}, true, "Connection to mail.test:110 succeeded, 3 messages"},
        {"login refused", {.connect = E_FAIL}, false, failed},
        {"open returned E_FAIL", {.open = E_FAIL}, false, "HRESULT 0x80004005\r\n" + failed},
        {"listing failed", {.load = E_FAIL}, false, "HRESULT 0x80004005\r\n" + failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registrator->answers = c.answers;
        const KVBServerCheckResult result = KVBTestPop3Account(settings);
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.message, c.message);
        // The newest log line must be the same text behind a prefix, 0 for success and 2 for
        // failure, and the newest message box must show it too.
        EXPECT_EQ(host.logger->lines.back(),
                  (c.succeeded ? "0 POP3 Checker: " : "2 POP3 Checker: ") + c.message);
        EXPECT_EQ(boxes.Boxes().back().text, c.message);
    }
}

TEST_F(ServerChecks, ImapReturnedFailuresAreFailures) {
    // Each entry fails one step and leaves the others at S_OK, so neither failure can hide behind
    // the other.
    for (const Answers answers : {Answers{.open = E_FAIL}, Answers{.connect = E_ACCESSDENIED}}) {
        registrator->answers = answers;
        const KVBServerCheckResult result = KVBTestImapAccount(settings);
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.message.ends_with("\r\nIMAPConnector connection failed")) << result.message;
        EXPECT_TRUE(host.logger->lines.back().starts_with("2 IMAPConnector: ")) << host.logger->lines.back();
        EXPECT_EQ(boxes.Boxes().back().caption, "VLM Connection");
    }
    registrator->answers = {.load = E_FAIL};
    // The marker text shows that a failed load leaves the caller's folders untouched.
    std::string delimiters = "kept", folders = "kept";
    EXPECT_FALSE(KVBLoadImapFolders(settings, delimiters, folders));
    EXPECT_EQ(folders, "kept");
    // Also resets closes to 0, so the count of 1 below belongs to the successful load alone and
    // shows that it closes its connector exactly once.
    registrator->answers = {};
    EXPECT_TRUE(KVBLoadImapFolders(settings, delimiters, folders));
    EXPECT_EQ(folders, "INBOX\r\n");
    EXPECT_EQ(registrator->answers.closes, 1);
}

} // namespace
