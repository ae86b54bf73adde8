/*
 * Runs the Python HTTP peer as a child process, with --tls added when the TLS transport is chosen,
 * and builds the addresses that reach it.
 */
#include "HTTPTestServer.h"

HTTPTestServer::HTTPTestServer(Transport transport)
    : scheme_(transport == Transport::TlsSelfSigned ? "https" : "http"),
      process_(transport == Transport::TlsSelfSigned
                   ? std::vector<std::string>{"python3", VLM_SOURCE_DIR "/output/tests/peers/http_server.py",
                                              "--tls"}
                   : std::vector<std::string>{"python3", VLM_SOURCE_DIR "/output/tests/peers/http_server.py"},
               "HTTP server") {
    process_.CloseOutput();
}

// The path is appended as given, so it brings its own slash: "/a" on port 8080 ends in ":8080/a".
std::string HTTPTestServer::Url(const std::string& path) const {
    return std::string(scheme_) + "://127.0.0.1:" + std::to_string(process_.Port()) + path;
}
