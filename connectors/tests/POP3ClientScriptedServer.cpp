/*
 * Runs a Python script as a child process and reads its reports through a pipe on its stdout. The
 * constructor hands over the steps as arguments and blocks until the child prints "port N", so
 * Port() is ready for a client at once. Received() then reads the one report line that follows and
 * reaps the child, clearing pid_ so that the destructor does not signal it again.
 */
#include "POP3ClientScriptedServer.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

POP3ClientScriptedServer::POP3ClientScriptedServer(const std::vector<std::string>& steps) {
    const std::string script = VLM_SOURCE_DIR "/connectors/tests/peers/pop3_scripted_server.py";
    std::vector<std::string> words{"python3", script};
    words.insert(words.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execvp("python3", argv.data());
        _exit(127);
    }
    // With the parent's copy of the write end closed, a child that exits gives ReadLine an end of
    // file instead of an endless wait.
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    const std::string line = ReadLine();
    if (line.rfind("port ", 0) != 0)
        throw std::runtime_error("the server did not start: " + line);
    port_ = std::stoi(line.substr(5));
}

POP3ClientScriptedServer::~POP3ClientScriptedServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ != -1)
        close(output_);
}

std::string POP3ClientScriptedServer::ReadLine() {
    std::string line;
    char c;
    while (read(output_, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string POP3ClientScriptedServer::Received() {
    const std::string line = ReadLine();
    if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (line.rfind("received ", 0) != 0)
        return "(no report: " + line + ")";
    std::string bytes;
    // Starts after the 9 characters of "received " and takes two hex digits per byte: "4f4b"
    // becomes "OK".
    for (std::size_t i = 9; i + 1 < line.size(); i += 2)
        bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string POP3ClientScriptedServer::Send(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string step = "send:";
    for (unsigned char c : bytes) {
        step += digits[c >> 4];
        step += digits[c & 15];
    }
    return step;
}
