// What the broker base's tests share: the host's logger and system object, an account, a broker-event
// sink, the components and MIME libraries registered in a temporary home, a session served on a
// loopback port, a raw POP3 client and Python's poplib as an independent one.
#pragma once

#include "connectors/SocketConnector.h"
#include "connectors/tests/BrokerTestStore.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/registration/ComponentsRegistrator.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/registration/SystemRegistrator.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace broker_test {

using vlm::AnsiToWide;
using vlm::Bstr;
using vlm::WideToAnsi;

// Takes the length from the BSTR itself, so a NUL inside the text does not cut it short. A null
// BSTR gives an empty string.
inline std::string Ansi(BSTR text) {
    return text ? WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

inline Bstr BstrOf(std::string_view text) {
    return KVBBstrText(text);
}

// Returns "(none)" for a null object or one that cannot be opened, so that a test can tell this
// from an empty text. The text is copied because the view comes from the local access object.
inline std::string TextOf(IKVBDataObject* object) {
    CKVBDataObjectAccess access;
    if (!object || FAILED(access.Open(object)))
        return "(none)";
    return std::string(access.View());
}

// Keeps every line as "type text"; written from the session and the keep-alive thread.
class TestLogger final : public vlm::ComClass<TestLogger, IKVBLogger> {
public:
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Filename(BSTR) override { return E_NOTIMPL; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    // The type becomes part of the line, so a test looks for "0 >>> HELO there" or "2 Login
    // refused..." as a whole. Line ends in the description are kept: a logged answer still ends
    // with "\r\n".
    HRESULT Write(LONG type, LONG, BSTR, BSTR description, VARIANT*) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::to_string(type) + " " + Ansi(description));
        return S_OK;
    }
    // Returns a copy made under the lock. Has and Mentions walk through such a copy, so the
    // session can go on logging meanwhile.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Compares the whole line, with its type prefix and any "\r\n" at its end; Mentions finds a
    // part of a line whatever its type.
    bool Has(std::string_view line) const {
        for (const std::string& l : Lines())
            if (l == line)
                return true;
        return false;
    }
    bool Mentions(std::string_view text) const {
        for (const std::string& l : Lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class TestSystemObject final : public vlm::ComClass<TestSystemObject, IKVBSystemObject> {
public:
    // The same number that BrokerServer passes to Attach as its last argument.
    HRESULT get_LoggerPID(LONG* pid) override {
        *pid = 7;
        return S_OK;
    }
    HRESULT get_CatchMessage(LONG* value) override {
        *value = catchMessage;
        return S_OK;
    }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND*) override { return E_NOTIMPL; }
    HRESULT get_AccountNames(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT GetValue(LONG, void*) override { return E_NOTIMPL; }

    // A plain number without a lock: set it before the session thread starts.
    LONG catchMessage = 0;
};

// Serves the host objects for a null class id and creates every class through the class registry.
class TestRegistrator final : public vlm::ComClass<TestRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    // The result is nulled first, so a failing request leaves no stray pointer. With a class id
    // the object comes from the class registry; without one the interface id picks the logger or
    // the system object.
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG, IUnknown** ppUnk) override {
        *ppUnk = nullptr;
        if (pclsid)
            return CoCreateInstance(*pclsid, nullptr, CLSCTX_INPROC_SERVER, *piid,
                                    reinterpret_cast<void**>(ppUnk));
        IUnknown* host = *piid == uuidof<IKVBLogger>()         ? static_cast<IUnknown*>(logger)
                         : *piid == uuidof<IKVBSystemObject>() ? static_cast<IUnknown*>(system)
                                                               : nullptr;
        // QueryInterface adds the reference that the caller receives. A host object that was not
        // set gives E_NOINTERFACE, just like an unknown interface.
        return host ? host->QueryInterface(*piid, reinterpret_cast<void**>(ppUnk)) : E_NOINTERFACE;
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    // Neither pointer holds a reference. The fixture owns both objects and has to keep them as
    // long as the registrator can be asked for them.
    TestLogger* logger = nullptr;
    TestSystemObject* system = nullptr;
};

// The account: its name, password and the two properties the broker writes.
class TestAccount final : public vlm::ComClass<TestAccount, vlm::DispatchImpl<IKVBUser>> {
public:
    HRESULT get_Name(BSTR* value) override { return Give(name, value); }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    // Name and account are the same text here, so a test changes both through the name field.
    HRESULT get_Account(BSTR* value) override { return Give(name, value); }
    HRESULT put_Account(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Password(BSTR* value) override { return Give(password, value); }
    HRESULT put_Password(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Server(BSTR* value) override { return Give(server, value); }
    HRESULT put_Server(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Port(LONG* value) override { return Give(port, value); }
    HRESULT put_Port(LONG) override { return E_NOTIMPL; }
    HRESULT get_LastChecked(LONG* value) override { return Give(lastChecked, value); }
    // This and the processed count are the two setters that take a value; the others refuse with
    // E_NOTIMPL, so a test changes the other fields directly.
    HRESULT put_LastChecked(LONG value) override { return Take(lastChecked, value); }
    HRESULT get_ProcessedCount(LONG* value) override { return Give(processedCount, value); }
    HRESULT put_ProcessedCount(LONG value) override { return Take(processedCount, value); }
    HRESULT get_Flags(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Flags(LONG) override { return E_NOTIMPL; }
    HRESULT get_Dialup(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Dialup(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Timeout(LONG* value) override { return Give(timeout, value); }
    HRESULT put_Timeout(LONG) override { return E_NOTIMPL; }
    HRESULT get_Retry(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Retry(LONG) override { return E_NOTIMPL; }
    HRESULT get_ShedTime1(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShedTime1(LONG) override { return E_NOTIMPL; }
    HRESULT get_ShedTime2(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShedTime2(LONG) override { return E_NOTIMPL; }
    HRESULT get_ShedTime3(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShedTime3(LONG) override { return E_NOTIMPL; }
    HRESULT get_UIDs(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT put_UIDs(IKVBBSTRArray*) override { return E_NOTIMPL; }
    HRESULT get_CustomProperties(IKVBPropertyArray**) override { return E_NOTIMPL; }
    HRESULT put_CustomProperties(IKVBPropertyArray*) override { return E_NOTIMPL; }
    HRESULT get_LastScheduled(LONG*) override { return E_NOTIMPL; }
    HRESULT put_LastScheduled(LONG) override { return E_NOTIMPL; }

    // The texts are plain strings and must be set before a session starts. The numbers below are
    // atomic, so a test may read them while the session thread writes.
    std::string name = "mailbox";
    std::string password = "s3cret";
    // Where a relaying filter finds its server.
    std::string server = "127.0.0.1";
    std::atomic<LONG> port{0};
    std::atomic<LONG> timeout{0};
    std::atomic<LONG> lastChecked{0};
    std::atomic<LONG> processedCount{0};

private:
    // Detach gives up ownership of the new BSTR, so the caller has to free it.
    static HRESULT Give(const std::string& text, BSTR* value) {
        *value = BstrOf(text).Detach();
        return S_OK;
    }
    static HRESULT Give(const std::atomic<LONG>& number, LONG* value) {
        *value = number;
        return S_OK;
    }
    static HRESULT Take(std::atomic<LONG>& number, LONG value) {
        number = value;
        return S_OK;
    }
};

// The host's side of the hand-off: selects the message when told (handing itself back as the
// result), may rewrite the Subject, and records what it saw.
class TestBrokerSink final : public vlm::ComClass<TestBrokerSink, IKVBBrokerEvents> {
public:
    // The steps have an order: the call is recorded, the callback runs while the Subject is still
    // the original, and then the Subject is replaced. The result and the replacement are filled in
    // last.
    HRESULT FilterHeader(IKVBMessage* message, IKVBRuleArray*, IUnknown** result,
                         IKVBMessage** replacement) override {
        calls.push_back("FilterHeader");
        this->message = message;
        if (whileFiltering)
            whileFiltering();
        if (!newSubject.empty())
            message->put_Header(Bstr(u"Subject").Get(), BstrOf(newSubject).Get());
        // The sink returns itself as the result, with a reference added by QueryInterface. When
        // select is false the result is left as the caller set it.
        if (select)
            QueryInterface(IID_PPV_ARGS(result));
        if (handBackMessage) {
            // The pointer is handed out as the caller's own, so it needs a reference of its own.
            message->AddRef();
            *replacement = message;
        }
        return S_OK;
    }
    // Records the flags in the call's text, so a call with flags 2 appears as "ProcessMessage 2".
    // The full text is fetched before the callback runs, so the callback can already look at
    // processedText; if it cannot be fetched, the earlier value stays.
    HRESULT ProcessMessage(IKVBMessage* message, IKVBRuleArray*, IUnknown*, LONG flags) override {
        calls.push_back("ProcessMessage " + std::to_string(flags));
        ComPtr<IKVBDataObject> full;
        if (message && SUCCEEDED(message->get_FullMessageObject(full.ReleaseAndGetAddressOf())))
            processedText = TextOf(full.Get());
        this->message = message;
        if (whileProcessing)
            whileProcessing();
        return S_OK;
    }

    bool select = false;
    bool handBackMessage = true;
    std::string newSubject;
    std::function<void()> whileFiltering;
    std::function<void()> whileProcessing;
    // The calls are kept in the order they arrive, so a test can check that FilterHeader came
    // before ProcessMessage. They are written on the thread that calls the sink and have no lock:
    // join the session before reading them.
    std::vector<std::string> calls;
    std::string processedText;
    // The message of the call under way (lent), for the callbacks.
    IKVBMessage* message = nullptr;
};

// A new sink advised on the broker events of source (a filter or a store).
template <class EventSource> ComPtr<TestBrokerSink> AdvisedSinkOn(EventSource* source) {
    ComPtr<TestBrokerSink> sink;
    vlm::CreateObject(sink);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(source->FindConnectionPoint(uuidof<IKVBBrokerEvents>(), point.ReleaseAndGetAddressOf()), S_OK);
    // The cookie is not kept, so a sink made here cannot be unadvised by the test; it is meant to
    // stay connected as long as its source.
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IKVBBrokerEvents*>(sink.Get()), &cookie), S_OK);
    return sink;
}

// A POP3 client on raw sockets: exact bytes, and lines no library client would send.
class RawClient {
public:
    // Connects at once. A BrokerServer listens from its constructor on, so this works even before
    // its thread has reached accept.
    explicit RawClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A safety net against a broker that never answers; no test measures time with it.
        timeval limit{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~RawClient() { Close(); }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        // Marks the socket as closed, so the destructor does nothing after an explicit Close and
        // cannot close a descriptor that was reused in between.
        fd_ = -1;
    }
    void Send(std::string_view text) {
        // Without MSG_NOSIGNAL, a send to a connection that the broker has closed could raise
        // SIGPIPE and end the whole test program instead of failing one check.
        EXPECT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // One line with its "\r\n"; empty once the broker closed the connection.
    std::string Line() {
        for (;;) {
            // Looks at what is already there before receiving, since one recv may bring several
            // lines or a part of one. After "+OK\r\nab" the call returns "+OK\r\n", and "ab" waits
            // in pending_ for its rest.
            std::size_t end = pending_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end + 2);
                pending_.erase(0, end + 2);
                return line;
            }
            char piece[4096];
            ssize_t got = recv(fd_, piece, sizeof piece, 0);
            // Zero means that the broker closed the connection, a negative value an error or the
            // 30-second limit. An unfinished line is returned once without its "\r\n"; the next
            // call then gives an empty string.
            if (got <= 0) {
                std::string rest;
                rest.swap(pending_);
                return rest;
            }
            pending_.append(piece, static_cast<std::size_t>(got));
        }
    }
    // A multi-line answer up to and with its end line.
    std::string Answer() {
        std::string all;
        // A blank line of a message arrives as "\r\n" and is not empty, so the loop goes on past
        // it. It stops at the end line or when the connection is over. Stuffed lines stay as sent:
        // a ".." line does not end the answer.
        for (std::string line = Line(); !line.empty(); line = Line()) {
            all += line;
            if (line == ".\r\n")
                break;
        }
        return all;
    }
    // Reads just one line. If the command has a multi-line answer, its rest stays queued and would
    // be taken for the answer to the next command; use AskAll for those.
    std::string Ask(std::string_view command) {
        Send(std::string(command) + "\r\n");
        return Line();
    }
    std::string AskAll(std::string_view command) {
        Send(std::string(command) + "\r\n");
        return Answer();
    }

    struct Exchange {
        const char* command;
        std::string answer;
    };
    // Sends each command and compares its answer: one line when an "-ERR" is expected, else the
    // multi-line answer.
    void ExpectAnswers(std::initializer_list<Exchange> exchanges) {
        // An "-ERR" has no end line after it, so reading it with AskAll would wait until the
        // connection closes or the receive limit runs out.
        for (const Exchange& step : exchanges) {
            const std::string answer =
                step.answer.starts_with("-ERR") ? Ask(step.command) : AskAll(step.command);
            EXPECT_EQ(answer, step.answer) << step.command;
        }
    }

private:
    int fd_ = -1;
    std::string pending_;
};

// A raw client on port past the greeting and USER; answer is the broker's reply to PASS password.
inline std::unique_ptr<RawClient> ClientAfterPass(int port, std::string_view password, std::string& answer) {
    // The greeting and the reply to USER are read and dropped, so the answer is really the one to
    // PASS. Unlike LoggedIn this checks nothing, which leaves refused logins to the caller.
    auto client = std::make_unique<RawClient>(port);
    client->Line();
    client->Ask("USER mailbox");
    answer = client->Ask("PASS " + std::string(password));
    return client;
}

// One broker session on a free loopback port: accepts one client, plays the host's part up to PASS,
// then Attach and Execute on its own thread.
class BrokerServer {
public:
    BrokerServer() {
        // The port in the zeroed address is 0, so the system picks a free one, and getsockname
        // then tells which. The socket already listens when the constructor returns, so a client
        // may connect before or after Start.
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listen_, 1), 0);
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~BrokerServer() {
        // The thread uses the listening socket, so it has to end before the socket is closed. A
        // started server needs a client that connects, or accept does not return and Join keeps
        // waiting.
        Join();
        close(listen_);
    }

    void Start(IKVBPOP3Filter* store, IKVBUser* account, IKVBRuleArray* rules, LONG timeout = 0) {
        // The lambda copies the bare pointers and takes no references, so the store, account and
        // rules must live until Join. The fixture's objects do: a server local to a test is gone
        // before TearDown releases the store.
        thread_ = std::thread([=, this] { Serve(store, account, rules, timeout); });
    }
    void Join() {
        // After one join the thread is no longer joinable, so the destructor may call this again
        // after a test did.
        if (thread_.joinable())
            thread_.join();
    }

    int port = 0;
    // E_PENDING means that the step was not reached: executed keeps it when Attach fails. The
    // session thread writes both values, so read them after Join.
    HRESULT attached = E_PENDING;
    HRESULT executed = E_PENDING;

private:
    void Serve(IKVBPOP3Filter* store, IKVBUser* account, IKVBRuleArray* rules, LONG timeout) {
        int fd = accept(listen_, nullptr, nullptr);
        ComPtr<CKVBSocketConnector> connector;
        ASSERT_EQ(vlm::CreateObject(connector), S_OK);
        // An exception that left the thread function would end the whole test program, so a
        // ComError from the connector is caught here and the connection still gets closed.
        try {
            connector->put_Timeout(timeout);
            // The accepted descriptor is passed to Open negated, with null strings in place of an
            // address to connect to. From here on the connection is ended through the connector's
            // Close.
            connector->Open(nullptr, nullptr, -fd, 0);
            Bstr crlf(u"\r\n");
            Bstr line;
            connector->WriteString(Bstr(u"+OK Test host ready\r\n").Get());
            // The USER line is read and accepted without a look at it, so the user name a client
            // sends does not matter to the test host.
            connector->ReadString(line.ReleaseAndGetAddressOf(), 0, crlf.Get());
            connector->WriteString(Bstr(u"+OK\r\n").Get());
            // Replaces the USER text with the PASS line. This one gets no reply here: Attach
            // receives it and answers it itself.
            connector->ReadString(line.ReleaseAndGetAddressOf(), 0, crlf.Get());
            attached = store->Attach(connector.Get(), account, rules, line.Get(), 7);
            // Execute follows only a successful Attach. After a refusal the connector is closed,
            // so the client sees its answer and then the end of the connection.
            if (SUCCEEDED(attached))
                executed = store->Execute();
            connector->Close();
        } catch (const vlm::ComError&) {
            connector->Close();
        }
    }

    int listen_ = -1;
    std::thread thread_;
};

// Runs python3 with the script and arguments (each quoted for the shell); its standard output and error.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
    // The process id keeps test programs that run at the same time from overwriting each other's
    // script. Later calls in one process reuse the file.
    std::string path = ::testing::TempDir() + "connectors_script_" + std::to_string(getpid()) + ".py";
    // The temporary stream is closed at the end of this statement, so the script is fully written
    // before python3 opens it.
    std::ofstream(path) << script;
    std::string command = "python3 " + path;
    // The single quotes keep blanks and shell characters in an argument intact, but an argument
    // must not contain a single quote itself.
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    // Error output goes into the same text, so a Python traceback shows up in the failed
    // comparison.
    command += " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char piece[4096];
        // fread returns 0 at the end of the output, which ends the loop. If popen fails, the
        // result stays empty.
        while (std::size_t got = fread(piece, 1, sizeof piece, pipe))
            output.append(piece, got);
        pclose(pipe);
    }
    return output;
}

// Runs a Python client script with the port as its argument.
inline std::string RunPython(const std::string& script, int port) {
    return RunPython(script, std::vector<std::string>{std::to_string(port)});
}

// The components and MIME libraries registered in a temporary home for each suite, and the system and
// components registrators chained for each test; the module registrator is the derived fixture's.
class RegisteredLibrariesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The temporary home has to exist before the libraries register, so that their entries
        // land there.
        home = new vlm::testing::TempHome;
        // Loads both libraries up front, with RTLD_NOW so that an unresolved function symbol fails
        // here with dlerror's text rather than in the middle of a test.
        for (const char* path : {VORTANE_LIBRARY_PATH, COMPONENTS_LIBRARY_PATH})
            ASSERT_TRUE(dlopen(path, RTLD_NOW | RTLD_LOCAL)) << dlerror();
        ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    }
    static void TearDownTestSuite() {
        delete home;
        // The pointer is one static shared by the suites derived from this class; each suite
        // deletes its own home and leaves null for the next.
        home = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_KVBSystemRegistrator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(system.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_KVBComponentsRegistrator, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(components.ReleaseAndGetAddressOf())),
                  S_OK);
        IKVBRegistrator* local = nullptr;
        // The pointer that the components registrator hands out is passed on to the system
        // registrator, so the two calls must keep this order. The reference held here is given up
        // afterwards.
        ASSERT_EQ(components->Initialize(system.Get(), &local), S_OK);
        ASSERT_EQ(system->Initialize(nullptr, &local), S_OK);
        local->Release();
    }
    void TearDown() override {
        KVBReleaseModuleRegistrator();
        // TearDown runs even when SetUp stopped at a failed check, so the system registrator may
        // not exist yet.
        if (system)
            system->Initialize(nullptr, nullptr);
    }

    static inline vlm::testing::TempHome* home = nullptr;
    ComPtr<IKVBRegistrator> system;
    ComPtr<IKVBRegistrator> components;
};

// The registered libraries, the host objects and a fresh store for each test.
class BrokerTest : public RegisteredLibrariesTest {
protected:
    void SetUp() override {
        // A failed ASSERT in the base SetUp only returns from that function. This check makes the
        // derived SetUp stop as well, instead of going on without registrators.
        ASSERT_NO_FATAL_FAILURE(RegisteredLibrariesTest::SetUp());
        vlm::CreateObject(logger);
        vlm::CreateObject(hostSystem);
        vlm::CreateObject(registrator);
        // The host objects are put in before the registrator is made known to the module, so a
        // lookup of the logger or system object cannot find it half set up.
        registrator->logger = logger.Get();
        registrator->system = hostSystem.Get();
        KVBSetModuleRegistrator(registrator.Get());
        vlm::CreateObject(account);
        ASSERT_EQ(vlm::CreateObject(store), S_OK);
    }
    void TearDown() override {
        // The store goes first, while the registrators are still in place, since its release may
        // still unlock the maildrop.
        store.Reset();
        RegisteredLibrariesTest::TearDown();
    }

    // A rule set with one rule per flag word.
    static ComPtr<IKVBRuleArray> Rules(std::initializer_list<LONG> flags) {
        // An empty list gives a rule set without rules, which is not the same as passing a null
        // rule set to the session. Rules({1, 4}) gives two rules, with the flags 1 and 4.
        ComPtr<IKVBRuleArray> rules;
        EXPECT_EQ(CoCreateInstance(CLSID_KVBRuleArray, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(rules.ReleaseAndGetAddressOf())),
                  S_OK);
        for (LONG f : flags) {
            ComPtr<IKVBRule> rule;
            EXPECT_EQ(CoCreateInstance(CLSID_KVBRule, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(rule.ReleaseAndGetAddressOf())),
                      S_OK);
            rule->put_Flags(f);
            LONG index = 0;
            rules->put_Item(rule.Get(), &index);
        }
        return rules;
    }

    ComPtr<TestBrokerSink> AdvisedSink() { return AdvisedSinkOn(store.Get()); }

    // Starts a session and logs a raw client in with the account's password.
    std::unique_ptr<RawClient> LoggedIn(BrokerServer& server, IKVBRuleArray* rules = nullptr,
                                        LONG timeout = 0) {
        // Declare the server before the client in a test: the client then goes first and closes
        // its connection, so the server's destructor can join a session that was still waiting for
        // commands.
        server.Start(store.Get(), account.Get(), rules, timeout);
        auto client = std::make_unique<RawClient>(server.port);
        client->Line();
        client->Ask("USER mailbox");
        // Uses the account's current password, so a test may change it beforehand. A wrong reply
        // is reported but the client is still returned.
        EXPECT_EQ(client->Ask("PASS " + account->password), "+OK Test Broker locked and ready\r\n");
        return client;
    }

    // Members are destroyed in reverse order, so the registrator goes before the logger and the
    // system object that it points to without a reference.
    ComPtr<TestLogger> logger;
    ComPtr<TestSystemObject> hostSystem;
    ComPtr<TestRegistrator> registrator;
    ComPtr<TestAccount> account;
    ComPtr<CKVBTestBrokerStore> store;
};

} // namespace broker_test
