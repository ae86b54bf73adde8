/*
 * Runs a python3 script from the tests' peers folder with the steps as its arguments, and turns
 * the one line it reports back into bytes. A line of another form comes back as text, so a failed
 * comparison shows it.
 */
#include "ScriptedPeer.h"

namespace scripted_peer {
std::vector<std::string> Words(const std::vector<std::string>& steps, const std::string& script) {
    std::vector<std::string> words{"python3", VLM_SOURCE_DIR "/connectors/tests/peers/" + script};
    words.insert(words.end(), steps.begin(), steps.end());
    return words;
}
} // namespace scripted_peer

ScriptedPeer::ScriptedPeer(const std::vector<std::string>& steps, const std::string& script)
    : process_(scripted_peer::Words(steps, script), "peer") {}

std::string ScriptedPeer::Received() {
    const std::string line = process_.ReadLine();
    process_.Wait();
    std::string bytes;
    if (line.rfind("received ", 0) != 0)
        return "(no report: " + line + ")";
    // Starts after the 9 characters of "received " and takes two digits a byte: "received 0d0a"
    // gives CR and LF.
    for (std::size_t i = 9; i + 1 < line.size(); i += 2)
        bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string ScriptedPeer::Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}
