#include "host/BrokerServer.h"

#include "host/AccountsFile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vlm::host {

namespace {

// Connections the kernel holds for the accept loop; it takes them at once, so a short queue is enough.
constexpr int kListenBacklog = 16;
// How long the accept loop waits before it tries again when the system has no descriptor to spare.
constexpr int kAcceptRetryMilliseconds = 100;

constexpr std::string_view kRefused = "-ERR invalid password\r\n";

} // namespace

BrokerServer::BrokerServer(Options options, HandOver handOver, Log log)
    : options_(std::move(options)), handOver_(std::move(handOver)), log_(std::move(log)) {}

BrokerServer::~BrokerServer() {
    Stop();
}

std::string BrokerServer::Start() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.host.c_str(), &address.sin_addr) != 1)
        return "not an IPv4 address: " + options_.host;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return std::string("cannot make a socket: ") + std::strerror(errno);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, kListenBacklog) != 0) {
        const std::string error = std::strerror(errno);
        close(listener_);
        listener_ = -1;
        return "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " + error;
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    address_ = options_.host + ":" + std::to_string(ntohs(address.sin_port));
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
        for (Session& session : sessions_)
            shutdown(session.fd, SHUT_RDWR);
    }
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = write(wake_[1], &wake, 1);
    acceptor_.join();
    Reap(true);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
    listener_ = wake_[0] = wake_[1] = -1;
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
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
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
        if (!Admit(fd)) {
            SendToClient(fd, "-ERR too many sessions\r\n");
            close(fd);
            log_(2,
                 "a client was turned away: " + std::to_string(kBrokerMaxSessions) + " sessions are served");
        }
    }
}

bool BrokerServer::Admit(int fd) {
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= kBrokerMaxSessions)
        return false;
    Session& session = sessions_.emplace_back();
    session.fd = fd;
    session.thread = std::thread([this, &session] {
        Serve(session);
        // Ended and shut down in one step under the lock: the client sees the end only once the
        // session no longer counts. The socket stays open until the session is reaped, so that Stop
        // never shuts down a number the system has given to another file meanwhile.
        std::lock_guard ended(mutex_);
        session.done = true;
        shutdown(session.fd, SHUT_RDWR);
    });
    if (stopping_)
        shutdown(fd, SHUT_RDWR);
    return true;
}

// Joins the sessions that ended (all of them when all is set) and closes their sockets.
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
    for (Session& session : ended) {
        session.thread.join();
        close(session.fd);
    }
}

void BrokerServer::Serve(Session& session) {
    BrokerLoginOptions login;
    login.idleMilliseconds = options_.idleMilliseconds;
    login.trace = [this](const std::string& line) { log_(0, line); };
    std::optional<BrokerLoginRequest> request = RunBrokerLogin(session.fd, login);
    if (!request)
        return;

    ComPtr<IKVBUserArray> accounts;
    if (std::string error = LoadAccountsFile(options_.accountsPath, accounts); !error.empty()) {
        log_(2, error);
        SendToClient(session.fd, "-ERR the accounts cannot be read\r\n");
        return;
    }
    BrokerClient client;
    client.fd = session.fd;
    client.passLine = std::move(request->passLine);
    client.account = FindBrokerAccount(accounts.Get(), request->user);
    std::string refusal = "no one account is named " + request->user;
    if (client.account) {
        client.kind = BrokerKindOf(client.account.Get());
        refusal = BrokerRefusal(client.account.Get(), client.kind);
        if (!refusal.empty())
            refusal = "the account " + request->user + " is not served: " + refusal;
    }
    if (!refusal.empty()) {
        log_(2, refusal);
        log_(0, "<<< " + std::string(kRefused));
        SendToClient(session.fd, kRefused);
        return;
    }
    accounts = nullptr;
    LONG countBefore = 0;
    client.account->get_ProcessedCount(&countBefore);
    handOver_(client);
    if (std::string error = SaveBrokerCounts(options_.accountsPath, client.account.Get(), countBefore);
        !error.empty())
        log_(2, error);
}

} // namespace vlm::host
