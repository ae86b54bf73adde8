// A plain POP3 client over a blocking loopback socket with a receive buffer: the baseline that the
// benchmarks compare velmora's retrievals with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm::bench {

class PlainPop3 {
public:
    // Connects to 127.0.0.1:port; raises std::runtime_error.
    explicit PlainPop3(int port);
    ~PlainPop3();
    PlainPop3(const PlainPop3&) = delete;
    PlainPop3& operator=(const PlainPop3&) = delete;

    void Send(std::string_view line);
    // The received text up to and with terminator.
    std::string ReadUntil(std::string_view terminator);
    // Sends line and reads its one-line answer, raising unless it is "+OK".
    std::string Command(std::string_view line);

private:
    int fd_ = -1;
    std::string buffer_;
};

struct Pop3Retrieval {
    double seconds = 0;    // from the first RETR to the last end line
    std::size_t bytes = 0; // the answers' bytes, status and end lines included
    std::string checksum;  // a digest of what was received
};

// Logs in as user, RETRs messages 1..messages one after the other and QUITs.
Pop3Retrieval RetrieveAll(int port, const std::string& user, const std::string& password,
                          std::size_t messages);
// clients sessions at once, the k-th RETRing the k-th share of messages 1..messages; timed from the
// first RETR to the last end line, the checksum joining the shares' digests in order.
Pop3Retrieval RetrieveShared(int port, const std::string& user, const std::string& password,
                             std::size_t messages, std::size_t clients);

} // namespace vlm::bench
