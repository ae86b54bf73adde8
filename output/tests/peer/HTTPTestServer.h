// The Python HTTP server of the tests (tests/peers/http_server.py), on a free loopback port for the
// life of the object.
#pragma once

#include <string>
#include <sys/types.h>

class HTTPTestServer {
public:
    HTTPTestServer();
    ~HTTPTestServer();
    HTTPTestServer(const HTTPTestServer&) = delete;
    HTTPTestServer& operator=(const HTTPTestServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" and the path.
    std::string Url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};
