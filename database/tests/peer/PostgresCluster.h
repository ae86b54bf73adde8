// A private PostgreSQL 15 cluster for one test program: made in a temporary folder by initdb, started
// by pg_ctl on a free loopback port (as the unprivileged "postgres" user when the tests run as root),
// with the user "vlm" whose password is kPostgresPassword, and stopped and removed at the end.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline constexpr const char* kPostgresBin = "/usr/lib/postgresql/15/bin";
inline constexpr const char* kPostgresDriverPath = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so";
inline constexpr const char* kPostgresPassword = "Sesame-7";

class PostgresCluster {
public:
    static PostgresCluster& Instance() {
        static PostgresCluster cluster;
        return cluster;
    }

    bool Start() {
        if (started_)
            return true;
        std::string pattern = (std::filesystem::temp_directory_path() / "vlm-pg-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return false;
        folder_ = pattern;
        std::ofstream(folder_ + "/pw") << kPostgresPassword << "\n";
        if (geteuid() == 0 && !Shell("chown -R postgres " + folder_))
            return false;
        if (!AsOwner(std::string(kPostgresBin) + "/initdb -D " + folder_ +
                     "/data -U vlm --pwfile=" + folder_ + "/pw -E UTF8 --no-locale --auth=scram-sha-256 > " +
                     folder_ + "/initdb.log 2>&1"))
            return false;
        // A port found free can be taken by another test program's server before this one binds it: a
        // start that finds it taken tries another.
        for (int attempt = 1; attempt <= kStartAttempts && !started_; ++attempt) {
            port_ = FreePort();
            started_ = Control("start");
            if (!started_ && Log().find("Address already in use") == std::string::npos)
                break;
        }
        return started_;
    }
    // Stops the server and starts it again: every connection made before is dead afterwards.
    bool Restart() { return Control("restart"); }
    bool Stop() { return Control("stop"); }
    bool Resume() { return Control("start"); }
    ~PostgresCluster() {
        if (started_)
            Control("stop");
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    std::string Connection(const std::string& password = kPostgresPassword) const {
        return "Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kPostgresDriverPath) +
               ";Server=127.0.0.1;Port=" + std::to_string(port_) +
               ";Database=postgres;UID=vlm;PWD=" + password + "\"";
    }

private:
    static constexpr int kStartAttempts = 5;

    PostgresCluster() = default;

    std::string Log() const {
        std::ifstream in(folder_ + "/server.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static int FreePort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        close(s);
        return ntohs(address.sin_port);
    }
    static bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }
    bool AsOwner(const std::string& command) const {
        if (geteuid() != 0)
            return Shell(command);
        return Shell("runuser -u postgres -- sh -c '" + command + "'");
    }
    bool Control(const std::string& verb) const {
        const std::string options =
            "-p " + std::to_string(port_) + " -k " + folder_ + " -c listen_addresses=127.0.0.1";
        return AsOwner(std::string(kPostgresBin) + "/pg_ctl -D " + folder_ + "/data -l " + folder_ +
                       "/server.log -w -m fast -o \"" + options + "\" " + verb + " > /dev/null 2>&1");
    }

    std::string folder_;
    int port_ = 0;
    bool started_ = false;
};
