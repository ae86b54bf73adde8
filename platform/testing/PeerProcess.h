// A peer program a test starts (a Python server, a scripted peer) with its standard output on a pipe:
// its first line announces the loopback port it listens on, "port N" unless the caller names another
// text that the port follows. The program is found on PATH.
// It is stopped (SIGTERM, then waited for) when the object goes, unless the test waited for its end.
#pragma once

#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vlm::testing {

class PeerProcess {
public:
    // Throws std::runtime_error "the <what> did not start: <its first line>" when it announces no port.
    PeerProcess(std::vector<std::string> words, const std::string& what,
                const std::string& announcement = "port ") {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], STDOUT_FILENO);
            close(ends[0]);
            close(ends[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(ends[1]);
        output_ = ends[0];
        const std::string line = ReadLine();
        if (line.rfind(announcement, 0) != 0) {
            Stop();
            throw std::runtime_error("the " + what + " did not start: " + line);
        }
        port_ = std::stoi(line.substr(announcement.size()));
    }
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int Port() const { return port_; }

    // The next line of its output, without the line break; empty once it closed its output.
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(output_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // For a program whose later output nobody reads: its pipe must not fill up and stall it.
    void CloseOutput() {
        if (output_ != -1)
            close(output_);
        output_ = -1;
    }

    // Waits for the program to end by itself.
    void Wait() {
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // A peer that has not ended a while after SIGTERM (a server stuck on a client) is killed, so that a
    // test never waits on its teardown.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            constexpr int kTermWaitSteps = 1000; // of 5 ms
            int step = 0;
            while (waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (++step == kTermWaitSteps)
                    kill(pid_, SIGKILL);
                usleep(5000);
            }
            pid_ = -1;
        }
        CloseOutput();
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};

} // namespace vlm::testing
