/*
 * Publishes one echoing test object through LocalServer and reaches it over Unix sockets, both
 * through CoCreateInstance and through hand-made connections. The fixture gives each test a
 * temporary home and a fresh published object; a test then starts a server on it, connects, and
 * judges the outcome by what an Echo call returns. Connect and Echo work as a pair: the first may
 * leave the root null when the connection ends early, and the second reports that as a
 * disconnection. The tests cover activation, the fate of whatever lies at the socket path, refusal
 * by user, and limits on frame size and client count.
 */
#include "platform/remote/LocalServer.h"
#include "platform/com/ClassRegistry.h"
#include "platform/remote/tests/RemoteTestObjects.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using vlm::Variant;
using vlm::remote::LocalServer;
using namespace vlm::remote::testing;

constexpr CLSID kPublishedClass = MakeGuid("3B8E2C71-5D4A-4E1F-9C2B-7A6D5E4F3021");

// Uses lstat so that a symbolic link is judged itself, not its target. Only the permission bits
// are kept, so a socket with st_mode 0140600 gives 0600; -1 means nothing is at the path, which
// the tests use to check that a socket has gone.
int ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

// A connection of its own to the socket, as another process would make it.
std::shared_ptr<vlm::remote::Channel> Connect(const std::string& path, ComPtr<IDispatch>& root) {
    // Zeroing the address and copying at most one byte less than the field keeps sun_path
    // terminated whatever the length of path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return nullptr;
    }
    vlm::remote::ChannelOptions options;
    // Lets a test end the connection by releasing its last proxy; the client limit test resets a
    // root and then waits for its channel to end.
    options.closeWhenUnused = true;
    auto channel = vlm::remote::Channel::Start(fd, std::move(options));
    // The result is not checked: when the server has already hung up, root may stay null, and Echo
    // answers for that case.
    channel->ProxyFor(vlm::remote::kRootObject, root.ReleaseAndGetAddressOf());
    return channel;
}

// A connection the server refused may have closed before its proxy was made: no root then.
HRESULT Echo(IDispatch* root, Variant value, Variant& result) {
    // The same code as a call on a broken connection gives, so a refusal test need not know
    // whether the server hung up before or after the proxy was made.
    if (!root)
        return RPC_E_DISCONNECTED;
    DISPPARAMS params{value.Get(), nullptr, 1, 0};
    return root->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &params, result.ReleaseAndGetAddressOf(),
                        nullptr, nullptr);
}

// Members are destroyed in reverse order, and servers are locals of the test bodies, so a server
// ends before the object it publishes and the home it publishes under.
class LocalServerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use published without
    // checking it.
    void SetUp() override { ASSERT_EQ(vlm::CreateObject(published), S_OK); }

    vlm::testing::TempHome home;
    ComPtr<Published> published;
};

// Follows the whole way a client takes: registration under a ProgID, a running server, the ProgID
// turned back into the class, then activation. The modes checked on the way let only the owner
// reach the folder and the socket.
TEST_F(LocalServerTest, AClientReachesThePublishedObjectByItsProgID) {
    ASSERT_EQ(
        vlm::remote::RegisterLocalServer(kPublishedClass, "VlmTest.Published", "test object", "publisher"),
        ERROR_SUCCESS);
    LocalServer server(kPublishedClass, published.Get(), {});
    ASSERT_EQ(server.Start(), "");
    EXPECT_EQ(ModeOf(home.Path() + "/automation"), 0700);
    EXPECT_EQ(ModeOf(server.Path()), 0600);

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VlmTest.Published", &clsid), S_OK);
    ComPtr<IDispatch> first, second;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(first.ReleaseAndGetAddressOf())),
              S_OK);
    // CLSCTX_SERVER also allows in-process servers; the class is registered only as a local one,
    // so the request still has to end at the socket. Together with first this makes two
    // activations, which the client count below expects to share one connection.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(second.ReleaseAndGetAddressOf())),
              S_OK);
    Variant result;
    ASSERT_EQ(Echo(first.Get(), Variant(u"across"), result), S_OK);
    EXPECT_EQ(std::u16string(result->bstrVal), u"across");
    EXPECT_EQ(server.ClientCount(), 1u) << "one connection per process and class";
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(second.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG)
        << "a local server is only reached when the caller allows one";
}

// Takes one class through its states in order: not registered, registered with nobody publishing,
// published, and published no longer. The first two must fail with different codes, so a caller
// can tell an unknown class from a publisher that is not running.
TEST_F(LocalServerTest, AClassWithoutARunningPublisherSaysSo) {
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(kPublishedClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(
        vlm::remote::RegisterLocalServer(kPublishedClass, "VlmTest.Published", "test object", "publisher"),
        ERROR_SUCCESS);
    EXPECT_EQ(CoCreateInstance(kPublishedClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
              CO_E_SERVER_EXEC_FAILURE);
    {
        // The inner block ends the server while object still holds its proxy, so the Echo after it
        // tests a proxy that has outlived its publisher.
        LocalServer server(kPublishedClass, published.Get(), {});
        ASSERT_EQ(server.Start(), "");
        ASSERT_EQ(CoCreateInstance(kPublishedClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
                  S_OK);
    }
    Variant result;
    EXPECT_EQ(Echo(object.Get(), Variant(1), result), RPC_E_DISCONNECTED) << "the publisher has ended";
    EXPECT_EQ(ModeOf(vlm::remote::LocalServerSocketPath(kPublishedClass)), -1) << "its socket is gone";
}

// Puts three things at the socket path in turn: a dead socket, which is replaced; a live
// publisher, which is kept; and an ordinary file, which is left untouched. Each stage needs the
// path as the one before it left it.
TEST_F(LocalServerTest, WhatLiesAtTheSocketPathDecidesWhetherItIsReplaced) {
    const std::string path = vlm::remote::LocalServerSocketPath(kPublishedClass);
    mkdir(home.Path().c_str(), 0700);
    // Made wider than the server wants, so that the 0700 expected after Start shows the server
    // tightened a folder it did not create.
    mkdir((home.Path() + "/automation").c_str(), 0755);

    // A socket no process answers on, as a crashed publisher leaves it.
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file and closing the descriptor does not remove it. Without a
        // listen call, nothing can accept on it, as after a crash.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    LocalServer first(kPublishedClass, published.Get(), {});
    ASSERT_EQ(first.Start(), "") << "the stale socket is replaced";
    EXPECT_EQ(ModeOf(home.Path() + "/automation"), 0700) << "an own folder is made private";
    ComPtr<IDispatch> root;
    auto channel = Connect(path, root);
    ASSERT_TRUE(channel);
    Variant result;
    EXPECT_EQ(Echo(root.Get(), Variant(2), result), S_OK);

    LocalServer second(kPublishedClass, published.Get(), {});
    // The refused start must not disturb the first server, so the connection made before it is
    // used again right after.
    EXPECT_NE(second.Start().find("already publishes"), std::string::npos) << "a live publisher is kept";
    EXPECT_EQ(Echo(root.Get(), Variant(3), result), S_OK);
    root.Reset();
    first.Stop();

    // Works only because Stop has removed the socket: a socket file cannot be opened for writing
    // as a stream.
    std::ofstream(path) << "not a socket";
    LocalServer third(kPublishedClass, published.Get(), {});
    EXPECT_NE(third.Start().find("not a socket"), std::string::npos);
    // Reading the text back shows that the refused start neither deleted nor truncated the file.
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not a socket");
}

// The socket's path appears only once the server takes connections, and nothing else is left beside it.
TEST_F(LocalServerTest, AClientThatFindsTheSocketIsNeverRefused) {
    const std::string path = vlm::remote::LocalServerSocketPath(kPublishedClass);
    // The gap between a path appearing and its server accepting would be tiny, so many rounds are
    // needed to hit it. Each server is destroyed at the end of its round and must take its path
    // with it, or the wait in the next round would find the old socket.
    for (int round = 0; round < 1000; ++round) {
        LocalServer server(kPublishedClass, published.Get(), {});
        std::thread starting([&server] { EXPECT_EQ(server.Start(), ""); });
        struct stat info {};
        // Spins without sleeping, so that the connection is tried as soon as possible after the
        // path shows up.
        while (lstat(path.c_str(), &info) != 0) {
        }
        ComPtr<IDispatch> root;
        const bool connected = Connect(path, root) != nullptr;
        // Joined before the assertion, because a fatal failure returns from the test and
        // destroying a joinable thread would terminate the process.
        starting.join();
        ASSERT_TRUE(connected) << "refused in round " << round;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(home.Path() + "/automation"))
            ++entries;
        // The one entry is the socket itself; a leftover temporary name or lock beside it would
        // make this 2.
        EXPECT_EQ(entries, 1u);
    }
}

TEST_F(LocalServerTest, AnotherUsersClientIsRefused) {
    std::vector<std::string> log;
    std::mutex logMutex;
    LocalServer::Options options;
    std::vector<uid_t> asked;
    options.acceptUser = [&](uid_t uid) {
        asked.push_back(uid);
        return false;
    };
    options.log = [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    };
    LocalServer server(kPublishedClass, published.Get(), options);
    ASSERT_EQ(server.Start(), "");
    ComPtr<IDispatch> root;
    auto channel = Connect(server.Path(), root);
    // Connecting still succeeds, since the kernel completes it before the server looks at the
    // peer; the refusal shows only in the call that follows.
    ASSERT_TRUE(channel);
    Variant result;
    EXPECT_EQ(Echo(root.Get(), Variant(1), result), RPC_E_DISCONNECTED);
    server.Stop();
    // Client and server are the same process here, so the uid asked about has to be its own
    // effective one, and asked exactly once for the one connection. Both asked and log are read
    // after Stop.
    ASSERT_EQ(asked, std::vector<uid_t>{geteuid()}) << "the peer's own credentials are checked";
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("refused a client of user " + std::to_string(geteuid())), std::string::npos);
}

TEST_F(LocalServerTest, AClientFrameOverTheClientLimitEndsThatClient) {
    LocalServer server(kPublishedClass, published.Get(), {});
    ASSERT_EQ(server.Start(), "");
    ComPtr<IDispatch> root;
    auto channel = Connect(server.Path(), root);
    ASSERT_TRUE(channel);
    Variant result;
    // A small call first proves that the connection works, so the later disconnection can be put
    // down to the size of the frame.
    ASSERT_EQ(Echo(root.Get(), Variant(u"small"), result), S_OK);
    // Each UTF-16 unit takes two bytes, so the text alone passes the limit: with a limit of 1000
    // it would be 501 units, or 1002 bytes.
    const std::u16string large(vlm::remote::kMaxClientFrameBytes / 2 + 1, u'x');
    EXPECT_EQ(Echo(root.Get(), Variant(large), result), RPC_E_DISCONNECTED);
}

TEST_F(LocalServerTest, TenClientsAreServedAtOnceAndOneBeyondTheLimitIsTurnedAway) {
    // The counter and its mutex are declared before the server, so they outlive it and any
    // callback it makes while it is being destroyed.
    int gone = 0;
    std::mutex goneMutex;
    LocalServer::Options options;
    options.maxClients = 10;
    options.onClientGone = [&] {
        std::lock_guard lock(goneMutex);
        ++gone;
    };
    LocalServer server(kPublishedClass, published.Get(), options);
    ASSERT_EQ(server.Start(), "");
    constexpr int kClients = 10;
    // Sized before the threads start, so each thread writes only its own element and no vector is
    // resized under another; no lock is needed.
    std::vector<ComPtr<IDispatch>> roots(kClients);
    std::vector<std::shared_ptr<vlm::remote::Channel>> channels(kClients);
    std::vector<std::u16string> answers(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            channels[i] = Connect(server.Path(), roots[i]);
            // One character is enough for the number because i stays between 0 and 9: for i = 7
            // the text is "client 7". A distinct text per client shows up an answer delivered to
            // the wrong one.
            const std::u16string text = u"client " + std::u16string(1, static_cast<char16_t>(u'0' + i));
            for (int call = 0; call < 20 && channels[i]; ++call) {
                Variant result;
                if (Echo(roots[i].Get(), Variant(text), result) != S_OK || result.Type() != VT_BSTR)
                    return;
                answers[i] = result->bstrVal;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(answers[i], u"client " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    // The roots and channels are still held after the threads have ended, so all ten connections
    // count.
    EXPECT_EQ(server.ClientCount(), 10u);

    ComPtr<IDispatch> eleventh;
    auto extra = Connect(server.Path(), eleventh);
    Variant result;
    EXPECT_EQ(Echo(eleventh.Get(), Variant(1), result), RPC_E_DISCONNECTED);

    // Releasing the only proxy closes the connection, because Connect asked for closeWhenUnused;
    // without that the wait below would not end.
    roots[0].Reset();
    channels[0]->WaitEnded();
    auto goneCount = [&] {
        std::lock_guard lock(goneMutex);
        return gone;
    };
    // The server notices the departure on its own time, after the client's side has ended, so both
    // values are polled, for 4000 sleeps of 5 ms or about 20 seconds at most.
    for (int i = 0; i < 4000 && (server.ClientCount() != 9 || goneCount() != 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server.ClientCount(), 9u) << "a client that left is let go";
    EXPECT_EQ(goneCount(), 1);
}

} // namespace
