// What the tests of `velmora broker` against real mail clients share: accounts written with
// `velmora accounts add` in a temporary home, the broker started as its own process on a free
// loopback port, and the clients (Python poplib, getmail6, fetchmail) run against it.
#pragma once

#include "platform/testing/TempHome.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace vlm::testing {

// A command's exit status (-1 when it did not end normally) and its output, stderr included.
struct PeerRun {
    int status = -1;
    std::string output;
};

// Runs command with /bin/sh.
PeerRun RunShell(const std::string& command);
// Quotes text as one word of a /bin/sh command line.
std::string ShellWord(const std::string& text);

// The Python helper of connectors/tests/peers/ named file.
std::string PeerScript(const std::string& file);

class BrokerPeer {
public:
    // The rules the broker runs unless a test names others: a Subject beginning "Order " is marked.
    static const std::string kDefaultRules;

    // Registers the libraries in home; the accounts file lies there.
    explicit BrokerPeer(const TempHome& home);
    ~BrokerPeer();
    BrokerPeer(const BrokerPeer&) = delete;
    BrokerPeer& operator=(const BrokerPeer&) = delete;

    // `velmora accounts add KIND NAME SETTING...` with the password given on standard input; its
    // error output ("" when it succeeded).
    std::string AddAccount(const std::string& kind, const std::string& name, const std::string& password,
                           const std::vector<std::string>& settings);
    // Starts `velmora broker --listen 127.0.0.1:0 --accounts FILE rules` and reads the address it
    // prints; false (with the reason in Failure()) when it did not start.
    bool Start(const std::string& rules = kDefaultRules);
    // SIGTERM and wait; its exit status (-1 when it was not running or did not exit).
    int Stop();
    // SIGKILL and wait: the broker leaves everything as it was.
    void Kill();

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    const std::string& AccountsFile() const { return accounts_; }
    std::string Failure() const;
    // The host's log file.
    std::string Log() const;

private:
    const TempHome& home_;
    std::string accounts_;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
    pid_t pid_ = -1;
};

// Python's poplib: runs connectors/tests/peers/pop3_client.py with the given actions (see there);
// its JSON report on standard output.
PeerRun RunPoplib(const BrokerPeer& broker, const std::string& user, const std::string& password,
                  const std::vector<std::string>& actions);

// getmail6's SimplePOP3Retriever into the Maildir maildir (made when missing), with delete = true
// when remove is set; work holds its rc file and state. Without readAll it fetches only messages
// whose identifiers its state in work does not hold yet.
PeerRun RunGetmail(const BrokerPeer& broker, const std::string& user, const std::string& password,
                   const std::string& maildir, const std::string& work, bool remove, bool readAll = true);

// fetchmail with an rc file of mode 0600 in work, each message handed to an MDA that stores it as a
// file of its own in folder; keep adds --keep, uidl --uidl (its seen list in work).
PeerRun RunFetchmail(const BrokerPeer& broker, const std::string& user, const std::string& password,
                     const std::string& folder, const std::string& work, bool keep, bool uidl);

// The files of folder (full paths) in name order.
std::vector<std::string> FilesIn(const std::string& folder);

} // namespace vlm::testing
