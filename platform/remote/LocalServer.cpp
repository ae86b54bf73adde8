/*
 * Publishes an automation object on a Unix socket named after its class, and connects clients to
 * such sockets. On the serving side Start binds the socket and launches an acceptor thread, which
 * checks each peer's user and wraps its connection in a Channel; Stop ends that thread before it
 * closes the channels. On the client side ConnectLocalServer reuses or opens one channel per class
 * from a process-wide table and queries the root proxy for the wanted interface. The poster and
 * closed handler are copied when a channel opens, so they must be set before connecting.
 */
#include "platform/remote/LocalServer.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/win32/Registry.h"
#include "platform/win32/RegistryTransaction.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

namespace vlm::remote {

namespace localserver {

bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108-byte sun_path the longest usable path
    // has 107 bytes.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connected socket to path, or -1 with errno kept.
int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!AddressOf(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and callers need the reason connect failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Makes the folder (mode 0700) or brings an own one to that mode; the reason when it cannot be used.
std::string PrepareFolder(const std::string& folder) {
    ::mkdir(VelmoraHome().c_str(), 0700);
    // An existing entry is no failure here; the checks below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make " + folder + ": " + std::strerror(errno);
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test instead
    // of passing as its target.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return "cannot read " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return folder + " is not a folder";
    if (info.st_uid != ::geteuid())
        return folder + " belongs to another user";
    // Ownership is settled before the mode is touched. A folder found with 0755, for example, is
    // brought to 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return "cannot make " + folder + " private: " + std::strerror(errno);
    return {};
}

// Removes a socket file no publisher answers on; the reason when the path is taken.
std::string ClearStale(const std::string& path) {
    struct stat info {};
    // ENOENT means the path is free, which the empty string reports as success.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? std::string() : "cannot read " + path + ": " + std::strerror(errno);
    if (!S_ISSOCK(info.st_mode))
        return path + " is in the way and is not a socket";
    if (const int fd = ConnectTo(path); fd >= 0) {
        ::close(fd);
        return "another process already publishes on " + path;
    }
    if (::unlink(path.c_str()) != 0)
        return "cannot remove the stale socket " + path + ": " + std::strerror(errno);
    return {};
}

// The mutex guards the other members. The channel references are weak so that the table does not
// keep a connection alive: the proxies own it, and an expired entry is replaced at the next
// connect.
struct ClientConnections {
    std::mutex mutex;
    std::map<CLSID, std::weak_ptr<Channel>> channels;
    CallPoster poster;
    std::function<void()> onClosed;
};

ClientConnections& Clients() {
    static ClientConnections& clients = *new ClientConnections; // outlives proxies released at exit
    return clients;
}

} // namespace localserver

std::string LocalServerFolder() {
    return VelmoraHome() + "/automation";
}

// Empty when the path does not fit a socket address; callers test for that before using it.
std::string LocalServerSocketPath(REFCLSID clsid) {
    const std::string path = LocalServerFolder() + "/" + GuidToString(clsid);
    sockaddr_un address;
    return localserver::AddressOf(path, address) ? path : std::string();
}

LONG RegisterLocalServer(REFCLSID clsid, const std::string& progId, const std::string& description,
                         const std::string& command) {
    const std::string classKey = "CLSID\\" + GuidToString(clsid);
    const std::pair<std::string, std::string> entries[] = {
        {progId, description},           {progId + "\\CLSID", GuidToString(clsid)}, {classKey, description},
        {classKey + "\\ProgID", progId}, {classKey + "\\LocalServer32", command},
    };
    // The five keys go to the file in one write, or none of them.
    RegistryTransaction transaction;
    for (const auto& [path, value] : entries) {
        HKEY key = nullptr;
        LONG error = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                     nullptr);
        if (error != ERROR_SUCCESS)
            return error;
        // The null name sets the key's default value. The size counts the terminator, so "abc" is
        // stored as 4 bytes.
        error = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
        if (error != ERROR_SUCCESS)
            return error;
    }
    // Reached only when every entry was set; the error returns above leave without a commit.
    return transaction.Commit();
}

// Affects channels opened afterwards; a connection already in the table keeps the poster it
// started with.
void SetClientCallPoster(CallPoster poster) {
    localserver::ClientConnections& clients = localserver::Clients();
    std::lock_guard lock(clients.mutex);
    clients.poster = std::move(poster);
}

void SetClientClosedHandler(std::function<void()> handler) {
    localserver::ClientConnections& clients = localserver::Clients();
    std::lock_guard lock(clients.mutex);
    clients.onClosed = std::move(handler);
}

bool LocalServerConnected(REFCLSID clsid) {
    localserver::ClientConnections& clients = localserver::Clients();
    std::lock_guard lock(clients.mutex);
    // find, unlike the subscript, adds no entry for a class that was merely asked about.
    auto found = clients.channels.find(clsid);
    if (found == clients.channels.end())
        return false;
    std::shared_ptr<Channel> channel = found->second.lock();
    return channel && !channel->Closed();
}

HRESULT ConnectLocalServer(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    localserver::ClientConnections& clients = localserver::Clients();
    std::shared_ptr<Channel> channel;
    ComPtr<IDispatch> root;
    {
        // Held from lookup to storing the new channel, so two threads asking for the same class
        // share one connection instead of opening two.
        std::lock_guard lock(clients.mutex);
        channel = clients.channels[clsid].lock();
        // An existing channel may already have closed. If it yields no proxy it is dropped here,
        // and the block below opens a new one.
        if (channel && FAILED(channel->ProxyFor(kRootObject, root.ReleaseAndGetAddressOf())))
            channel.reset();
        if (!channel) {
            const std::string path = LocalServerSocketPath(clsid);
            const int fd = path.empty() ? -1 : localserver::ConnectTo(path);
            if (fd < 0)
                return CO_E_SERVER_EXEC_FAILURE;
            ChannelOptions options;
            options.poster = clients.poster;
            options.onClosed = clients.onClosed;
            // Lets the connection end with its last proxy, since nobody closes it explicitly on
            // the client side.
            options.closeWhenUnused = true;
            channel = Channel::Start(fd, std::move(options));
            clients.channels[clsid] = channel;
            if (HRESULT hr = channel->ProxyFor(kRootObject, root.ReleaseAndGetAddressOf()); FAILED(hr))
                return hr;
        }
    }
    // Queried after the mutex is released. If the interface is refused, root goes on return, and a
    // connection with no other use then closes.
    return root->QueryInterface(iid, out);
}

LocalServer::LocalServer(REFCLSID clsid, IDispatch* root, Options options)
    : clsid_(clsid), root_(root), options_(std::move(options)) {
    // The default admits only the user the server ran as at construction: a server of uid 1000
    // refuses uid 1001.
    if (!options_.acceptUser)
        options_.acceptUser = [own = ::geteuid()](uid_t uid) { return uid == own; };
}

LocalServer::~LocalServer() {
    Stop();
}

// Returns an empty string on success, otherwise the reason. From the socket call on, a failure
// leaves listener_ at -1, which Stop reads as nothing to undo.
std::string LocalServer::Start() {
    path_ = LocalServerSocketPath(clsid_);
    if (path_.empty())
        return "the automation socket's path under " + VelmoraHome() + " is too long";
    if (std::string problem = localserver::PrepareFolder(LocalServerFolder()); !problem.empty())
        return problem;
    if (std::string problem = localserver::ClearStale(path_); !problem.empty())
        return problem;
    // Bound and listening under a name of this process's own first, the socket appears at its path
    // only once it takes connections: a client that finds the path never meets a refusal.
    static std::atomic<unsigned> starts{0};
    // The process id and counter keep names apart: process 4321 uses ".4321-0" first, then
    // ".4321-1".
    const std::string bound =
        LocalServerFolder() + "/." + std::to_string(::getpid()) + "-" + std::to_string(starts++);
    sockaddr_un address;
    localserver::AddressOf(bound, address);
    ::unlink(bound.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return std::string("cannot make a socket: ") + std::strerror(errno);
    std::string problem;
    // The mode is set before the socket gets its public name. The pipe comes last, so a failure in
    // this chain leaves no pipe ends to close; only the link branch has to close them.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(bound.c_str(), 0600) != 0 || ::listen(listener_, SOMAXCONN) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        problem = "cannot listen on " + path_ + ": " + std::strerror(errno);
    } else if (::link(bound.c_str(), path_.c_str()) != 0) {
        // A link, unlike a rename, keeps a publisher that took the path meanwhile.
        problem = errno == EEXIST ? "another process already publishes on " + path_
                                  : "cannot publish on " + path_ + ": " + std::strerror(errno);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    ::unlink(bound.c_str());
    // The temporary name is gone either way; after success the link at path_ still leads to the
    // same socket.
    if (!problem.empty()) {
        ::close(listener_);
        listener_ = -1;
        return problem;
    }
    struct stat made {};
    ::lstat(path_.c_str(), &made);
    // Kept so that Stop can tell this socket from one a later publisher put at the same path.
    socketInode_ = made.st_ino;
    // Started last, because the loop reads listener_ and wake_ without a lock.
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return {};
}

// Does nothing when not started or already stopped, so the destructor may follow an explicit call.
void LocalServer::Stop() {
    if (listener_ < 0)
        return;
    const char wake = 1;
    // The byte wakes the poll in AcceptLoop. After the join no further client can be added, so the
    // swap below takes them all.
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &wake, 1);
    acceptor_.join();
    std::vector<std::shared_ptr<Channel>> clients;
    {
        // Moved out so that closing and waiting happen without the mutex; a callback calling
        // ClientCount could otherwise block on it while Stop waits for that callback's thread.
        std::lock_guard lock(clientsMutex_);
        clients.swap(clients_);
    }
    // All are closed before any is waited for, so the channels wind down side by side.
    for (const std::shared_ptr<Channel>& client : clients)
        client->Close();
    for (const std::shared_ptr<Channel>& client : clients)
        client->WaitEnded();
    clients.clear();
    // Only the socket this server made: a successor may have replaced it meanwhile.
    struct stat named {};
    if (::lstat(path_.c_str(), &named) == 0 && named.st_ino == socketInode_)
        ::unlink(path_.c_str());
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listener_ = -1;
}

std::size_t LocalServer::ClientCount() {
    // Drops closed channels first, so that they are not counted as clients.
    Reap();
    std::lock_guard lock(clientsMutex_);
    return clients_.size();
}

void LocalServer::AcceptLoop() {
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before accepting, so a stop wins over a waiting client. The byte is never read
        // and the pipe stays readable.
        if (watched[1].revents)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            Accept(client);
    }
}

// Owns the descriptor: each path either closes it or hands it to a Channel.
void LocalServer::Accept(int client) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel supplies the peer's credentials, not the client. acceptUser is asked only when
    // they could be read.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        !options_.acceptUser(credentials.uid)) {
        if (options_.log)
            options_.log("automation: refused a client of user " + std::to_string(credentials.uid));
        ::close(client);
        return;
    }
    // Frees the places of ended clients before the limit is tested. It must precede the lock,
    // since Reap takes the same non-recursive mutex.
    Reap();
    std::lock_guard lock(clientsMutex_);
    // With maxClients at 8, the ninth simultaneous client is closed at once.
    if (clients_.size() >= options_.maxClients) {
        if (options_.log)
            options_.log("automation: refused a client: " + std::to_string(clients_.size()) + " are served");
        ::close(client);
        return;
    }
    // No poster is set, so each client's calls run on its channel's own thread, and root may be
    // called from several threads at once.
    ChannelOptions channelOptions;
    channelOptions.root = root_.Get();
    channelOptions.callTimeout = options_.callTimeout;
    channelOptions.maxFrameBytes = kMaxClientFrameBytes;
    channelOptions.onClosed = options_.onClientGone;
    clients_.push_back(Channel::Start(client, std::move(channelOptions)));
}

void LocalServer::Reap() {
    // Declared outside the locked block, so channels whose last reference is here are destroyed
    // after the mutex is released.
    std::vector<std::shared_ptr<Channel>> ended;
    {
        std::lock_guard lock(clientsMutex_);
        for (auto it = clients_.begin(); it != clients_.end();)
            if ((*it)->Closed()) {
                ended.push_back(std::move(*it));
                it = clients_.erase(it);
            } else {
                ++it;
            }
    }
}

} // namespace vlm::remote

namespace {
// Runs during static initialization, so the connector is registered without an explicit call; the
// comma expression only supplies a value for the constant.
[[maybe_unused]] const bool localServerConnectorRegistered =
    (vlm::RegisterLocalServerConnector(vlm::remote::ConnectLocalServer), true);
} // namespace
