// What the `velmora check` tests against the shared Dovecot have in common: a temporary home with the
// libraries registered, accounts added with `velmora accounts add`, the command run to its end or
// started as its own process (--loop) with its output read line by line.
#pragma once

#include "host/tests/VelmoraRun.h"
#include "host/tests/peer/BrokerPeer.h"
#include "platform/testing/TempHome.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace vlm::testing {

// The rules of the tests: a Subject beginning "Order " matches MarkOrders.
inline const std::string kCheckRules = VLM_SOURCE_DIR "/host/tests/data/broker-rules.txt";

class CheckPeer {
public:
    CheckPeer() : accounts_(home_) {}

    // Adds an account of kind on 127.0.0.1:port that logs in as user with password.
    void AddAccount(const std::string& kind, const std::string& name, const std::string& user,
                    const std::string& password, int port, const std::vector<std::string>& settings = {});
    // `velmora check --accounts FILE RULES NAME...`, with the tests' rules unless given.
    Outcome Check(const std::vector<std::string>& names = {}, const std::string& rules = kCheckRules) const;
    // `velmora accounts --accounts FILE set NAME SETTING...`; raises when it fails.
    void Set(const std::string& name, const std::vector<std::string>& settings) const;
    // The value of key in the account's block of the accounts file ("" when there is none).
    std::string Stored(const std::string& name, const std::string& key) const;
    std::string Log() const { return accounts_.Log(); }
    const TempHome& Home() const { return home_; }
    const std::string& AccountsFile() const { return accounts_.AccountsFile(); }

private:
    TempHome home_;
    BrokerPeer accounts_;
};

// `velmora check --loop` as its own process; its stdout is read a line at a time.
class CheckLoop {
public:
    CheckLoop(const CheckPeer& peer, const std::vector<std::string>& names);
    ~CheckLoop();
    CheckLoop(const CheckLoop&) = delete;
    CheckLoop& operator=(const CheckLoop&) = delete;

    // The next line it prints; "" once it closed its output or after seconds without a line.
    std::string NextLine(int seconds);
    // SIGTERM and wait; its exit status (-1 when it did not exit normally).
    int Stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// Adds the users to the shared Dovecot with empty mailboxes.
void AddDovecotUsers(const std::vector<std::string>& users, const std::string& password);

// A text message from sender@example.org with the subject and body given.
std::string CheckMessage(const std::string& subject, const std::string& body = "A line of text.\r\n");

} // namespace vlm::testing
