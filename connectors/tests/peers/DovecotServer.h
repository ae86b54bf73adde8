// A private Dovecot (POP3 and IMAP on 127.0.0.1, free high ports) for the tests and benchmarks that need a
// real mail server. It runs in the foreground with its own configuration in a temporary folder; users live
// in a passwd-file with plain passwords and their mail in Maildirs owned by the dovecot user, since Dovecot
// refuses mail access as root. It is stopped and its folder removed when the object goes.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // The one instance of the program, started on first use and stopped at exit.
    static DovecotServer& Shared();

    int Pop3Port() const { return pop3Port_; }
    int ImapPort() const { return imapPort_; }
    const std::string& Folder() const { return folder_; }
    // Dovecot's own log (logins, failures, what each session did).
    std::string Log() const;

    // Adds the user (or replaces its password) with an empty Maildir; Dovecot sees it at the next login.
    // Returns in the second after the change (Dovecot reads the password file at most once a second).
    void AddUser(const std::string& user, const std::string& password);
    // Delivers the message text as it is into the user's Maildir (new/); returns the file's name.
    std::string SeedMessage(const std::string& user, const std::string& text);
    // Empties the user's Maildir (new/ and cur/).
    void ClearMailbox(const std::string& user);
    // The texts of the user's messages (new/ and cur/), in the order of their file names.
    std::vector<std::string> Messages(const std::string& user) const;

private:
    void Stop();
    void StopProcess();
    void WriteConfiguration() const;
    std::string Signature() const;
    // False when another server answers on one of the ports.
    bool WaitUntilListening();
    std::string Maildir(const std::string& user) const;

    std::string folder_;
    std::string configuration_;
    int pop3Port_ = 0;
    int imapPort_ = 0;
    pid_t pid_ = -1;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    unsigned seeded_ = 0;
    time_t passwdStamp_ = 0;
    // Rewritten as a whole into the passwd-file on each change.
    std::map<std::string, std::string> passwords_;
};
