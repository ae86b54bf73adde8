// The one document a render prints, served over HTTP on a loopback port for the renderer. A page
// that comes from an http: address can neither read nor embed file: addresses, so the message's
// HTML cannot reach local files; its answer carries a content policy that lets the page load nothing
// but inline styles and data: images and fonts, and runs no script.
//
// Only the document's own path, a random one per server, answers with the document; every other
// request gets 404. At most kMaxDocumentConnections connections are served at once; more are closed
// unanswered. Stop (also by the destructor) ends every connection and waits for the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlm::print {

// A renderer opens a handful of connections to one server; more are no renderer of ours.
inline constexpr std::size_t kMaxDocumentConnections = 8;
// A request head longer than this is no renderer's GET; it is answered 400.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;

class DocumentServer {
public:
    DocumentServer() = default;
    ~DocumentServer() { Stop(); }
    DocumentServer(const DocumentServer&) = delete;
    DocumentServer& operator=(const DocumentServer&) = delete;

    // Listens on 127.0.0.1 at a port the system chooses and serves document (UTF-8 HTML). False when
    // no socket or thread could be made.
    bool Start(std::string document);
    void Stop();

    int Port() const { return port_; }
    // "127.0.0.1:PORT".
    std::string HostAndPort() const;
    std::string Url() const;

private:
    void Accept();
    void Answer(int connection);

    std::string document_;
    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::atomic<std::size_t> active_{0};
};

} // namespace vlm::print
