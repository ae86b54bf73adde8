// The broker's listening side: accepts mail clients on a TCP address, runs each one's login dialogue
// (BrokerLogin.h) on a thread of its own, picks the account its USER names (BrokerAccount.h) from the
// accounts file as it is at that moment, and hands the client with its PASS line to handOver, which
// runs the account's broker filter over it on that thread.
//
// The log keeps one line of each client's dialogue before its login, ending "logged in" or
// "login refused: " and why; those of clients that did not log in, and of those turned away, within
// their network's allowance (BrokerLogAllowance.h).
//
// A name that picks no account, or an account the broker does not serve, is answered
// "-ERR invalid password" as a wrong password is, so a client learns nothing of the accounts; the
// log says why. Each of these, and each login the account's filter refuses, is a failed login of the
// client's network (BrokerLoginFailures.h): the network's later logins wait before they are judged,
// and past its allowance of failures they are answered at once, unjudged, with the temporary
// "-ERR [SYS/TEMP] too many failed logins from your network, try later", never as a wrong password.
//
// Stop closes the listener and shuts the reading side of every client's socket down, so a filter
// waiting for its client's next command gets a transport error and its session ends (its store
// unlocked when it is let go), while one that is carrying out a QUIT still sends its sign-off; sessions
// still running after kBrokerStopGraceMilliseconds lose the sending side too. Then it waits for the
// session threads. A session's socket is closed as soon as the session ends.
#pragma once

#include "host/broker/BrokerAccount.h"
#include "host/broker/BrokerLogAllowance.h"
#include "host/broker/BrokerLogin.h"
#include "host/broker/BrokerLoginFailures.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vlm::host {

// Sessions served at once. Each holds a thread and, once handed over, a locked mail store. When every
// place is taken, a session that has not sent its PASS line and has waited kBrokerDropAfter may give way
// to a new client. The oldest such session of the network holding the most places goes if that network
// holds at least two more than the newcomer's, so that networks that flood take places only from each
// other. Else a newcomer whose network holds no place, and gave none way in the last kBrokerDropAfter,
// takes that of the oldest such session of any network, so that idle sessions of many networks cannot
// shut a network out. Both conditions keep a flood from feeding on itself: else each session dropped
// would drop another as its client connected again, until no place were old enough to give way to a
// real newcomer. With none, the newcomer is answered "-ERR too many sessions" at once rather than left
// waiting. A session that sent its PASS line never gives way.
inline constexpr std::size_t kBrokerMaxSessions = 64;
// How long a session before its PASS line is safe from being dropped: a client far away waits a round
// trip or two for the greeting and one more for the answer to USER, well within this.
inline constexpr std::chrono::milliseconds kBrokerDropAfter{5000};
// Sessions served at once for one client network (BrokerClientNetwork): a single host, or its
// neighbours in the addresses one party is given, cannot take every session and lock the others out.
inline constexpr std::size_t kBrokerMaxSessionsPerAddress = kBrokerMaxSessions / 4;
// Commands of a login dialogue its log line shows (each as BrokerLoggedLine cuts it); the rest are
// counted. A mail client logs in with two or three.
inline constexpr std::size_t kBrokerLoggedLoginCommands = 8;
// How long Stop lets running sessions finish what they are sending (a QUIT's store rewrite and its
// sign-off) before it cuts them off.
inline constexpr int kBrokerStopGraceMilliseconds = 10 * 1000;

struct BrokerClient {
    int fd = -1; // the client's socket, the session's own: a filter must take a duplicate of it
    ComPtr<IKVBUser> account;
    const BrokerKind* kind = nullptr;
    std::string passLine;
    // For the hand-over to call once the PASS line is answered: whether the client is logged in. A
    // hand-over that returns without calling it could not serve the account.
    std::function<void(bool loggedIn)> loginAnswered;
};

// The network a client address is counted in, as "192.0.2.0/24" or "2001:db8:1:2::/64": an IPv4
// address (IPv4-mapped IPv6 too) by its /24, an IPv6 address by its /64, the least one party is given.
std::string BrokerClientNetwork(const sockaddr_storage& address);

class BrokerServer {
public:
    using Log = std::function<void(LONG type, const std::string& line)>;
    using HandOver = std::function<void(const BrokerClient& client)>;
    // Waits out a failed-login delay; the default waits until the delay passed or Stop.
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // The time sessions are admitted and dropped, and logins judged, by; steady_clock's by default.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::string host = "127.0.0.1"; // an IPv4 or IPv6 address
        std::uint16_t port = 0;         // 0: a free one
        std::string accountsPath;
        int loginMilliseconds = kBrokerLoginMilliseconds; // BrokerLoginOptions
        int lineMilliseconds = kBrokerLoginLineMilliseconds;
        std::size_t maxSessionsPerAddress = kBrokerMaxSessionsPerAddress;
        std::chrono::milliseconds dropAfter = kBrokerDropAfter;
        BrokerLoginFailures::Settings failedLogins;
        Pause pause;
        Clock clock;
        int stopGraceMilliseconds = kBrokerStopGraceMilliseconds;
    };

    BrokerServer(Options options, HandOver handOver, Log log);
    ~BrokerServer();
    BrokerServer(const BrokerServer&) = delete;
    BrokerServer& operator=(const BrokerServer&) = delete;

    // Binds and listens, and accepts clients from then on; an error line, "" on success.
    std::string Start();
    // "127.0.0.1:40123" or "[::1]:40123": where the clients connect, once started.
    std::string Address() const;
    void Stop();

private:
    struct Session {
        int fd;              // -1 once the session ended and closed it
        std::string client;  // the client's address
        std::string network; // BrokerClientNetwork of it
        std::chrono::steady_clock::time_point started;
        std::thread thread;
        std::atomic<bool> done{false};
        // Under the server's lock: whether the client reached its PASS line, and whether the session was
        // dropped for a newcomer before it did.
        bool loggedIn = false;
        bool dropped = false;
    };

    void AcceptLoop();
    // Starts a session for the client unless the most are served already for its network, or in all
    // with none that may give way to it (kBrokerMaxSessions); the refusal's words otherwise.
    std::string Admit(int fd, const std::string& client, const std::string& network);
    // The session to drop for a newcomer of network, which holds fromNetwork places, at now; null when
    // none may give way. places: the places each network holds. Under the lock.
    Session* GiveWay(const std::map<std::string, std::size_t>& places, const std::string& network,
                     std::size_t fromNetwork, std::chrono::steady_clock::time_point now);
    // A line about a client that has not logged in, within its network's allowance.
    void LogForNetwork(LONG type, const std::string& network, const std::string& line);
    // Shuts down how (SHUT_RD, SHUT_RDWR) on every running session's socket.
    void ShutDownSessions(int how);
    // Waits until every session ended or milliseconds passed.
    void AwaitSessions(int milliseconds);
    void Serve(Session& session);
    // Waits before a login is judged (BrokerLoginFailures::Begin), or until Stop.
    void AwaitJudgement(std::chrono::milliseconds delay);
    void Reap(bool all);
    std::chrono::steady_clock::time_point Now() const;

    const Options options_;
    const HandOver handOver_;
    const Log log_;
    BrokerLogAllowance allowance_;
    BrokerLoginFailures failures_;
    int listener_ = -1;
    int wake_[2] = {-1, -1}; // Stop writes to wake_[1]; the accept loop polls wake_[0]
    std::string address_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<Session> sessions_;
    // When each network last gave a place way, for kBrokerDropAfter: only sessions older than that give
    // way, so it holds at most kBrokerMaxSessions networks.
    std::map<std::string, std::chrono::steady_clock::time_point> gaveWay_;
    std::condition_variable sessionEnded_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

} // namespace vlm::host
