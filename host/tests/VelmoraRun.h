// Runs the velmora command as its own process against a temporary VELMORA_HOME, with its output
// captured in files of that home.
#pragma once

#include "platform/testing/TempHome.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vlm::testing {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// This process's environment without the variables named.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        bool drop = false;
        for (const std::string& name : names)
            drop = drop || variable.compare(0, name.size() + 1, name + "=") == 0;
        if (!drop)
            kept.push_back(variable);
    }
    return kept;
}

// Runs velmora with args, in environment when given, else in this process's; with input (when given)
// as its standard input.
inline Outcome Velmora(const TempHome& home, const std::vector<std::string>& args,
                       const std::vector<std::string>* environment = nullptr,
                       const std::string* input = nullptr) {
    std::string outPath = home.Path() + "/stdout", errPath = home.Path() + "/stderr";
    const std::string inPath = home.Path() + "/stdin";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        std::ofstream(inPath, std::ios::binary | std::ios::trunc) << *input;
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(VELMORA_PATH)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (const std::string& variable : *environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    Outcome run;
    if (posix_spawn(&pid, VELMORA_PATH, &actions, nullptr, argv.data(),
                    environment ? envp.data() : environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    if (input)
        std::remove(inPath.c_str());
    return run;
}

// velmora with args as its own process, its standard output a pipe whose read end is left in *output
// and its standard error the file errPath; its process id, or -1 (and *output -1) when it did not start.
inline pid_t SpawnVelmora(const std::vector<std::string>& args, const std::string& errPath, int* output) {
    *output = -1;
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(VELMORA_PATH)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, VELMORA_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    *output = out[0];
    return pid;
}

// SIGTERM to the process *pid and a wait for it; its exit status (-1 when it did not exit normally,
// or when *pid is -1), and *pid -1.
inline int TerminateProcess(pid_t* pid) {
    if (*pid < 0)
        return -1;
    kill(*pid, SIGTERM);
    int status = 0;
    const pid_t ended = waitpid(*pid, &status, 0);
    *pid = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vlm::testing
