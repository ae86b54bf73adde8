#include "HTTPTestServer.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

HTTPTestServer::HTTPTestServer(Transport transport) {
    const bool tls = transport == Transport::TlsSelfSigned;
    scheme_ = tls ? "https" : "http";
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execlp("python3", "python3", VLM_SOURCE_DIR "/output/tests/peers/http_server.py",
               tls ? "--tls" : nullptr, nullptr);
        _exit(127);
    }
    close(ends[1]);
    std::string line;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(ends[0]);
    if (line.rfind("port ", 0) != 0)
        throw std::runtime_error("the HTTP server did not start: " + line);
    port_ = std::stoi(line.substr(5));
}

HTTPTestServer::~HTTPTestServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string HTTPTestServer::Url(const std::string& path) const {
    return std::string(scheme_) + "://127.0.0.1:" + std::to_string(port_) + path;
}
