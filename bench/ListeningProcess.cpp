/*
 * Runs a program as a child with its standard output on a pipe, reads the first line byte by byte
 * and takes the port number after the fixed prefix.
 */
#include "bench/ListeningProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace vlm::bench {

ListeningProcess::ListeningProcess(const std::string& what, const std::string& program,
                                   const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        // The child's standard output now is the pipe, so the original descriptors can go.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held this end open, read would not report end of file if the child exited
    // without printing.
    close(out[1]);
    std::string printed;
    char c = 0;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n')
        printed += c;
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (printed.rfind(prefix, 0) != 0) {
        // The destructor does not run when a constructor throws.
        Stop();
        throw std::runtime_error(what + " did not start: " + printed);
    }
    port_ = std::stoi(printed.substr(prefix.size()));
}

ListeningProcess::~ListeningProcess() {
    Stop();
}

void ListeningProcess::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace vlm::bench
