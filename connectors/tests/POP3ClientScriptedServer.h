// A scripted POP3 server on 127.0.0.1 (peers/pop3_scripted_server.py run by python3): it serves one
// connection, taking its steps in order, and reports the command lines it read. Stopped when the
// object goes.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class POP3ClientScriptedServer {
public:
    explicit POP3ClientScriptedServer(const std::vector<std::string>& steps);
    ~POP3ClientScriptedServer();
    POP3ClientScriptedServer(const POP3ClientScriptedServer&) = delete;
    POP3ClientScriptedServer& operator=(const POP3ClientScriptedServer&) = delete;

    int Port() const { return port_; }
    // Waits for the server to finish its steps; what its "line" and "eof" steps kept, "<eof>" where
    // the client closed the connection.
    std::string Received();

    // Steps: sends the bytes as they are; sends the line and "\r\n"; reads one command line; waits
    // for the client to close; pauses.
    static std::string Send(std::string_view bytes);
    static std::string Reply(std::string_view line) { return Send(std::string(line) + "\r\n"); }
    static std::string Line() { return "line"; }
    static std::string Eof() { return "eof"; }
    static std::string Pause(int ms) { return "pause:" + std::to_string(ms); }

private:
    std::string ReadLine();

    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};
