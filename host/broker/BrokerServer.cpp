#include "host/broker/BrokerServer.h"

#include "host/accounts/AccountsFile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace vlm::host {

namespace {

// Connections the kernel holds for the accept loop. It takes them at once, but clients that flood it
// keep the queue full: room for twice the sessions lets a mail client's connection wait its turn
// instead of being dropped and tried again a second later.
constexpr int kListenBacklog = 2 * static_cast<int>(kBrokerMaxSessions);
// How long the accept loop waits before it tries again when the system has no descriptor to spare.
constexpr int kAcceptRetryMilliseconds = 100;

constexpr std::string_view kRefused = "-ERR invalid password\r\n";
// A login refused unheard, its network over its allowance of failed logins, is told the failure is a
// passing one of the server's: a mail client that took it for a wrong password would ask for a new one.
constexpr std::string_view kBarred =
    "-ERR [SYS/TEMP] too many failed logins from your network, try later\r\n";
constexpr const char* kLoggedIn = "logged in";

// What an ended session reads and drops of its client's unread bytes before it closes: a line too long
// or the commands after a QUIT, never more than this.
constexpr std::size_t kMaxDiscardedBytes = 64 * 1024;

void DiscardUnread(int fd) {
    char buffer[4096];
    for (std::size_t discarded = 0; discarded < kMaxDiscardedBytes;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        discarded += static_cast<std::size_t>(got);
    }
}

// What one client did before its login, for the one line the log keeps of it: the commands as the
// dialogue traced them (masked and cut, BrokerLoggedLine) and how it ended.
class LoginSummary {
public:
    void Take(const std::string& traced) {
        if (traced.starts_with(">>> ")) {
            if (commands_ < static_cast<int>(kBrokerLoggedLoginCommands))
                listed_ += (listed_.empty() ? "" : ", ") + traced.substr(4);
            ++commands_;
        } else if (traced.starts_with("<<< ")) {
            lastAnswer_ = traced.substr(4, traced.find_last_not_of("\r\n") - 3);
        } else {
            note_ = traced;
        }
    }
    // outcome: how the login ended, when the client reached its PASS line.
    std::string Line(const std::string& client, const std::string& outcome = {}) const {
        std::string line = "dialogue of client " + client + ": ";
        line += commands_ == 0 ? "no command" : listed_;
        if (commands_ > static_cast<int>(kBrokerLoggedLoginCommands))
            line +=
                ", and " + std::to_string(commands_ - static_cast<int>(kBrokerLoggedLoginCommands)) + " more";
        line += "; ";
        line += !outcome.empty() ? outcome : !note_.empty() ? note_ : "ended after the answer " + lastAnswer_;
        return line;
    }

private:
    std::string listed_;
    int commands_ = 0;
    std::string lastAnswer_;
    std::string note_;
};

// The client's address as text.
std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

} // namespace

std::string BrokerClientNetwork(const sockaddr_storage& address) {
    in_addr v4{};
    if (address.ss_family == AF_INET) {
        v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    } else {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
            in6_addr prefix{};
            std::memcpy(prefix.s6_addr, v6.s6_addr, 8);
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(AF_INET6, &prefix, text, sizeof text);
            return std::string(text) + "/64";
        }
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
    }
    v4.s_addr = htonl(ntohl(v4.s_addr) & 0xFFFFFF00u);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &v4, text, sizeof text);
    return std::string(text) + "/24";
}

BrokerServer::BrokerServer(Options options, HandOver handOver, Log log)
    : options_(std::move(options)), handOver_(std::move(handOver)), log_(std::move(log)),
      failures_(options_.failedLogins) {}

BrokerServer::~BrokerServer() {
    Stop();
}

std::string BrokerServer::Start() {
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, options_.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options_.port);
        addressLength = sizeof *v4;
    } else if (inet_pton(AF_INET6, options_.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options_.port);
        addressLength = sizeof *v6;
    } else {
        return "not an IP address: " + options_.host;
    }
    listener_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return std::string("cannot make a socket: ") + std::strerror(errno);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), addressLength) != 0 ||
        listen(listener_, kListenBacklog) != 0) {
        const std::string error = std::strerror(errno);
        close(listener_);
        listener_ = -1;
        return "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " + error;
    }
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &addressLength);
    const std::uint16_t port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    address_ = (address.ss_family == AF_INET ? options_.host : "[" + options_.host + "]") + ":" +
               std::to_string(port);
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        close(listener_);
        listener_ = -1;
        return std::string("cannot make a pipe: ") + std::strerror(errno);
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return {};
}

std::string BrokerServer::Address() const {
    return address_;
}

void BrokerServer::Stop() {
    if (!acceptor_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = write(wake_[1], &wake, 1);
    acceptor_.join();
    ShutDownSessions(SHUT_RD);
    AwaitSessions(options_.stopGraceMilliseconds);
    ShutDownSessions(SHUT_RDWR);
    Reap(true);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
    listener_ = wake_[0] = wake_[1] = -1;
}

void BrokerServer::ShutDownSessions(int how) {
    std::lock_guard lock(mutex_);
    for (Session& session : sessions_)
        if (session.fd >= 0)
            shutdown(session.fd, how);
}

void BrokerServer::AwaitSessions(int milliseconds) {
    std::unique_lock lock(mutex_);
    sessionEnded_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] {
        return std::all_of(sessions_.begin(), sessions_.end(), [](const Session& s) { return s.fd < 0; });
    });
}

void BrokerServer::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            break;
        if (waits[1].revents)
            break;
        if (!(waits[0].revents & POLLIN))
            continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors the pending client stays queued and the listener stays readable:
            // wait for ending sessions to free some (or for Stop) instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                Reap(false);
                pollfd wake{wake_[0], POLLIN, 0};
                poll(&wake, 1, kAcceptRetryMilliseconds);
            }
            continue;
        }
        Reap(false);
        const std::string network = BrokerClientNetwork(peer);
        if (std::string refusal = Admit(fd, AddressText(peer), network); !refusal.empty()) {
            SendToClient(fd, "-ERR too many sessions\r\n");
            close(fd);
            LogForNetwork(2, network, "a client at " + AddressText(peer) + " was turned away: " + refusal);
        }
    }
}

void BrokerServer::LogForNetwork(LONG type, const std::string& network, const std::string& line) {
    if (std::optional<std::string> allowed =
            allowance_.Admit(network, line, BrokerLogAllowance::Clock::now()))
        log_(type, *allowed);
}

std::string BrokerServer::Admit(int fd, const std::string& client, const std::string& network) {
    std::lock_guard lock(mutex_);
    std::size_t running = 0;
    std::map<std::string, std::size_t> places;
    for (const Session& session : sessions_) {
        if (session.fd < 0 || session.dropped)
            continue;
        ++running;
        ++places[session.network];
    }
    const std::size_t fromNetwork = places.contains(network) ? places.at(network) : 0;
    if (fromNetwork >= options_.maxSessionsPerAddress)
        return std::to_string(fromNetwork) + " sessions are served for its network " + network;
    const auto now = Now();
    if (running >= kBrokerMaxSessions) {
        Session* dropped = GiveWay(places, network, fromNetwork, now);
        if (!dropped)
            return std::to_string(kBrokerMaxSessions) + " sessions are served, none of which may give way";
        // Its thread sees the end at once and lets go of the socket.
        shutdown(dropped->fd, SHUT_RDWR);
        dropped->dropped = true;
        gaveWay_[dropped->network] = now;
        LogForNetwork(2, dropped->network,
                      "a client from " + dropped->network +
                          " that had not logged in was dropped for a new one from " + network +
                          ": every session is taken");
    }
    Session& session = sessions_.emplace_back();
    session.fd = fd;
    session.client = client;
    session.network = network;
    session.started = now;
    session.thread = std::thread([this, &session] {
        Serve(session);
        // The end first, then what the client sent that no one will read: closing over unread bytes
        // resets the connection, and the client could lose the last answer.
        shutdown(session.fd, SHUT_WR);
        DiscardUnread(session.fd);
        // Closed under the lock, so that Stop never shuts down a number the system has given to
        // another file meanwhile; the client sees the end at once, and the session no longer counts.
        std::lock_guard ended(mutex_);
        close(std::exchange(session.fd, -1));
        session.done = true;
        sessionEnded_.notify_all();
    });
    if (stopping_)
        shutdown(fd, SHUT_RDWR);
    return {};
}

BrokerServer::Session* BrokerServer::GiveWay(const std::map<std::string, std::size_t>& places,
                                             const std::string& network, std::size_t fromNetwork,
                                             std::chrono::steady_clock::time_point now) {
    std::erase_if(gaveWay_, [&](const auto& entry) { return now - entry.second >= options_.dropAfter; });
    Session* oldest = nullptr;
    Session* chosen = nullptr;
    std::size_t chosenPlaces = 0;
    for (Session& session : sessions_) {
        if (session.fd < 0 || session.dropped || session.loggedIn ||
            now - session.started < options_.dropAfter)
            continue;
        // The sessions are in the order they came, so the first of a network is its oldest.
        if (!oldest)
            oldest = &session;
        const std::size_t held = places.at(session.network);
        if (held > fromNetwork + 1 && held > chosenPlaces) {
            chosen = &session;
            chosenPlaces = held;
        }
    }
    if (chosen)
        return chosen;
    return fromNetwork == 0 && !gaveWay_.contains(network) ? oldest : nullptr;
}

// Joins the sessions that ended (all of them when all is set).
void BrokerServer::Reap(bool all) {
    std::list<Session> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto next = std::next(it);
            if (all || it->done)
                ended.splice(ended.end(), sessions_, it);
            it = next;
        }
    }
    for (Session& session : ended)
        session.thread.join();
}

std::chrono::steady_clock::time_point BrokerServer::Now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void BrokerServer::AwaitJudgement(std::chrono::milliseconds delay) {
    if (delay <= std::chrono::milliseconds::zero())
        return;
    if (options_.pause) {
        options_.pause(delay);
        return;
    }
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void BrokerServer::Serve(Session& session) {
    BrokerLoginOptions login;
    login.loginMilliseconds = options_.loginMilliseconds;
    login.lineMilliseconds = options_.lineMilliseconds;
    LoginSummary summary;
    login.trace = [&summary](const std::string& line) { summary.Take(line); };
    std::optional<BrokerLoginRequest> request = RunBrokerLogin(session.fd, login);
    if (request) {
        std::lock_guard lock(mutex_);
        if (session.dropped)
            request.reset();
        else
            session.loggedIn = true;
    }
    if (!request) {
        LogForNetwork(0, session.network, summary.Line(session.client));
        return;
    }
    // Each outcome is logged before the client hears it. Refusals count against the network's allowance.
    const auto report = [&](const std::string& outcome) {
        if (outcome == kLoggedIn)
            log_(0, summary.Line(session.client, outcome));
        else
            LogForNetwork(0, session.network, summary.Line(session.client, outcome));
    };
    const auto refuse = [&](const std::string& why) {
        report("login refused: " + why);
        SendToClient(session.fd, kRefused);
    };
    const auto forgive = [&] { failures_.Forgive(session.network, Now()); };

    // A barred network is refused at once: a wait would only let it hold its places longer.
    const std::optional<std::chrono::milliseconds> wait = failures_.Begin(session.network, Now());
    if (!wait) {
        report("login refused: too many failed logins from " + session.network);
        SendToClient(session.fd, kBarred);
        return;
    }
    AwaitJudgement(*wait);
    ComPtr<IKVBUserArray> accounts;
    if (std::string error = LoadAccountsFile(options_.accountsPath, accounts); !error.empty()) {
        forgive();
        log_(2, error);
        report("login refused: the accounts cannot be read");
        SendToClient(session.fd, "-ERR the accounts cannot be read\r\n");
        return;
    }
    BrokerClient client;
    client.fd = session.fd;
    client.passLine = std::move(request->passLine);
    client.account = FindBrokerAccount(accounts.Get(), request->user);
    if (!client.account) {
        log_(2, "no one account is named " + request->user);
        refuse("no such account");
        return;
    }
    client.kind = BrokerKindOf(client.account.Get());
    if (std::string refusal = BrokerRefusal(client.account.Get(), client.kind); !refusal.empty()) {
        log_(2, "the account " + request->user + " is not served: " + refusal);
        refuse("not for broker use");
        return;
    }
    accounts = nullptr;
    bool answered = false;
    client.loginAnswered = [&](bool loggedIn) {
        answered = true;
        if (loggedIn) {
            forgive();
            report(kLoggedIn);
            return;
        }
        // A local store refuses a login whose password matches only when it cannot open the mail.
        const bool wrong =
            client.kind->relaysLogin || !BrokerPasswordMatches(client.account.Get(), client.passLine);
        if (!wrong)
            forgive();
        report(client.kind->relaysLogin
                   ? "login refused: the account's server refused it or cannot be reached"
               : wrong ? "login refused: wrong password"
                       : "login refused: the account's mail cannot be opened");
    };
    LONG countBefore = 0;
    client.account->get_ProcessedCount(&countBefore);
    handOver_(client);
    if (!answered) {
        forgive();
        report("login refused: the broker cannot serve the account");
        return;
    }
    if (std::string error = SaveBrokerCounts(options_.accountsPath, client.account.Get(), countBefore);
        !error.empty())
        log_(2, error);
}

} // namespace vlm::host
