#include "DovecotServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Dovecot forks its login and mail processes after the master listens; a slow machine under a parallel
// build still starts it within this.
constexpr auto kStartLimit = std::chrono::seconds(20);
// Starts that may find their ports taken by a Dovecot of another test program before one succeeds.
constexpr int kStartAttempts = 5;

int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s >= 0)
            close(s);
        throw std::runtime_error("no free loopback port");
    }
    close(s);
    return ntohs(address.sin_port);
}

// The first line a server on the port sends, empty when nothing accepts there.
std::string Greeting(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string line;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const timeval wait{2, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char c = 0;
        while (line.size() < 512 && read(s, &c, 1) == 1 && c != '\n')
            line += c;
    }
    close(s);
    return line;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (std::string& word : copy)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
}

} // namespace

DovecotServer::DovecotServer() {
    const passwd* entry = getpwnam("dovecot");
    if (entry == nullptr)
        throw std::runtime_error("there is no dovecot user (scripts/install-deps installs Dovecot)");
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;

    // Dovecot's sockets live in base_dir: a short path keeps them under the length a socket name allows.
    char pattern[] = "/tmp/vlm-dovecot.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(folder_ + "/home");
    chown((folder_ + "/home").c_str(), uid_, gid_);
    std::ofstream(folder_ + "/passwd").flush();
    configuration_ = folder_ + "/dovecot.conf";
    // Test programs start their Dovecots side by side: a port found free can be taken by another one before
    // this one binds it, so a start that finds its ports taken picks new ones.
    for (int attempt = 1;; ++attempt) {
        pop3Port_ = FreeLoopbackPort();
        // The port just let go may come back at once: two listeners on one port stop Dovecot.
        do
            imapPort_ = FreeLoopbackPort();
        while (imapPort_ == pop3Port_);
        WriteConfiguration();
        pid_ = fork();
        if (pid_ == 0) {
            const int output = open((folder_ + "/dovecot.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            execlp("dovecot", "dovecot", "-F", "-c", configuration_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        try {
            if (WaitUntilListening())
                return;
            StopProcess();
            if (attempt == kStartAttempts)
                throw std::runtime_error("Dovecot found its ports taken " + std::to_string(attempt) +
                                         " times");
        } catch (...) {
            Stop();
            throw;
        }
    }
}

DovecotServer::~DovecotServer() {
    Stop();
}

void DovecotServer::Stop() {
    StopProcess();
    if (!folder_.empty() && std::getenv("VLM_KEEP_DOVECOT") == nullptr) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    folder_.clear();
}

void DovecotServer::StopProcess() {
    if (pid_ > 0) {
        Run({"doveadm", "-c", configuration_, "stop"});
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + kStartLimit;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > limit) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
}

DovecotServer& DovecotServer::Shared() {
    static DovecotServer server;
    return server;
}

void DovecotServer::WriteConfiguration() const {
    std::ofstream conf(configuration_);
    conf << "protocols = pop3 imap\n"
            "listen = 127.0.0.1\n"
            "base_dir = "
         << folder_ << "/run\n"
         << "state_dir = " << folder_ << "/state\n"
         << "log_path = " << folder_ << "/dovecot.log\n"
         << "ssl = no\n"
            "disable_plaintext_auth = no\n"
            "auth_mechanisms = plain login\n"
            // Tells this instance's greeting from that of another one that took the same port.
            "login_greeting = "
         << Signature()
         << "\n"
            // Tests give wrong passwords on purpose: no delay after one, and no penalty for the next logins.
            "auth_failure_delay = 0\n"
            "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
            // The mail processes run as the dovecot user, whose id is below Dovecot's default floor.
            "first_valid_uid = "
         << uid_ << "\nfirst_valid_gid = " << gid_ << "\n"
         << "mail_location = maildir:~/Maildir\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN "
         << folder_ << "/passwd\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << uid_ << " gid=" << gid_ << " home=" << folder_
         << "/home/%u\n}\n"
         << "service pop3-login {\n  inet_listener pop3 {\n    port = " << pop3Port_
         << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
         << "service imap-login {\n  inet_listener imap {\n    port = " << imapPort_
         << "\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n";
}

std::string DovecotServer::Signature() const {
    return "vlm-dovecot " + fs::path(folder_).filename().string();
}

bool DovecotServer::WaitUntilListening() {
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    for (;;) {
        const std::string pop3 = Greeting(pop3Port_), imap = Greeting(imapPort_);
        const bool pop3Ours = pop3.find(Signature()) != std::string::npos;
        const bool imapOurs = imap.find(Signature()) != std::string::npos;
        if (pop3Ours && imapOurs)
            return true;
        if ((!pop3.empty() && !pop3Ours) || (!imap.empty() && !imapOurs))
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            const std::string out = ReadFile(folder_ + "/dovecot.out") + Log();
            if (out.find("Address already in use") != std::string::npos)
                return false;
            throw std::runtime_error("Dovecot stopped at start: " + out);
        }
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("Dovecot does not listen: " + Log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string DovecotServer::Log() const {
    return ReadFile(folder_ + "/dovecot.log");
}

std::string DovecotServer::Maildir(const std::string& user) const {
    return folder_ + "/home/" + user + "/Maildir";
}

void DovecotServer::AddUser(const std::string& user, const std::string& password) {
    const std::string home = folder_ + "/home/" + user;
    for (const char* sub : {"", "/Maildir", "/Maildir/cur", "/Maildir/new", "/Maildir/tmp"}) {
        fs::create_directories(home + sub);
        chown((home + sub).c_str(), uid_, gid_);
    }
    passwords_[user] = password;
    // Written aside and renamed: Dovecot re-reads the file when it changes and must never see half of it.
    const std::string path = folder_ + "/passwd";
    {
        std::ofstream out(path + ".new", std::ios::trunc);
        for (const auto& [name, secret] : passwords_)
            out << name << ":{PLAIN}" << secret << "\n";
    }
    // Dovecot re-reads the file only when its time stamp moves, and stamps have whole seconds: each
    // version gets a later one, so two changes within one second are both seen.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    passwdStamp_ = std::max<time_t>(passwdStamp_ + 1, now);
    const timespec times[2] = {{passwdStamp_, 0}, {passwdStamp_, 0}};
    utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
    fs::rename(path + ".new", path);
    // Dovecot reads the file again at most once a second: a login still in the second of this change
    // could find the old file, so the change returns once that second has passed.
    const auto written = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::this_thread::sleep_until(written + std::chrono::seconds(1));
}

std::string DovecotServer::SeedMessage(const std::string& user, const std::string& text) {
    // Maildir names sort by their leading number: the messages keep the order they were seeded in.
    char name[64];
    std::snprintf(name, sizeof name, "%010u.M%uP%d.vlm", 1000000000u + seeded_, seeded_, getpid());
    ++seeded_;
    const std::string box = Maildir(user);
    const std::string temporary = box + "/tmp/" + name;
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
    }
    chown(temporary.c_str(), uid_, gid_);
    fs::rename(temporary, box + "/new/" + name);
    return name;
}

void DovecotServer::ClearMailbox(const std::string& user) {
    const std::string box = Maildir(user);
    for (const char* sub : {"/new", "/cur"})
        for (const auto& file : fs::directory_iterator(box + sub))
            fs::remove(file.path());
}

std::vector<std::string> DovecotServer::Messages(const std::string& user) const {
    const std::string box = Maildir(user);
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* sub : {"/new", "/cur"})
        for (const auto& file : fs::directory_iterator(box + sub))
            files.emplace_back(file.path().filename().string(), file.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (const auto& file : files)
        texts.push_back(ReadFile(file.second));
    return texts;
}
