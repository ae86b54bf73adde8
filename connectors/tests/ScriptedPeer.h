// A scripted TCP peer on 127.0.0.1 (peers/scripted_peer.py run by python3): it serves one connection,
// taking the steps it was given ("send:HEX", "pause:MS", "read:N", "drain", "close"), and reports
// the bytes it kept. It is stopped when the object goes. Another script of peers/ taking the same
// kind of steps may be named.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ScriptedPeer {
public:
    explicit ScriptedPeer(const std::vector<std::string>& steps,
                          const std::string& script = "scripted_peer.py");
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int Port() const { return port_; }
    // Waits for the peer to finish its steps; the bytes its "read" and "drain" steps kept.
    std::string Received();

    // "send:" with the bytes in hex.
    static std::string Send(const std::string& bytes);

private:
    std::string ReadLine();

    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};
