// The broker's listening side in-process over a temporary home with the libraries registered and a few
// accounts: the dialogue before login, which account USER picks and whether it is served, bad clients,
// the log, and Stop ending sessions that are still running.
#include "host/broker/BrokerServer.h"
#include "host/broker/BrokerHandOver.h"
#include "host/script/HostRuntime.h"
#include "host/tests/BrokerClient.h"
#include "host/tests/VelmoraRun.h"
#include "host/tests/broker/ConnectionFlood.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vlm::Bstr;
using vlm::WideToAnsi;
using vlm::host::BrokerClient;
using vlm::host::BrokerServer;
using vlm::testing::BrokerTestClient;
using vlm::testing::Velmora;

const std::string kGreeting = "+OK Velmora broker ready\r\n";

std::string NameOf(IKVBUser* account) {
    Bstr name;
    account->get_Name(name.ReleaseAndGetAddressOf());
    return WideToAnsi(name.View());
}

class BrokerServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new vlm::testing::TempHome;
        ASSERT_EQ(Velmora(*home_, {"register"}).status, 0);
        const std::string password = "horse\n";
        // name, kind and settings of each account
        const std::vector<std::vector<std::string>> accounts = {
            {"Local", "unix", "Account=joe", "File=/tmp/none", "LimitFlags=4", "Flags=0x20000"},
            {"NoLogin", "unix", "Account=ann", "File=/tmp/none", "LimitFlags=4", "Flags=0x10000"},
            {"NotBroker", "rfc822", "Account=bob", "Directory=/tmp", "LimitFlags=3", "Flags=0x40000"},
            {"Remote", "pop3", "Account=sue", "Server=mail.example.org", "LimitFlags=4"},
            {"Twin1", "pop3", "Account=twin", "Server=a.example.org", "LimitFlags=4"},
            {"Twin2", "pop3", "Account=twin", "Server=b.example.org", "LimitFlags=4"},
            {"joe", "eudora", "Account=other", "MailboxFile=/tmp/none", "LimitFlags=4", "Flags=0x10000"},
        };
        for (std::vector<std::string> args : accounts) {
            args.insert(args.begin(), {"accounts", "add", args[1], args[0]});
            args.erase(args.begin() + 4, args.begin() + 6);
            args.push_back("--password-stdin");
            const vlm::testing::Outcome run = Velmora(*home_, args, nullptr, &password);
            ASSERT_EQ(run.status, 0) << run.err;
        }
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(SUCCEEDED(runtime_.Start())); }

    // A server whose hand-over answers "+OK ACCOUNT" and keeps what it was given; a hand-over given
    // here logs the client in. The waits after failed logins are only noted.
    // judges: the hand-over tells loginAnswered itself.
    std::unique_ptr<BrokerServer> StartServer(BrokerServer::HandOver handOver = {},
                                              std::function<void(BrokerServer::Options&)> adjust = {},
                                              bool judges = false) {
        if (!handOver)
            handOver = [this](const BrokerClient& client) {
                {
                    std::lock_guard lock(mutex_);
                    handed_.push_back(NameOf(client.account.Get()) + "|" + client.kind->name + "|" +
                                      client.passLine);
                }
                vlm::host::SendToClient(client.fd, "+OK " + NameOf(client.account.Get()) + "\r\n");
            };
        if (!judges)
            handOver = [handOver](const BrokerClient& client) {
                client.loginAnswered(true);
                handOver(client);
            };
        BrokerServer::Options options;
        options.accountsPath = home_->Path() + "/accounts.txt";
        options.pause = [this](std::chrono::milliseconds delay) {
            std::lock_guard lock(mutex_);
            pauses_.push_back(delay.count());
        };
        if (adjust)
            adjust(options);
        auto server =
            std::make_unique<BrokerServer>(options, handOver, [this](LONG type, const std::string& line) {
                std::lock_guard lock(mutex_);
                log_.push_back(std::to_string(type) + " " + line);
            });
        EXPECT_EQ(server->Start(), "");
        return server;
    }

    // Logs in with USER user and PASS secret; the answer to PASS.
    static std::string Login(BrokerTestClient& client, const std::string& user) {
        EXPECT_EQ(client.Line(), kGreeting);
        client.Send("USER " + user + "\r\n");
        EXPECT_EQ(client.Line(), "+OK\r\n");
        client.Send("PASS  secret \r\n");
        return client.Line();
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    // A clock for the server that stands still until the test moves it on, so that sessions wait
    // kBrokerDropAfter in no time and never by chance.
    BrokerServer::Clock TestClock() {
        return [this] {
            return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(clock_.load());
        };
    }
    void AdvanceClock(std::chrono::milliseconds by) { clock_ += by.count(); }

    bool Logged(const std::string& text) {
        for (const std::string& line : Log())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // A session's line is logged once its client was answered, so a running server's may come a little later.
    bool LoggedSoon(const std::string& text) {
        for (int wait = 0; wait < 500; ++wait) {
            if (Logged(text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static vlm::testing::TempHome* home_;
    vlm::HostRuntime runtime_;
    std::mutex mutex_;
    std::vector<std::string> handed_;
    std::vector<std::string> log_;
    std::vector<long> pauses_;
    std::atomic<long long> clock_{0}; // milliseconds, TestClock's
};

vlm::testing::TempHome* BrokerServerTest::home_ = nullptr;

TEST_F(BrokerServerTest, AnswersEveryCommandButUserPassAndQuitWithAnErrorBeforeLogin) {
    auto server = StartServer();
    BrokerTestClient client(server->Address());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.Line(), kGreeting);
    const struct {
        const char* sent;
        const char* answer;
    } kCases[] = {
        {"CAPA\r\n", "-ERR\r\n"},       {"STAT\r\n", "-ERR\r\n"},    {"PASS secret\r\n", "-ERR\r\n"},
        {"USER\r\n", "-ERR\r\n"},       {"USER   \r\n", "-ERR\r\n"}, {"USERjoe\r\n", "-ERR\r\n"},
        {"APOP joe x\r\n", "-ERR\r\n"}, {"user Local\n", "+OK\r\n"}, {"\r\n", "-ERR\r\n"},
    };
    for (const auto& step : kCases) {
        client.Send(step.sent);
        EXPECT_EQ(client.Line(), step.answer) << step.sent;
    }
    client.Send("quit\r\n");
    EXPECT_EQ(client.Line(), "+OK\r\n");
    EXPECT_TRUE(client.Ended());
    EXPECT_TRUE(handed_.empty());
}

TEST_F(BrokerServerTest, PicksTheAccountByNameElseByAccountAndServesOnlyBrokerAccounts) {
    auto server = StartServer();
    const struct {
        const char* user;
        const char* answer; // to PASS
    } kCases[] = {
        {"Local", "+OK Local\r\n"}, // by Name
        {"sue", "+OK Remote\r\n"},  // by Account; POP3 has no Broker page, so no login bit is needed
        {"joe", "+OK joe\r\n"},     // a Name wins over another account's Account
        {"local", "-ERR invalid password\r\n"},     // names are compared exactly
        {"nobody", "-ERR invalid password\r\n"},    // unknown, refused as a wrong password is
        {"twin", "-ERR invalid password\r\n"},      // two accounts share the Account
        {"NoLogin", "-ERR invalid password\r\n"},   // login from mail clients not enabled
        {"NotBroker", "-ERR invalid password\r\n"}, // not for use in broker mode
    };
    for (const auto& step : kCases) {
        BrokerTestClient client(server->Address());
        EXPECT_EQ(Login(client, step.user), step.answer) << step.user;
        EXPECT_TRUE(client.Ended()) << step.user;
    }
    server->Stop();
    EXPECT_EQ(handed_, (std::vector<std::string>{"Local|unix|PASS  secret ", "Remote|pop3|PASS  secret ",
                                                 "joe|eudora|PASS  secret "}));
    const std::vector<std::string> log = Log();
    auto logged = [&](const std::string& text) {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("2 the account NoLogin is not served: it does not let mail clients log in"));
    EXPECT_TRUE(logged("2 the account NotBroker is not served: it is not for use in broker mode"));
    EXPECT_TRUE(logged("2 no one account is named twin"));
    EXPECT_TRUE(logged("0 dialogue of client 127.0.0.1: USER Local, PASS *****; logged in"));
    EXPECT_FALSE(logged("secret"));
}

TEST_F(BrokerServerTest, LeavesWhatFollowsThePassLineToTheFilter) {
    auto server = StartServer([](const BrokerClient& client) {
        char buffer[64] = {};
        const ssize_t got = recv(client.fd, buffer, sizeof buffer - 1, 0);
        vlm::host::SendToClient(client.fd, "+OK got " + std::string(buffer, got > 0 ? got : 0));
    });
    BrokerTestClient client(server->Address());
    EXPECT_EQ(client.Line(), kGreeting);
    client.Send("USER Local\r\nPASS x\r\nSTAT\r\n");
    EXPECT_EQ(client.Line(), "+OK\r\n");
    EXPECT_EQ(client.Line(), "+OK got STAT\r\n");
}

TEST_F(BrokerServerTest, EndsTheDialogueOfABadClientAndServesTheOthers) {
    auto server = StartServer();
    BrokerTestClient silent(server->Address());
    BrokerTestClient vanishing(server->Address());
    vanishing.Send("USER Lo");
    vanishing.Close();

    BrokerTestClient longLine(server->Address());
    EXPECT_EQ(longLine.Line(), kGreeting);
    longLine.Send("USER " + std::string(8 * 1024, 'x') + "\r\n");
    EXPECT_EQ(longLine.Line(), "-ERR line too long\r\n");
    EXPECT_TRUE(longLine.Ended());

    BrokerTestClient chatty(server->Address());
    EXPECT_EQ(chatty.Line(), kGreeting);
    for (int i = 0; i < vlm::host::kBrokerMaxLoginCommands; ++i)
        chatty.Send("NOOP\r\n");
    for (int i = 0; i < vlm::host::kBrokerMaxLoginCommands; ++i)
        EXPECT_EQ(chatty.Line(), "-ERR\r\n");
    EXPECT_EQ(chatty.Line(), "-ERR too many commands before login\r\n");
    EXPECT_TRUE(chatty.Ended());

    BrokerTestClient good(server->Address());
    EXPECT_EQ(Login(good, "Local"), "+OK Local\r\n");
    EXPECT_EQ(silent.Line(), kGreeting);
}

// A hand-over that holds its session until the client goes (or Stop ends it).
void HoldUntilTheClientGoes(const BrokerClient& client) {
    vlm::host::SendToClient(client.fd, "+OK held\r\n");
    char byte = 0;
    while (recv(client.fd, &byte, 1, 0) > 0) {
    }
}

// Every place taken by clients that have not logged in: a newcomer takes the place of the oldest client of
// the network holding the most places, whether it named its account or not, unless that network holds no
// more than one place more than the newcomer's. A client that sent its PASS line keeps its place, and
// with every place taken by such clients the newcomer is turned away.
TEST_F(BrokerServerTest, AFullServerDropsTheOldestWaitingClientOfTheNetworkHoldingTheMostPlaces) {
    auto server = StartServer(HoldUntilTheClientGoes, [](BrokerServer::Options& options) {
        options.dropAfter = std::chrono::milliseconds(0);
    });
    // 16 clients of 127.0.10.0/24, 16 of 127.0.11.0/24, then 4 of each of eight more networks.
    const auto from = [](std::size_t i) {
        if (i < 32)
            return "127.0." + std::to_string(10 + i / 16) + "." + std::to_string(1 + i % 16);
        return "127.0." + std::to_string(12 + (i - 32) / 4) + ".1";
    };
    std::vector<std::unique_ptr<BrokerTestClient>> waiting;
    for (std::size_t i = 0; i < vlm::host::kBrokerMaxSessions; ++i) {
        waiting.push_back(std::make_unique<BrokerTestClient>(server->Address(), from(i)));
        ASSERT_EQ(waiting.back()->Line(), kGreeting) << i;
    }
    waiting[0]->Send("USER Local\r\nPASS x\r\n");
    ASSERT_EQ(waiting[0]->Line(), "+OK\r\n");
    ASSERT_EQ(waiting[0]->Line(), "+OK held\r\n");
    waiting[1]->Send("USER Local\r\n");
    ASSERT_EQ(waiting[1]->Line(), "+OK\r\n");

    // The first of 127.0.10.0/24 logged in, the second named its account and gives way; then the two
    // networks of 16 give way in turn.
    const std::size_t kDropped[] = {1, 16, 2};
    std::vector<std::unique_ptr<BrokerTestClient>> newcomers;
    for (std::size_t dropped : kDropped) {
        newcomers.push_back(std::make_unique<BrokerTestClient>(server->Address(), "127.0.99.1"));
        EXPECT_EQ(Login(*newcomers.back(), "Local"), "+OK held\r\n") << dropped;
        EXPECT_TRUE(waiting[dropped]->Ended()) << dropped;
    }
    EXPECT_FALSE(waiting[0]->Waiting());
    // 127.0.10.0/24 holds 14 places, 127.0.11.0/24 15: neither gives way to the other.
    BrokerTestClient fromTheSmaller(server->Address(), "127.0.10.77");
    EXPECT_EQ(fromTheSmaller.Line(), "-ERR too many sessions\r\n");
    EXPECT_TRUE(Logged("2 a client from 127.0.10.0/24 that had not logged in was dropped for a new one from "
                       "127.0.99.0/24: every session is taken"));

    // The waiting clients log in, and the places are all taken by logged-in sessions.
    for (std::size_t i = 3; i < vlm::host::kBrokerMaxSessions; ++i) {
        if (i == 16)
            continue;
        waiting[i]->Send("USER Local\r\nPASS x\r\n");
        EXPECT_EQ(waiting[i]->Line(), "+OK\r\n") << i;
        EXPECT_EQ(waiting[i]->Line(), "+OK held\r\n") << i;
    }
    BrokerTestClient turnedAway(server->Address(), "127.0.97.1");
    EXPECT_EQ(turnedAway.Line(), "-ERR too many sessions\r\n");
    EXPECT_TRUE(turnedAway.Ended());
    EXPECT_TRUE(LoggedSoon(
        "2 a client at 127.0.97.1 was turned away: 64 sessions are served, none of which may give way"));

    // A place that frees up is taken again.
    waiting[3]->Close();
    std::unique_ptr<BrokerTestClient> next;
    std::string greeting;
    for (int attempt = 0; attempt < 2000 && greeting != kGreeting; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        next = std::make_unique<BrokerTestClient>(server->Address(), "127.0.97.1");
        greeting = next->Line();
    }
    EXPECT_EQ(greeting, kGreeting);
}

// Every place taken by one client each of 64 networks, so that none holds two more than a newcomer's: a
// newcomer whose network holds no place takes that of the oldest client of any network that has not sent
// its PASS line, once it waited kBrokerDropAfter. Until kBrokerDropAfter passed again, the network that gave
// way takes no place back, which would drop the flood's clients one after the other whenever a newcomer
// came; nor does a network that holds a place.
TEST_F(BrokerServerTest, WhenNoNetworkHoldsTwoMoreTheOldestWaitingClientOfAnyNetworkGivesWay) {
    auto server = StartServer(HoldUntilTheClientGoes,
                              [this](BrokerServer::Options& options) { options.clock = TestClock(); });
    std::vector<std::unique_ptr<BrokerTestClient>> waiting;
    for (std::size_t i = 0; i < vlm::host::kBrokerMaxSessions; ++i) {
        waiting.push_back(
            std::make_unique<BrokerTestClient>(server->Address(), "127.0." + std::to_string(30 + i) + ".1"));
        ASSERT_EQ(waiting.back()->Line(), kGreeting) << i;
    }
    waiting[0]->Send("USER Local\r\n");
    ASSERT_EQ(waiting[0]->Line(), "+OK\r\n");
    waiting[1]->Send("USER Local\r\nPASS x\r\n");
    ASSERT_EQ(waiting[1]->Line(), "+OK\r\n");
    ASSERT_EQ(waiting[1]->Line(), "+OK held\r\n");

    const struct {
        long long advance; // milliseconds the clock moves on first
        const char* from;
        int dropped; // the waiting client that gives way; -1: the newcomer is turned away
    } kSteps[] = {
        {0, "127.0.99.1", -1}, // every client has just connected
        {vlm::host::kBrokerDropAfter.count(), "127.0.99.1", 0},
        {0, "127.0.30.2", -1}, // its network gave way just now
        {0, "127.0.32.2", -1}, // its network holds a place
        {0, "127.0.98.1", 2},  // the client before has logged in
        {vlm::host::kBrokerDropAfter.count() - 1, "127.0.30.2", -1},
        {1, "127.0.30.2", 3},
    };
    // The newcomers log in and keep their places.
    std::vector<std::unique_ptr<BrokerTestClient>> newcomers;
    for (const auto& step : kSteps) {
        AdvanceClock(std::chrono::milliseconds(step.advance));
        newcomers.push_back(std::make_unique<BrokerTestClient>(server->Address(), step.from));
        BrokerTestClient& newcomer = *newcomers.back();
        if (step.dropped < 0) {
            EXPECT_EQ(newcomer.Line(), "-ERR too many sessions\r\n") << step.from;
            continue;
        }
        newcomer.Send("USER Local\r\nPASS x\r\n");
        EXPECT_EQ(newcomer.Line(), kGreeting) << step.from;
        EXPECT_EQ(newcomer.Line(), "+OK\r\n") << step.from;
        EXPECT_EQ(newcomer.Line(), "+OK held\r\n") << step.from;
        EXPECT_TRUE(waiting[step.dropped]->Ended()) << step.from;
    }
    EXPECT_FALSE(waiting[1]->Waiting());
    EXPECT_TRUE(Logged("2 a client from 127.0.30.0/24 that had not logged in was dropped for a new one from "
                       "127.0.99.0/24: every session is taken"));
}

// A client that has just connected keeps its place however full the server is: it has had no time to
// name its account.
TEST_F(BrokerServerTest, AFullServerKeepsClientsThatHaveJustConnected) {
    auto server =
        StartServer({}, [](BrokerServer::Options& options) { options.dropAfter = std::chrono::hours(1); });
    std::vector<std::unique_ptr<BrokerTestClient>> waiting;
    for (std::size_t i = 0; i < vlm::host::kBrokerMaxSessions; ++i) {
        waiting.push_back(std::make_unique<BrokerTestClient>(
            server->Address(), "127.0." + std::to_string(20 + i / 16) + "." + std::to_string(1 + i % 16)));
        ASSERT_EQ(waiting.back()->Line(), kGreeting) << i;
    }
    BrokerTestClient newcomer(server->Address(), "127.0.99.1");
    EXPECT_EQ(newcomer.Line(), "-ERR too many sessions\r\n");
    for (const auto& client : waiting)
        EXPECT_FALSE(client->Waiting());
}

// Floods of clients that send USER at once and idle, opening again each connection the server ends: four
// networks of sixteen, and sixty-four networks of one, either way holding every place. Once their
// sessions waited kBrokerDropAfter, each client from elsewhere logs in.
TEST_F(BrokerServerTest, ClientsLogInThroughFloodsThatNameTheirAccountAndIdle) {
    const struct {
        int networks;
        int perNetwork;
    } kFloods[] = {{4, 16}, {64, 1}};
    for (const auto& shape : kFloods) {
        auto server = StartServer(HoldUntilTheClientGoes,
                                  [this](BrokerServer::Options& options) { options.clock = TestClock(); });
        vlm::testing::ConnectionFlood flood(server->Address(), shape.networks, shape.perNetwork, 30,
                                            "USER Local\r\n");
        for (int wait = 0; wait < 2000 && flood.Greeted() < vlm::host::kBrokerMaxSessions; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(flood.Greeted(), vlm::host::kBrokerMaxSessions) << shape.networks;
        AdvanceClock(vlm::host::kBrokerDropAfter);
        // Each logs in and keeps its place. The flood opens again the connection it took and is turned
        // away: it takes no place back, which would drop the others' sessions one after the other.
        std::vector<std::unique_ptr<BrokerTestClient>> clients;
        for (int login = 0; login < 8; ++login) {
            const std::size_t turnedAway = flood.TurnedAway();
            clients.push_back(std::make_unique<BrokerTestClient>(
                server->Address(), "127.0." + std::to_string(200 + login) + ".1"));
            BrokerTestClient& client = *clients.back();
            client.Send("USER Local\r\nPASS x\r\n");
            EXPECT_EQ(client.Line(), kGreeting) << shape.networks << " " << login;
            EXPECT_EQ(client.Line(), "+OK\r\n") << shape.networks << " " << login;
            EXPECT_EQ(client.Line(), "+OK held\r\n") << shape.networks << " " << login;
            for (int wait = 0; wait < 2000 && flood.TurnedAway() == turnedAway; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        flood.Stop();
    }
}

// Sixteen networks hold sixteen connections each and open again each one the server ends; a client that
// takes half a second to send USER after the greeting, as a distant one does, still logs in every time.
TEST_F(BrokerServerTest, ASlowClientLogsInThroughAFloodFromSixteenNetworks) {
    const auto dropAfter = std::chrono::milliseconds(1000);
    auto server = StartServer(HoldUntilTheClientGoes,
                              [&](BrokerServer::Options& options) { options.dropAfter = dropAfter; });
    vlm::testing::ConnectionFlood flood(server->Address(), 16, 16, 30);
    for (int wait = 0; wait < 2000 && flood.Greeted() < vlm::host::kBrokerMaxSessions; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(flood.Greeted(), vlm::host::kBrokerMaxSessions);
    // Every place is taken. Once the flood's first sessions may be dropped its networks take places from
    // each other, each new session safe for dropAfter, until they hold about as many each.
    std::this_thread::sleep_for(4 * dropAfter);
    constexpr int kLogins = 3;
    for (int login = 0; login < kLogins; ++login) {
        BrokerTestClient slow(server->Address(), "127.0.99.1");
        ASSERT_EQ(slow.Line(), kGreeting) << login;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        slow.Send("USER Local\r\n");
        ASSERT_EQ(slow.Line(), "+OK\r\n") << login;
        slow.Send("PASS horse\r\n");
        EXPECT_EQ(slow.Line(), "+OK held\r\n") << login;
    }
    flood.Stop();
    RecordProperty("flood_connections", std::to_string(flood.Opened()));
    RecordProperty("flood_sessions", std::to_string(flood.Greeted()));
}

// A hand-over that judges the password as a local store's filter does.
void AnswerAsALocalStore(const BrokerClient& client) {
    const bool matches = vlm::host::BrokerPasswordMatches(client.account.Get(), client.passLine);
    vlm::host::SendToClient(client.fd, matches ? "+OK held\r\n" : "-ERR invalid password\r\n");
    client.loginAnswered(matches);
}

// Each refused login says why in its dialogue's line and makes the network's next logins wait longer,
// up to a limit; past its allowance of failures a network is refused unheard, while others are served.
TEST_F(BrokerServerTest, FailedLoginsSayWhyAndSlowTheirNetworkDown) {
    auto server = StartServer(AnswerAsALocalStore, nullptr, true);
    const struct {
        const char* user;
        const char* pass;
        const char* answer;
        const char* outcome;
    } kCases[] = {
        {"Local", "small", "-ERR invalid password\r\n",
         "USER Local, PASS *****; login refused: wrong password"},
        {"nobody", "horse", "-ERR invalid password\r\n",
         "USER nobody, PASS *****; login refused: no such account"},
        {"NotBroker", "horse", "-ERR invalid password\r\n",
         "USER NotBroker, PASS *****; login refused: not for broker use"},
        {"Remote", "small", "-ERR invalid password\r\n",
         "USER Remote, PASS *****; login refused: the account's server refused it or cannot be reached"},
        {"Local", "horse", "+OK held\r\n", "USER Local, PASS *****; logged in"},
    };
    for (const auto& step : kCases) {
        BrokerTestClient client(server->Address(), "127.0.40.1");
        EXPECT_EQ(client.Line(), kGreeting);
        client.Send(std::string("USER ") + step.user + "\r\nPASS " + step.pass + "\r\n");
        EXPECT_EQ(client.Line(), "+OK\r\n");
        EXPECT_EQ(client.Line(), step.answer) << step.user;
        EXPECT_TRUE(LoggedSoon(std::string("0 dialogue of client 127.0.40.1: ") + step.outcome))
            << step.outcome;
    }
    // The first login was judged at once, each after it waited twice as long as the one before.
    EXPECT_EQ(pauses_, (std::vector<long>{250, 500, 1000, 2000}));

    for (std::size_t failures = 4; failures < vlm::host::kBrokerFailedLoginsPerNetwork; ++failures) {
        BrokerTestClient guess(server->Address(), "127.0.40.2");
        guess.Send("USER Local\r\nPASS guess\r\n");
        EXPECT_EQ(guess.Line(), kGreeting);
        EXPECT_EQ(guess.Line(), "+OK\r\n");
        EXPECT_EQ(guess.Line(), "-ERR invalid password\r\n");
    }
    EXPECT_EQ(pauses_.back(), vlm::host::kBrokerMaxFailedLoginDelay.count());
    const std::size_t pausesBefore = pauses_.size();
    // The right password too is refused, as a passing failure: the client must not ask for another.
    BrokerTestClient barred(server->Address(), "127.0.40.3");
    barred.Send("USER Local\r\nPASS horse\r\n");
    EXPECT_EQ(barred.Line(), kGreeting);
    EXPECT_EQ(barred.Line(), "+OK\r\n");
    EXPECT_EQ(barred.Line(), "-ERR [SYS/TEMP] too many failed logins from your network, try later\r\n");
    EXPECT_TRUE(
        LoggedSoon("0 dialogue of client 127.0.40.3: USER Local, PASS *****; login refused: too many failed "
                   "logins from 127.0.40.0/24"));

    BrokerTestClient other(server->Address(), "127.0.41.1");
    other.Send("USER Local\r\nPASS horse\r\n");
    EXPECT_EQ(other.Line(), kGreeting);
    EXPECT_EQ(other.Line(), "+OK\r\n");
    EXPECT_EQ(other.Line(), "+OK held\r\n");
    // Neither the barred network nor the other waited.
    EXPECT_EQ(pauses_.size(), pausesBefore);
}

// Networks failing a login each, more than the record keeps, leave the right password of a new network
// served: no network is refused for others' failures.
TEST_F(BrokerServerTest, NetworksFailingOnceEachLockNoOtherOut) {
    auto server = StartServer(
        AnswerAsALocalStore,
        [](BrokerServer::Options& options) {
            options.failedLogins.networks = 4;
            options.failedLogins.perNetwork = 3;
        },
        true);
    for (int network = 0; network < 12; ++network) {
        BrokerTestClient guess(server->Address(), "127.0." + std::to_string(50 + network) + ".1");
        guess.Send("USER Local\r\nPASS guess\r\n");
        EXPECT_EQ(guess.Line(), kGreeting);
        EXPECT_EQ(guess.Line(), "+OK\r\n");
        EXPECT_EQ(guess.Line(), "-ERR invalid password\r\n") << network;
    }
    BrokerTestClient user(server->Address(), "127.0.70.1");
    user.Send("USER Local\r\nPASS horse\r\n");
    EXPECT_EQ(user.Line(), kGreeting);
    EXPECT_EQ(user.Line(), "+OK\r\n");
    EXPECT_EQ(user.Line(), "+OK held\r\n");
    EXPECT_TRUE(pauses_.empty());
}

// The addresses of one /24 count together, whether one host or its neighbours hold them.
TEST_F(BrokerServerTest, OneNetworkCannotTakeEverySession) {
    auto server = StartServer();
    std::vector<std::unique_ptr<BrokerTestClient>> crowd;
    for (std::size_t i = 0; i < vlm::host::kBrokerMaxSessionsPerAddress; ++i) {
        crowd.push_back(
            std::make_unique<BrokerTestClient>(server->Address(), "127.0.2." + std::to_string(1 + i % 3)));
        ASSERT_EQ(crowd.back()->Line(), kGreeting) << i;
    }
    BrokerTestClient oneMore(server->Address(), "127.0.2.200");
    EXPECT_EQ(oneMore.Line(), "-ERR too many sessions\r\n");
    EXPECT_TRUE(oneMore.Ended());
    BrokerTestClient other(server->Address(), "127.0.3.2");
    EXPECT_EQ(Login(other, "Local"), "+OK Local\r\n");
    // Logged once the client was told; the later login shows it is.
    EXPECT_TRUE(Logged("2 a client at 127.0.2.200 was turned away: 16 sessions are served for its network "
                       "127.0.2.0/24"));
}

TEST(BrokerClientNetworkTest, CountsIPv4By24AndIPv6By64) {
    const struct {
        int family;
        const char* address;
        const char* network;
    } kCases[] = {
        {AF_INET, "192.0.2.77", "192.0.2.0/24"},
        {AF_INET, "10.1.2.255", "10.1.2.0/24"},
        {AF_INET6, "::ffff:192.0.2.77", "192.0.2.0/24"},
        {AF_INET6, "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {AF_INET6, "2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {AF_INET6, "::1", "::/64"},
    };
    for (const auto& c : kCases) {
        sockaddr_storage address{};
        address.ss_family = static_cast<sa_family_t>(c.family);
        void* bytes = c.family == AF_INET
                          ? static_cast<void*>(&reinterpret_cast<sockaddr_in&>(address).sin_addr)
                          : static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(address).sin6_addr);
        ASSERT_EQ(inet_pton(c.family, c.address, bytes), 1) << c.address;
        EXPECT_EQ(vlm::host::BrokerClientNetwork(address), c.network) << c.address;
    }
}

// The broker listens on an IPv6 address too.
TEST_F(BrokerServerTest, ListensOnIPv6) {
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0)
        GTEST_SKIP() << "no IPv6";
    close(probe);
    auto server = StartServer({}, [](BrokerServer::Options& options) { options.host = "::1"; });
    const std::string address = server->Address();
    ASSERT_EQ(address.rfind("[::1]:", 0), 0u) << address;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(6))));
    to.sin6_addr = in6addr_loopback;
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    char greeting[64] = {};
    EXPECT_GT(recv(fd, greeting, sizeof greeting - 1, 0), 0);
    EXPECT_EQ(greeting, kGreeting);
    close(fd);
}

// Each descriptor the process holds.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(BrokerServerTest, AnEndedSessionLetsGoOfItsSocketAtOnce) {
    auto server = StartServer();
    {
        BrokerTestClient warmUp(server->Address());
        EXPECT_EQ(Login(warmUp, "Local"), "+OK Local\r\n");
        EXPECT_TRUE(warmUp.Ended());
    }
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 10; ++i) {
        BrokerTestClient client(server->Address());
        EXPECT_EQ(client.Line(), kGreeting);
        client.Send("QUIT\r\n");
        EXPECT_EQ(client.Line(), "+OK\r\n");
        EXPECT_TRUE(client.Ended());
    }
    // The sockets go as their sessions end, with no new client to come. The warm-up session's own
    // descriptors may still have been closing when the count was taken, so fewer is no leak.
    for (int wait = 0; wait < 2000 && OpenDescriptors() > before; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(OpenDescriptors(), before);
}

TEST_F(BrokerServerTest, TheLoginHasATimeLimitThatBytesDoNotRestart) {
    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // Each limit is tested where the other is far off, so no delay of a loaded machine lets one pass for
    // the other. Bytes of a line that has not ended do not give it more time.
    {
        auto server = StartServer({}, [](BrokerServer::Options& options) {
            options.loginMilliseconds = 20000;
            options.lineMilliseconds = 500;
        });
        BrokerTestClient trickling(server->Address());
        EXPECT_EQ(trickling.Line(), kGreeting);
        const Clock::time_point start = Clock::now();
        for (char c : std::string("USER")) {
            trickling.Send(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(trickling.Line(), "-ERR too slow\r\n");
        EXPECT_TRUE(trickling.Ended());
        EXPECT_LT(secondsSince(start), 10.0);
    }
    // Whole lines, each in time, still end with the whole dialogue's limit.
    auto server = StartServer({}, [](BrokerServer::Options& options) {
        options.loginMilliseconds = 1500;
        options.lineMilliseconds = 20000;
    });
    BrokerTestClient chatty(server->Address());
    EXPECT_EQ(chatty.Line(), kGreeting);
    const Clock::time_point start = Clock::now();
    // Nothing is sent once the broker answered on its own: it closed the connection.
    for (int lines = 0; lines < vlm::host::kBrokerMaxLoginCommands; ++lines) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (chatty.Waiting())
            break;
        chatty.Send("NOOP\r\n");
        EXPECT_EQ(chatty.Line(), "-ERR\r\n");
    }
    EXPECT_EQ(chatty.Line(), "-ERR too slow\r\n");
    EXPECT_GE(secondsSince(start), 1.4);
    EXPECT_TRUE(Logged("; the client did not log in in time"));
}

TEST_F(BrokerServerTest, TheLogMasksSecretsAndCutsLongLinesBeforeLogin) {
    auto server = StartServer();
    BrokerTestClient client(server->Address());
    EXPECT_EQ(client.Line(), kGreeting);
    for (const char* line : {" PASS secret1\r\n", "AUTH PLAIN c2VjcmV0Mg==\r\n", "auth login\r\n",
                             "\tpass\tsecret3\r\n", "PASSsecret4\r\n"}) {
        client.Send(line);
        EXPECT_EQ(client.Line(), "-ERR\r\n") << line;
    }
    client.Send("NOOP " + std::string(900, 'x') + "\r\n");
    EXPECT_EQ(client.Line(), "-ERR\r\n");
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.Line(), "+OK\r\n");
    server->Stop();
    for (const char* secret : {"secret", "c2VjcmV0Mg", "login"})
        EXPECT_FALSE(Logged(secret)) << secret;
    // One line for the whole dialogue.
    EXPECT_TRUE(Logged("0 dialogue of client 127.0.0.1: PASS *****, AUTH *****, AUTH *****, PASS *****, "));
    EXPECT_TRUE(Logged(", NOOP " + std::string(vlm::host::kBrokerLoggedLoginLine - 5, 'x') +
                       "... (841 more bytes), QUIT; ended after the answer +OK"));
    EXPECT_EQ(Log().size(), 1u);
}

// Each dialogue before login is one log line, its commands listed up to a limit. A network whose
// clients do not log in has a limited allowance of lines; others still have theirs.
TEST_F(BrokerServerTest, DialoguesBeforeLoginAreOneLineEachWithinTheirNetworksAllowance) {
    auto server = StartServer();
    BrokerTestClient client(server->Address(), "127.0.5.1");
    EXPECT_EQ(client.Line(), kGreeting);
    for (int i = 0; i < 10; ++i) {
        client.Send("NOOP " + std::to_string(i) + "\r\n");
        EXPECT_EQ(client.Line(), "-ERR\r\n");
    }
    client.Send("USER Local\r\nPASS x\r\n");
    EXPECT_EQ(client.Line(), "+OK\r\n");
    EXPECT_EQ(client.Line(), "+OK Local\r\n");
    EXPECT_TRUE(client.Ended());
    const std::size_t flood = vlm::host::kBrokerLoggedLinesPerNetwork + 10;
    for (std::size_t i = 0; i < flood; ++i) {
        BrokerTestClient pest(server->Address(), "127.0.6." + std::to_string(1 + i % 200));
        EXPECT_EQ(pest.Line(), kGreeting);
        pest.Send("QUIT\r\n");
        EXPECT_EQ(pest.Line(), "+OK\r\n");
    }
    BrokerTestClient other(server->Address(), "127.0.7.1");
    EXPECT_EQ(other.Line(), kGreeting);
    other.Send("QUIT\r\n");
    EXPECT_EQ(other.Line(), "+OK\r\n");
    server->Stop();
    std::size_t pests = 0;
    for (const std::string& line : Log())
        pests += line.starts_with("0 dialogue of client 127.0.6.");
    EXPECT_EQ(pests, vlm::host::kBrokerLoggedLinesPerNetwork);
    EXPECT_TRUE(
        Logged("0 dialogue of client 127.0.5.1: NOOP 0, NOOP 1, NOOP 2, NOOP 3, NOOP 4, NOOP 5, NOOP 6, "
               "NOOP 7, and 4 more; logged in"));
    EXPECT_TRUE(Logged("0 dialogue of client 127.0.7.1: QUIT; ended after the answer +OK"));
}

TEST(BrokerLogAllowanceTest, HoldsLinesPastTheAllowanceAndSaysHowManyOnceTheWindowTurns) {
    using Clock = vlm::host::BrokerLogAllowance::Clock;
    vlm::host::BrokerLogAllowance allowance(2, std::chrono::seconds(60));
    const Clock::time_point start{};
    const std::string net = "192.0.2.0/24";
    EXPECT_EQ(allowance.Admit(net, "a", start), "a");
    EXPECT_EQ(allowance.Admit(net, "b", start + std::chrono::seconds(1)), "b");
    EXPECT_EQ(allowance.Admit(net, "c", start + std::chrono::seconds(2)), std::nullopt);
    EXPECT_EQ(allowance.Admit(net, "d", start + std::chrono::seconds(59)), std::nullopt);
    EXPECT_EQ(allowance.Admit("198.51.100.0/24", "e", start + std::chrono::seconds(3)), "e");
    EXPECT_EQ(allowance.Admit(net, "f", start + std::chrono::seconds(60)),
              "f (2 earlier lines of 192.0.2.0/24 not logged)");
    EXPECT_EQ(allowance.Admit(net, "g", start + std::chrono::seconds(61)), "g");
    EXPECT_EQ(allowance.Admit(net, "h", start + std::chrono::seconds(62)), std::nullopt);
}

// However many networks connect, the allowance keeps a bounded record: those past it share one window.
TEST(BrokerLogAllowanceTest, NetworksPastTheRecordShareOneWindow) {
    using Clock = vlm::host::BrokerLogAllowance::Clock;
    vlm::host::BrokerLogAllowance allowance(1, std::chrono::seconds(60));
    const Clock::time_point now{};
    for (std::size_t i = 0; i < vlm::host::kBrokerTrackedNetworks; ++i)
        ASSERT_TRUE(allowance.Admit("net " + std::to_string(i), "x", now));
    EXPECT_EQ(allowance.Admit("new 1", "y", now), "y");
    EXPECT_EQ(allowance.Admit("new 2", "z", now), std::nullopt);
    // Once the windows ended, their record goes and a new network has one of its own.
    EXPECT_EQ(allowance.Admit("new 3", "w", now + std::chrono::seconds(60)), "w");
    EXPECT_EQ(allowance.Admit("new 3", "v", now + std::chrono::seconds(61)), std::nullopt);
    EXPECT_EQ(allowance.Admit("new 4", "u", now + std::chrono::seconds(61)), "u");
}

// Each login counts as a failure from its start, so logins judged at once cannot pass the limit together;
// one that succeeds is forgiven.
TEST(BrokerLoginFailuresTest, WaitsGrowWithTheFailuresOfTheWindowAndEndWithIt) {
    using Clock = vlm::host::BrokerLoginFailures::Clock;
    using std::chrono::milliseconds;
    vlm::host::BrokerLoginFailures failures(
        {milliseconds(100), milliseconds(300), 4, std::chrono::seconds(60)});
    const Clock::time_point start{};
    const std::string net = "192.0.2.0/24";
    const std::string other = "198.51.100.0/24";
    const struct {
        int second;
        const std::string& network;
        long wait; // before the login is judged; -1: refused unjudged
        bool succeeds;
    } kSteps[] = {
        {0, net, 0, false},   {1, net, 100, true},   {2, net, 100, false}, {3, other, 0, false},
        {4, net, 200, false}, {5, net, 300, false},  {6, net, -1, false},  {59, net, -1, false},
        {60, net, 0, false},  {61, net, 100, false},
    };
    for (const auto& step : kSteps) {
        const Clock::time_point now = start + std::chrono::seconds(step.second);
        const std::optional<milliseconds> wait = failures.Begin(step.network, now);
        EXPECT_EQ(wait ? wait->count() : -1, step.wait) << step.second;
        if (step.succeeds)
            failures.Forgive(step.network, now);
    }
}

// The network an address is counted in, as the server names it.
std::string NetworkOf(int family, const std::string& address) {
    sockaddr_storage storage{};
    storage.ss_family = static_cast<sa_family_t>(family);
    void* bytes = family == AF_INET ? static_cast<void*>(&reinterpret_cast<sockaddr_in&>(storage).sin_addr)
                                    : static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(storage).sin6_addr);
    EXPECT_EQ(inet_pton(family, address.c_str(), bytes), 1) << address;
    return vlm::host::BrokerClientNetwork(storage);
}

// More networks than the record keeps, each failing one login (IPv4 /24s, and the /64s of one IPv6 /52),
// lock no other network out, and a guesser stays barred among them.
TEST(BrokerLoginFailuresTest, NetworksPastTheRecordNeverShareAWindowThatRefuses) {
    using Clock = vlm::host::BrokerLoginFailures::Clock;
    const std::size_t kNetworks = vlm::host::kBrokerTrackedNetworks + 28;
    const struct {
        const char* shape;
        std::function<std::string(std::size_t)> network;
    } kCases[] = {
        {"IPv4 /24s",
         [](std::size_t i) {
             return NetworkOf(AF_INET,
                              "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".7");
         }},
        {"IPv6 /64s of one /52",
         [](std::size_t i) {
             char address[64];
             std::snprintf(address, sizeof address, "2001:db8:%zx:%zx::7", i / 4096, i % 4096);
             return NetworkOf(AF_INET6, address);
         }},
    };
    for (const auto& c : kCases) {
        vlm::host::BrokerLoginFailures failures(vlm::host::BrokerLoginFailures::Settings{});
        Clock::time_point now{};
        const std::string guesser = "192.0.2.0/24";
        for (std::size_t i = 0; i < vlm::host::kBrokerFailedLoginsPerNetwork; ++i)
            ASSERT_TRUE(failures.Begin(guesser, now)) << c.shape;
        for (std::size_t i = 0; i < kNetworks; ++i) {
            now += std::chrono::milliseconds(4);
            ASSERT_EQ(failures.Begin(c.network(i), now), std::chrono::milliseconds::zero())
                << c.shape << " " << c.network(i);
        }
        EXPECT_EQ(failures.Begin(guesser, now), std::nullopt) << c.shape;
        // A network the flood pushed out of the record, and a new one, are judged at once, and a network
        // still in it after its second failure.
        EXPECT_EQ(failures.Begin(c.network(0), now), std::chrono::milliseconds::zero()) << c.shape;
        EXPECT_EQ(failures.Begin("198.51.100.0/24", now), std::chrono::milliseconds::zero()) << c.shape;
        EXPECT_EQ(failures.Begin(c.network(kNetworks - 1), now), vlm::host::kBrokerFailedLoginDelay)
            << c.shape;
    }
}

TEST_F(BrokerServerTest, StopLetsASessionInItsQuitSendTheSignOff) {
    std::atomic<bool> quitting{false};
    auto server = StartServer([&](const BrokerClient& client) {
        vlm::host::SendToClient(client.fd, "+OK ready\r\n");
        char buffer[16] = {};
        if (recv(client.fd, buffer, sizeof buffer, 0) <= 0)
            return;
        quitting = true;
        // The store is rewritten meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        vlm::host::SendToClient(client.fd, "+OK signing off\r\n");
    });
    BrokerTestClient client(server->Address());
    EXPECT_EQ(Login(client, "Local"), "+OK ready\r\n");
    client.Send("QUIT\r\n");
    while (!quitting)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->Stop();
    EXPECT_EQ(client.Line(), "+OK signing off\r\n");
    EXPECT_TRUE(client.Ended());
}

TEST_F(BrokerServerTest, StopEndsSessionsStillWaitingForTheirClient) {
    auto server = StartServer([](const BrokerClient& client) {
        vlm::host::SendToClient(client.fd, "+OK waiting\r\n");
        char c = 0;
        while (recv(client.fd, &c, 1, 0) > 0) {
        }
    });
    BrokerTestClient inSession(server->Address());
    EXPECT_EQ(Login(inSession, "Local"), "+OK waiting\r\n");
    BrokerTestClient beforeLogin(server->Address());
    EXPECT_EQ(beforeLogin.Line(), kGreeting);
    server->Stop();
    EXPECT_TRUE(inSession.Ended());
    EXPECT_TRUE(beforeLogin.Ended());
}

// Every account kind has a broker filter once the connectors library is registered, so a home without it
// stands for a kind whose filter cannot be made.
TEST(BrokerWithoutConnectors, AnswersAKindWithoutItsFilterWithAnErrorAndALogLine) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register", COMPONENTS_LIBRARY_PATH, VORTANE_LIBRARY_PATH}).status, 0);
    const std::string password = "horse\n";
    const vlm::testing::Outcome added = Velmora(home,
                                                {"accounts", "add", "mapi", "Folder", "Account=dbx",
                                                 "LimitFlags=4", "Flags=0x10000", "--password-stdin"},
                                                nullptr, &password);
    ASSERT_EQ(added.status, 0) << added.err;
    vlm::HostRuntime runtime;
    ASSERT_TRUE(SUCCEEDED(runtime.Start()));
    BrokerServer::Options options;
    options.accountsPath = home.Path() + "/accounts.txt";
    BrokerServer server(options, vlm::host::BrokerHandOver(runtime, nullptr),
                        [](LONG, const std::string&) {});
    ASSERT_EQ(server.Start(), "");

    BrokerTestClient client(server.Address());
    EXPECT_EQ(client.Line(), kGreeting);
    client.Send("USER Folder\r\n");
    EXPECT_EQ(client.Line(), "+OK\r\n");
    client.Send("PASS secret\r\n");
    EXPECT_EQ(client.Line(), "-ERR the broker cannot serve this account\r\n");
    EXPECT_TRUE(client.Ended());
    server.Stop();
    Bstr path;
    runtime.Logger()->get_Filename(path.ReleaseAndGetAddressOf());
    const std::string log = vlm::testing::ReadFile(WideToAnsi(path.View()));
    EXPECT_NE(log.find("Broker\tno broker filter for the mapi accounts: "), std::string::npos) << log;
}

} // namespace
