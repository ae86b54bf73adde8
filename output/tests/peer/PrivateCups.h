// A private CUPS scheduler for the printing tests: cupsd in the foreground with its own configuration in a
// temporary folder, listening on a free loopback port, with one raw queue "test" (a file device) that is
// the server's default. CUPS_SERVER points every CUPS client of the process at it. Job files are kept, so
// a test reads what a job printed from the spool. Stopped, and its folder removed, when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class PrivateCups {
public:
    PrivateCups() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-cups-XXXXXX").string();
        folder_ = mkdtemp(pattern.data()) ? pattern : "";
        // The scheduler runs its helpers as its unprivileged user, who writes the device's file.
        std::filesystem::permissions(folder_, std::filesystem::perms::all);
        for (const char* sub : {"spool", "cache", "state", "tmp", "log", "ppd"})
            std::filesystem::create_directories(folder_ + "/" + sub);
        std::ofstream(folder_ + "/cups-files.conf")
            << "FileDevice Yes\nServerRoot " << folder_ << "\nRequestRoot " << folder_ << "/spool\nCacheDir "
            << folder_ << "/cache\nStateDir " << folder_ << "/state\nTempDir " << folder_
            << "/tmp\nAccessLog " << folder_ << "/log/access_log\nErrorLog " << folder_
            << "/log/error_log\nPageLog " << folder_ << "/log/page_log\n";
        // A port found free can be taken by another test program's server before cupsd binds it: a
        // scheduler that stops at start is started again on another.
        for (int attempt = 1; attempt <= kStartAttempts; ++attempt)
            if (Start())
                break;
        if (pid_ < 0)
            ADD_FAILURE() << "cupsd did not start; see " << folder_ << "/log/error_log";
        Admin("-p test -E -v file:" + folder_ + "/out.pdf -m raw");
        Admin("-d test");
        setenv("CUPS_SERVER", Server().c_str(), 1);
    }
    ~PrivateCups() {
        Stop();
        unsetenv("CUPS_SERVER");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

    // The document of a job, from the spooler's answer "request id is test-N (1 file(s))"; empty when
    // the answer names no job.
    std::string JobFile(const std::string& answer) const {
        const std::size_t dash = answer.find("test-");
        if (dash == std::string::npos)
            return std::string();
        char name[32];
        std::snprintf(name, sizeof name, "/spool/d%05d-001", std::atoi(answer.c_str() + dash + 5));
        return folder_ + name;
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    static constexpr int kStartAttempts = 5;

    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    // Starts cupsd on a free port; true once it listens there, else false with no scheduler left.
    bool Start() {
        port_ = FreePort();
        std::filesystem::remove(folder_ + "/log/error_log");
        std::ofstream(folder_ + "/cupsd.conf")
            << "Listen 127.0.0.1:" << port_ << "\nLogLevel warn\nPreserveJobFiles Yes\n"
            << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            << "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
            << "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
        pid_ = fork();
        if (pid_ == 0) {
            // A test killed halfway takes its scheduler with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (folder_ + "/cupsd.conf").c_str(), "-s",
                  (folder_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // cupsd runs on when it cannot listen, and says so in its log.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            std::ifstream log(folder_ + "/log/error_log");
            const std::string logged(std::istreambuf_iterator<char>(log), {});
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1;
            if (pid_ < 0 || logged.find("Unable to open listen socket") != std::string::npos)
                break;
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        Stop();
        return false;
    }
    void Admin(const std::string& arguments) const {
        const std::string command = "/usr/sbin/lpadmin -h " + Server() + " " + arguments + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};
