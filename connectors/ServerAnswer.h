// A mail server's answer line as the clients put it into a failure's words: the server's own reason
// (a refused login, a folder it does not have) reaches the user, not only the log. The line is hostile
// input: its line end is dropped, other control bytes show as '?', and it is cut after
// kMaxServerAnswerBytes.
#pragma once

#include <string>
#include <string_view>

// Longer than any reason a server gives; a line past it is noise or an attack on the terminal.
inline constexpr std::size_t kMaxServerAnswerBytes = 200;

inline std::string KVBServerAnswerText(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    const bool cut = line.size() > kMaxServerAnswerBytes;
    std::string text(line.substr(0, kMaxServerAnswerBytes));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return cut ? text + "..." : text;
}
