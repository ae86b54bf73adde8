#include "platform/win32/Process.h"

#include "platform/win32/CommandLine.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vlm {
namespace process {

// The search path a login shell would use when the host's environment has no PATH.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
constexpr std::size_t kReadChunk = 64u << 10;

enum class FileKind { Missing, NotExecutable, Executable };

FileKind KindOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return FileKind::Missing;
    if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0)
        return FileKind::NotExecutable;
    return FileKind::Executable;
}

std::optional<std::string> SearchPath(const std::string& name) {
    const char* variable = std::getenv("PATH");
    std::string_view path = variable && *variable ? variable : kDefaultSearchPath;
    std::optional<std::string> notExecutable;
    while (true) {
        std::size_t colon = path.find(':');
        std::string_view folder = path.substr(0, colon);
        std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
        FileKind kind = KindOf(candidate);
        if (kind == FileKind::Executable)
            return candidate;
        if (kind == FileKind::NotExecutable && !notExecutable)
            notExecutable = candidate;
        if (colon == std::string_view::npos)
            return notExecutable;
        path.remove_prefix(colon + 1);
    }
}

bool EndsWithExe(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd, int (*makePipe)(int[2], int)) {
    int ends[2];
    if ((makePipe ? makePipe : pipe2)(ends, O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    return true;
}

// Writes all of the input unless the program stops reading or stop becomes readable (the program has
// ended or its time is up). SIGPIPE is blocked on this thread so a closed pipe is an error, not a death.
DWORD WriteError(int error) {
    return error == EPIPE ? ERROR_BROKEN_PIPE : Win32ErrorFromErrno(error);
}

// ERROR_SUCCESS when all was written, else the error of the write that failed.
DWORD WriteAll(int fd, const std::string& input, int stop,
               ssize_t (*writeInput)(int, const void*, std::size_t)) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    DWORD error = ERROR_SUCCESS;
    std::size_t written = 0;
    while (written < input.size()) {
        pollfd waits[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            error = WriteError(errno);
            break;
        }
        if (waits[1].revents != 0) {
            error = ERROR_BROKEN_PIPE;
            break;
        }
        ssize_t count = (writeInput ? writeInput : write)(fd, input.data() + written, input.size() - written);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = WriteError(errno);
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    return error;
}

int MillisecondsLeft(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline)
        return -1;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

} // namespace process

std::optional<std::string> FindProgram(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.find('/') != std::string::npos) {
        if (process::KindOf(path) == process::FileKind::Missing && process::EndsWithExe(path) &&
            process::KindOf(path.substr(0, path.size() - 4)) != process::FileKind::Missing)
            return path.substr(0, path.size() - 4);
        return path;
    }
    if (auto found = process::SearchPath(path))
        return found;
    if (process::EndsWithExe(path))
        return process::SearchPath(path.substr(0, path.size() - 4));
    return std::nullopt;
}

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

ProcessResult RunProcess(const std::string& commandLine, const ProcessOptions& options) {
    return RunProcess(SplitCommandLine(commandLine), options);
}

ProcessResult RunProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    ProcessResult result;
    if (arguments.empty() || arguments.front().empty()) {
        result.error = ERROR_INVALID_PARAMETER;
        return result;
    }
    std::optional<std::string> path = FindProgram(arguments.front());
    if (!path || process::KindOf(*path) == process::FileKind::Missing) {
        result.error = ERROR_FILE_NOT_FOUND;
        return result;
    }
    if (process::KindOf(*path) == process::FileKind::NotExecutable) {
        result.error = ERROR_ACCESS_DENIED;
        return result;
    }

    process::Fd inputRead, inputWrite, outputRead, outputWrite, stopRead, stopWrite;
    if (!process::MakePipe(inputRead, inputWrite, options.makePipe) ||
        !process::MakePipe(outputRead, outputWrite, options.makePipe) ||
        !process::MakePipe(stopRead, stopWrite, options.makePipe)) {
        result.error = Win32ErrorFromErrno(errno);
        result.pipeFailed = true;
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The program starts with no signal blocked or ignored, whatever the host does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawnError = posix_spawn(&child, path->c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    inputRead.Close();
    outputWrite.Close();
    if (spawnError != 0) {
        result.error = Win32ErrorFromErrno(spawnError);
        return result;
    }
    result.started = true;
    // Non-blocking, so a program that stops reading cannot hold the writer past the stop signal.
    fcntl(inputWrite.get(), F_SETFL, fcntl(inputWrite.get(), F_GETFL) | O_NONBLOCK);

    DWORD inputError = ERROR_SUCCESS;
    std::thread writer([&] {
        inputError = process::WriteAll(inputWrite.get(), options.input, stopRead.get(), options.writeInput);
        inputWrite.Close();
    });

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeLimit)
        deadline = std::chrono::steady_clock::now() + *options.timeLimit;
    std::string chunk(process::kReadChunk, '\0');
    while (true) {
        pollfd wait{outputRead.get(), POLLIN, 0};
        int ready = poll(&wait, 1, process::MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            result.timedOut = true;
            break;
        }
        ssize_t count = read(outputRead.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        std::size_t room = options.maxOutput - std::min(options.maxOutput, result.output.size());
        std::size_t kept = std::min(room, static_cast<std::size_t>(count));
        result.output.append(chunk, 0, kept);
        if (kept < static_cast<std::size_t>(count))
            result.outputTruncated = true;
    }

    int status = 0;
    if (result.timedOut)
        kill(child, SIGKILL);
    while (true) {
        pid_t done = waitpid(child, &status, deadline ? WNOHANG : 0);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        if (done == 0) {
            if (!result.timedOut && process::MillisecondsLeft(deadline) == 0) {
                result.timedOut = true;
                kill(child, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    outputRead.Close();
    // The program has ended: input nobody will read any more is not worth waiting for.
    (void)!write(stopWrite.get(), "", 1);
    writer.join();
    result.inputCut = inputError != ERROR_SUCCESS;
    result.inputError = inputError;

    if (WIFEXITED(status) && !result.timedOut)
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace vlm
