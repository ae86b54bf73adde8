// Local-server classes: a process publishes one object under a class id on a Unix socket, and other
// processes of the same user reach it through CoCreateInstance with CLSCTX_LOCAL_SERVER.
//
// The socket is VelmoraHome()/automation/{CLSID}: the folder is made mode 0700 (an existing one that
// another user owns is refused), the socket mode 0600, and each client's peer credentials are
// checked: only the publisher's own user is served. A socket file that no process answers on any
// more (left by a publisher that crashed) is replaced; one that answers belongs to a running
// publisher and is left alone, as is anything there that is not a socket. The socket appears at its
// path only once it listens.
#pragma once

#include "platform/remote/Channel.h"
#include "platform/remote/RemoteLimits.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace vlm::remote {

// The folder of this user's publishers' sockets (mode 0700).
std::string LocalServerFolder();
// Where the class's publisher listens; empty when the path would not fit a socket address.
std::string LocalServerSocketPath(REFCLSID clsid);

// Writes HKCR\<progId>\CLSID and HKCR\CLSID\{clsid} (ProgID, LocalServer32 = command) so clients find
// the class by its ProgID; the registry's error code.
LONG RegisterLocalServer(REFCLSID clsid, const std::string& progId, const std::string& description,
                         const std::string& command);

// A proxy for the object published under clsid, over the process's one connection to it (made on
// first use, kept while proxies or sinks lent through it live). CO_E_SERVER_EXEC_FAILURE when no
// publisher answers.
HRESULT ConnectLocalServer(REFCLSID clsid, REFIID iid, void** out);

// Runs (on the connection's reader thread) when a connection made from then on ends: the publisher
// has gone or the connection was no longer used (LocalServerConnected tells which).
void SetClientClosedHandler(std::function<void()> handler);
// Whether this process holds an open connection to the publisher of clsid.
bool LocalServerConnected(REFCLSID clsid);

// Where the calls a publisher makes back into this process run (a sink's OnData): the poster given,
// for connections made from then on; by default a thread of each connection's own.
void SetClientCallPoster(CallPoster poster);

class LocalServer {
public:
    struct Options {
        // Whether a client running as uid is served; the default accepts only this process's user.
        std::function<bool(uid_t)> acceptUser;
        std::size_t maxClients = kMaxClients;
        std::chrono::milliseconds callTimeout{0}; // 0: DefaultCallTimeout()
        std::function<void(const std::string&)> log;
        // A client connection ended (its sinks can be let go).
        std::function<void()> onClientGone;
    };

    LocalServer(REFCLSID clsid, IDispatch* root, Options options);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Listens; the reason in words when it cannot.
    std::string Start();
    // Closes every client connection and removes the socket file.
    void Stop();
    const std::string& Path() const { return path_; }
    std::size_t ClientCount();

private:
    void AcceptLoop();
    void Accept(int client);
    void Reap();

    CLSID clsid_;
    ComPtr<IDispatch> root_;
    Options options_;
    std::string path_;
    int listener_ = -1;
    ino_t socketInode_ = 0;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::mutex clientsMutex_;
    std::vector<std::shared_ptr<Channel>> clients_;
};

} // namespace vlm::remote
