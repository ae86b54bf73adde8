// A process that only forwards bytes between each client it accepts on a loopback port and a
// connection of its own to an upstream loopback port, one thread per direction: what a second hop
// costs a POP3 session without any work on what passes.
#pragma once

#include <sys/types.h>

namespace vlm::bench {

class ByteRelay {
public:
    // The argument that makes the program run the relay (RunByteRelay) in place of its own work.
    static constexpr const char* kArgument = "--byte-relay";

    // Starts this program again as the relay toward 127.0.0.1:upstreamPort; raises
    // std::runtime_error.
    explicit ByteRelay(int upstreamPort);
    ~ByteRelay();
    ByteRelay(const ByteRelay&) = delete;
    ByteRelay& operator=(const ByteRelay&) = delete;
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The relay's process: prints "listening on 127.0.0.1:PORT" and serves until it is killed. Answers
// only when it cannot listen.
int RunByteRelay(int upstreamPort);

} // namespace vlm::bench
