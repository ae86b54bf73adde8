// The POP3 and IMAP account pages' talks with their servers, through the connectors library's socket
// connector and clients (created through the registrator chain, not locally) and the host's logger:
// "Test Account" of both kinds and the folder listing behind the IMAP "Select...". Each shows the
// wait cursor while it talks and reports its outcome in a message box and the log; none changes the
// account.
#pragma once

#include "platform/com/Types.h"

#include <string>

// What the Server and Advanced pages hold at the moment of the command.
struct KVBServerSettings {
    std::string server; // ANSI
    std::string login;
    std::string password;
    LONG port = 0;
    LONG timeout = 0; // ms
};

struct KVBServerCheckResult {
    bool succeeded = false;
    std::string message; // what the box showed and the log got
};

// Connects, logs in and counts the waiting messages: "Connection to HOST:PORT succeeded, N messages"
// ("no" for none); on any failure the raised description and a line break (when one was raised),
// then "Connection to HOST:PORT failed, view log for details.". A missing logger or system object is
// a failure. Logged under "POP3 Checker", type 0 or 2; the box is "Test Connection".
KVBServerCheckResult KVBTestPop3Account(const KVBServerSettings& settings);

// Connects and logs in: "IMAPConnector connection OK", else the raised description, "\r\n" and
// "IMAPConnector connection failed" (logged with type 2). The box is "VLM Connection".
KVBServerCheckResult KVBTestImapAccount(const KVBServerSettings& settings);

// Lists the server's folders into *delimiters and *folders (one line per folder, line for line). A
// failure is reported as KVBTestImapAccount reports one, and answers false.
bool KVBLoadImapFolders(const KVBServerSettings& settings, std::string& delimiters, std::string& folders);
// The line written once the folder dialog has run, whatever its outcome.
void KVBLogImapFoldersLoaded();
