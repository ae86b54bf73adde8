// A scripted TCP peer on 127.0.0.1 (peers/scripted_peer.py run by python3): it serves one connection,
// taking the steps it was given in order, and reports the bytes it kept. It is stopped when the
// object goes. Another script of peers/ taking steps of the same form may be named.
#pragma once

#include "platform/testing/PeerProcess.h"

#include <string>
#include <string_view>
#include <vector>

class ScriptedPeer {
public:
    explicit ScriptedPeer(const std::vector<std::string>& steps,
                          const std::string& script = "scripted_peer.py");

    int Port() const { return process_.Port(); }
    // Waits for the peer to finish its steps; the bytes its "read", "line", "drain" and "eof" steps
    // kept, "<eof>" where an "eof" step saw the other side close.
    std::string Received();

    // The bytes in lower-case hex, the form steps carry bytes in.
    static std::string Hex(std::string_view bytes);

    // Steps: sends the bytes as they are; sends the line and "\r\n"; reads one command line; reads
    // until the other side closes and marks it; pauses.
    static std::string Send(std::string_view bytes) { return "send:" + Hex(bytes); }
    static std::string Reply(std::string_view line) { return Send(std::string(line) + "\r\n"); }
    static std::string Line() { return "line"; }
    static std::string Eof() { return "eof"; }
    static std::string Pause(int ms) { return "pause:" + std::to_string(ms); }
    // Sends the bytes one at a time, ms apart; keeps "<gone>" and ends the script once the other side
    // has closed.
    static std::string Drip(int ms, std::string_view bytes) {
        return "drip:" + std::to_string(ms) + ":" + Hex(bytes);
    }

private:
    vlm::testing::PeerProcess process_;
};
