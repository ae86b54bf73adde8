#include "platform/print/ChildRun.h"

#include "platform/win32/LastError.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vlm::print {
namespace {

// How often a running child is looked at: short against the renderer's second or so.
constexpr auto kChildPollInterval = std::chrono::milliseconds(20);
// The tail of a helper's output that can hold its last complaint.
constexpr std::streamoff kOutputTailBytes = 16 * 1024;

} // namespace

ChildOutcome RunChild(const std::vector<std::string>& arguments, const std::string& outputFile,
                      std::chrono::milliseconds timeLimit) {
    ChildOutcome outcome;
    // Its own name as it calls itself in its complaints ("lp: ..."), not the path.
    const std::string name = arguments[0].substr(arguments[0].rfind('/') + 1);
    std::vector<char*> argv = {const_cast<char*>(name.c_str())};
    for (std::size_t i = 1; i < arguments.size(); ++i)
        argv.push_back(const_cast<char*>(arguments[i].c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    const int error = posix_spawn(&child, arguments[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        outcome.error = Win32ErrorFromErrno(error);
        return outcome;
    }
    outcome.started = true;

    // The child is looked at without reaping it, so its pid (its group's id) cannot be taken by another
    // process before the group has been killed.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    for (;;) {
        siginfo_t info{};
        const int looked = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((looked == 0 && info.si_pid == child) || (looked < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(kChildPollInterval);
    }
    // The group's leftovers go with it (they are not our children: init reaps them).
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!outcome.timedOut && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

std::string LastLines(const std::string& path, int count, bool (*keep)(const std::string& line)) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return std::string();
    const std::streamoff size = file.tellg();
    file.seekg(size > kOutputTailBytes ? size - kOutputTailBytes : 0);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && (!keep || keep(line)))
            lines.push_back(line);
    }
    std::string joined;
    const std::size_t first = lines.size() > static_cast<std::size_t>(count) ? lines.size() - count : 0;
    for (std::size_t i = first; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : "; ") + lines[i];
    return joined;
}

} // namespace vlm::print
