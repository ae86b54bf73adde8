/*
 * Starts a program with its standard input and output redirected, waits for it and fills an
 * Outcome from its exit status and resource usage. If the start fails, the Outcome keeps its
 * defaults, with ok false.
 */
#include "bench/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace vlm::bench {

Outcome Spawn(const std::string& program, const std::vector<std::string>& args, const ChildFiles& files) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!files.input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, files.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, files.output.c_str(),
                                     O_WRONLY | O_CREAT | (files.append ? O_APPEND : O_TRUNC), 0644);
    // The pointers borrow from program and args, which outlive the call; the list must end in a
    // null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // Unlike waitpid, wait4 also hands back the resource usage of this one child.
        wait4(pid, &status, 0, &usage);
        outcome.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // User and system time added: 1 s + 1 s and 700000 + 600000 microseconds give 3.3.
        outcome.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        outcome.peakKilobytes = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return outcome;
}

} // namespace vlm::bench
