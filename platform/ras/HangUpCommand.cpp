/*
 * Starts one shell for the command, polls for its end until a deadline and reduces the outcome to
 * a bool: a failed spawn, a timeout, death by a signal and a non-zero exit status all come back as
 * false.
 */
#include "platform/ras/HangUpCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace vlm::ras {

namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

} // namespace

bool RunHangUpCommand(const std::string& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a command which hangs is killed with whatever it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid its group id, which is what kill(-child) below relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int failed =
        posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + kHangUpWait;
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, 0 means still running; an error gives -1, which ends the loop too and fails
    // the final test.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollInterval);
    if (ended == 0) {
        kill(-child, SIGKILL);
        // Reaps the killed shell, which would otherwise stay behind as a zombie.
        waitpid(child, &status, 0);
        return false;
    }
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vlm::ras
