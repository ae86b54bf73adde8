// A process that only forwards bytes between each client it accepts on a loopback port and a
// connection of its own to an upstream loopback port, one thread per direction: what a second hop
// costs a POP3 session without any work on what passes.
#pragma once

#include <string>
#include <vector>

namespace vlm::bench {

// The argument that makes bench_pop3 run the relay (RunByteRelay) in place of its own work.
inline constexpr const char* kByteRelayArgument = "--byte-relay";

// The command that starts this program again as the relay toward 127.0.0.1:upstreamPort.
std::vector<std::string> ByteRelayCommand(int upstreamPort);

// The relay's process: prints "listening on 127.0.0.1:PORT" and serves until it is killed. Answers
// only when it cannot listen.
int RunByteRelay(int upstreamPort);

} // namespace vlm::bench
