// `velmora check --loop` publishes the application object while it runs and takes it away when it ends;
// a plain `velmora check` publishes nothing.
#include "host/automation/ApplicationInterface.h"
#include "host/tests/VelmoraRun.h"
#include "platform/com/ClassRegistry.h"
#include "platform/remote/LocalServer.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace check_loop_automation_test {

namespace {

const std::string kRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

bool SocketExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

TEST(CheckLoopAutomationTest, TheLoopPublishesTheRulesUntilItEnds) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::Velmora(home, {"register"}).status, 0);
    const std::string accounts = home.Path() + "/accounts.txt";
    // For the broker only: no check takes it.
    ASSERT_EQ(vlm::testing::Velmora(home, {"accounts", "add", "pop3", "Served", "LimitFlags=4"}).status, 0);
    EXPECT_EQ(vlm::testing::Velmora(home, {"check", "--accounts", accounts, kRules}).status, 1);
    // Hourly, on a server that is not there: the loop has an account to wait for.
    ASSERT_EQ(vlm::testing::Velmora(home, {"accounts", "add", "pop3", "Hourly", "Server=127.0.0.1",
                                           "Port=" + std::to_string(vlm::testing::ClosedPort()), "Flags=0x10",
                                           "ShedTime2=1"})
                  .status,
              0);
    const std::string socket = vlm::remote::LocalServerSocketPath(CLSID_VelmoraApplication);
    EXPECT_FALSE(SocketExists(socket)) << "a single check publishes nothing";

    int out = -1;
    pid_t loop = vlm::testing::SpawnVelmora({"check", "--loop", "--accounts", accounts, kRules},
                                            home.Path() + "/loop-stderr", &out);
    ASSERT_GT(loop, 0);
    for (int i = 0; i < 2000 && !SocketExists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(SocketExists(socket)) << vlm::testing::ReadFile(home.Path() + "/loop-stderr");
    vlm::ResetRegistryCache();
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Velmora.Application", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VelmoraApplication);
    ComPtr<IDispatch> application;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(application.ReleaseAndGetAddressOf())),
              S_OK);
    vlm::testing::DispatchOutcome rules = vlm::testing::DispatchInvoke(application.Get(), 3, DISPATCH_METHOD);
    ASSERT_EQ(rules.hr, S_OK);
    ASSERT_EQ(rules.result.Type(), VT_ARRAY | VT_BSTR);
    BSTR* titles = nullptr;
    SafeArrayAccessData(rules.result->parray, reinterpret_cast<void**>(&titles));
    EXPECT_EQ(std::u16string(titles[0]), u"Mark orders");
    SafeArrayUnaccessData(rules.result->parray);

    // Its output stays open while it runs: it writes its check's line there.
    EXPECT_EQ(vlm::testing::TerminateProcess(&loop), 0);
    close(out);
    EXPECT_EQ(vlm::testing::DispatchInvoke(application.Get(), 3, DISPATCH_METHOD).hr, RPC_E_DISCONNECTED)
        << "the client notices the host has gone";
    EXPECT_FALSE(SocketExists(socket));
}

} // namespace

} // namespace check_loop_automation_test
