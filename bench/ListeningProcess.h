// A benchmark's child process that serves on a loopback port and prints it first, as
// "listening on 127.0.0.1:PORT"; stopped with SIGTERM when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vlm::bench {

class ListeningProcess {
public:
    // Runs program with args (args[0] its name); raises std::runtime_error naming what when the process
    // prints no port.
    ListeningProcess(const std::string& what, const std::string& program,
                     const std::vector<std::string>& args);
    ~ListeningProcess();
    ListeningProcess(const ListeningProcess&) = delete;
    ListeningProcess& operator=(const ListeningProcess&) = delete;
    int Port() const { return port_; }

private:
    void Stop();

    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace vlm::bench
