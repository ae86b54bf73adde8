#include "ScriptedPeer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer(const std::vector<std::string>& steps, const std::string& script) {
    std::vector<std::string> words{"python3", VLM_SOURCE_DIR "/connectors/tests/peers/" + script};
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
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    const std::string line = ReadLine();
    if (line.rfind("port ", 0) != 0)
        throw std::runtime_error("the peer did not start: " + line);
    port_ = std::stoi(line.substr(5));
}

ScriptedPeer::~ScriptedPeer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ != -1)
        close(output_);
}

std::string ScriptedPeer::ReadLine() {
    std::string line;
    char c;
    while (read(output_, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string ScriptedPeer::Received() {
    const std::string line = ReadLine();
    if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string bytes;
    if (line.rfind("received ", 0) != 0)
        return "(no report: " + line + ")";
    for (std::size_t i = 9; i + 1 < line.size(); i += 2)
        bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string ScriptedPeer::Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}
