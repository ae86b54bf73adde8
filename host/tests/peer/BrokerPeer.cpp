/*
 * Runs the velmora broker as a child process and drives real POP3 clients against it through the
 * shell. A BrokerPeer registers its home on construction, takes accounts through AddAccount, and
 * learns its host and port from the line the broker prints during Start. The Run functions read
 * that address, so they need a Start that returned true. Each one builds a command line, passes it
 * to RunShell and returns the client's status and output.
 */
#include "host/tests/peer/BrokerPeer.h"

#include "host/tests/VelmoraRun.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vlm::testing {

namespace {
constexpr std::string_view kListening = "listening on ";

// A process ended by a signal gives -1, and so does pclose's own failure value of -1, which does
// not decode as a normal exit.
int ExitStatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The temporary stream closes at the end of its statement, so the text is written out before a
// client opens the path. The chmod sets the exact mode whatever the umask was.
std::string WriteWork(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
    return path;
}
// Lets every user pass through the folders above path, so a client run as another user reaches it.
void LetOthersThrough(const std::string& path) {
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path();
         !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        // Only the search bit for others is added and the remaining bits are kept: 0700 becomes
        // 0701, which lets a user pass through without listing the folder.
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0 && !(info.st_mode & S_IXOTH))
            chmod(folder.c_str(), (info.st_mode & 07777) | S_IXOTH);
    }
}
} // namespace

const std::string BrokerPeer::kDefaultRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

PeerRun RunShell(const std::string& command) {
    PeerRun run;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char piece[4096];
        // Reading to end of file before pclose keeps a client with much output from blocking on a
        // full pipe.
        while (std::size_t got = fread(piece, 1, sizeof piece, pipe))
            run.output.append(piece, got);
        run.status = ExitStatusOf(pclose(pipe));
    }
    return run;
}

// Inside single quotes the shell treats only the quote itself specially, so each one closes the
// word, adds an escaped quote and reopens it: don't becomes 'don'\''t'.
std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string PeerScript(const std::string& file) {
    return VLM_SOURCE_DIR "/connectors/tests/peers/" + file;
}

// The peer keeps a reference to home, which must outlive it.
BrokerPeer::BrokerPeer(const TempHome& home) : home_(home), accounts_(home.Path() + "/accounts.dat") {
    Velmora(home_, {"register"});
}

BrokerPeer::~BrokerPeer() {
    Stop();
}

std::string BrokerPeer::AddAccount(const std::string& kind, const std::string& name,
                                   const std::string& password, const std::vector<std::string>& settings) {
    // An account without a password is added without the option: an empty input is refused.
    const bool withPassword = password.find_first_not_of("\r\n") != std::string::npos;
    std::vector<std::string> args{"accounts", "--accounts", accounts_, "add", kind, name};
    if (withPassword)
        args.push_back("--password-stdin");
    args.insert(args.end(), settings.begin(), settings.end());
    const Outcome run = Velmora(home_, args, nullptr, withPassword ? &password : nullptr);
    return run.status == 0 ? std::string() : run.err + run.out;
}

// Stopping first makes a second Start a restart, and the port may then differ, so clients must ask
// Port() again.
bool BrokerPeer::Start(const std::string& rules) {
    Stop();
    int out = -1;
    pid_ = SpawnVelmora({"broker", "--listen", "127.0.0.1:0", "--accounts", accounts_, rules},
                        home_.Path() + "/broker-stderr", &out);
    if (pid_ < 0)
        return false;
    std::string printed;
    char c = 0;
    // Blocks until the broker ends its first line or closes its output, so a broker that exits
    // early ends the wait too.
    while (read(out, &c, 1) == 1 && c != '\n')
        printed += c;
    close(out);
    const std::size_t colon = printed.rfind(':');
    if (!printed.starts_with(kListening) || colon == std::string::npos) {
        Stop();
        return false;
    }
    host_ = printed.substr(kListening.size(), colon - kListening.size());
    port_ = std::stoi(printed.substr(colon + 1));
    return true;
}

int BrokerPeer::Stop() {
    return TerminateProcess(&pid_);
}

void BrokerPeer::Kill() {
    if (pid_ < 0)
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaping the child leaves no zombie, and clearing pid_ afterwards keeps a later Kill from
    // signalling a number the system may have reused.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string BrokerPeer::Failure() const {
    return ReadFile(home_.Path() + "/broker-stderr");
}

std::string BrokerPeer::Log() const {
    return ReadFile(home_.Path() + "/logs/velmora.log");
}

PeerRun RunPoplib(const BrokerPeer& broker, const std::string& user, const std::string& password,
                  const std::vector<std::string>& actions) {
    std::string command = "python3 " + ShellWord(PeerScript("pop3_client.py")) + " " + broker.Host() + " " +
                          std::to_string(broker.Port()) + " " + ShellWord(user) + " " + ShellWord(password);
    for (const std::string& action : actions)
        command += " " + ShellWord(action);
    return RunShell(command);
}

PeerRun RunGetmail(const BrokerPeer& broker, const std::string& user, const std::string& password,
                   const std::string& maildir, const std::string& work, bool remove, bool readAll) {
    // A Maildir consists of these three folders, and getmail expects them to exist before it
    // delivers.
    for (const char* part : {"/cur", "/new", "/tmp"})
        std::filesystem::create_directories(maildir + part);
    std::filesystem::create_directories(work);
    const std::string rc =
        WriteWork(work + "/getmailrc",
                  "[retriever]\ntype = SimplePOP3Retriever\nserver = " + broker.Host() +
                      "\nport = " + std::to_string(broker.Port()) + "\nusername = " + user +
                      "\npassword = " + password + "\n\n[destination]\ntype = Maildir\npath = " + maildir +
                      "/\n\n[options]\nverbose = 1\nread_all = " + (readAll ? "true" : "false") +
                      "\ndelete = " + (remove ? "true" : "false") + "\n",
                  0600);
    // getmail refuses to deliver as root: it then runs as an ordinary user, who owns its folders.
    const bool asRoot = geteuid() == 0;
    if (asRoot)
        for (const std::string& folder : {maildir, work}) {
            // This comes after the rc file is written: with mode 0600 it is readable only to its
            // owner, so the chown must cover it too.
            LetOthersThrough(folder);
            RunShell("chown -R nobody " + ShellWord(folder));
        }
    return RunShell(std::string(asRoot ? "runuser -u nobody -- " : "") + "getmail --getmaildir " +
                    ShellWord(work) + " --rcfile " + ShellWord(rc));
}

PeerRun RunFetchmail(const BrokerPeer& broker, const std::string& user, const std::string& password,
                     const std::string& folder, const std::string& work, bool keep, bool uidl) {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(work);
    // The shell strips one level of quoting and fetchmail then splits this command again, so
    // neither path may contain spaces.
    const std::string mda = "python3 " + PeerScript("store_message.py") + " " + folder;
    const std::string rc =
        WriteWork(work + "/fetchmailrc",
                  "poll " + broker.Host() + " service " + std::to_string(broker.Port()) +
                      " protocol pop3 user \"" + user + "\" password \"" + password + "\" sslproto ''\n",
                  0600);
    // HOME, the pid file and the id file all lie in work, so runs sharing work share the seen
    // list. fetchmail exits with 1 when there was no mail to fetch, so a nonzero status need not
    // mean a failure.
    std::string command = "HOME=" + ShellWord(work) + " fetchmail --nosyslog --nodetach --fetchmailrc " +
                          ShellWord(rc) + " --pidfile " + ShellWord(work + "/fetchmail.pid") + " --mda " +
                          ShellWord(mda) + " --idfile " + ShellWord(work + "/fetchids");
    if (keep)
        command += " --keep";
    if (uidl)
        command += " --uidl";
    return RunShell(command);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ignored;
    // With the error code given, a missing folder yields an empty list instead of an exception.
    // Subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace vlm::testing
