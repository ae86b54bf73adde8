// The Python HTTP server of the tests (tests/peers/http_server.py), on a free loopback port for the
// life of the object.
#pragma once

#include "platform/testing/PeerProcess.h"

#include <string>

class HTTPTestServer {
public:
    enum class Transport { Plain, TlsSelfSigned };
    explicit HTTPTestServer(Transport transport = Transport::Plain);

    int Port() const { return process_.Port(); }
    // "http://127.0.0.1:PORT" (https for TLS) and the path.
    std::string Url(const std::string& path) const;

private:
    const char* scheme_;
    vlm::testing::PeerProcess process_;
};
