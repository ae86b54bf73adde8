// The Python HTTP server of the tests (tests/peers/http_server.py), on a free loopback port for the
// life of the object.
#pragma once

#include <string>
#include <sys/types.h>

class HTTPTestServer {
public:
    enum class Transport { Plain, TlsSelfSigned };
    explicit HTTPTestServer(Transport transport = Transport::Plain);
    ~HTTPTestServer();
    HTTPTestServer(const HTTPTestServer&) = delete;
    HTTPTestServer& operator=(const HTTPTestServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" (https for TLS) and the path.
    std::string Url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    const char* scheme_ = "http";
};
