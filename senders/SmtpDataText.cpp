#include "senders/SmtpDataText.h"

std::string KVBSmtpDataText(std::string_view message) {
    std::string text;
    // Dots and CR LF add a little; one reservation keeps a large message to one copy.
    text.reserve(message.size() + message.size() / 10 + 8);
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string_view::npos)
            end = message.size();
        std::string_view line = message.substr(start, end - start);
        if (end < message.size() && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '.')
            text += '.';
        if (line.find('\r') == std::string_view::npos) {
            text.append(line);
        } else {
            // A receiver that takes a bare CR for a line end must not meet a line "." inside the message
            // (SMTP smuggling): a "." after a bare CR is doubled as one at a line start is.
            for (std::size_t i = 0; i < line.size(); ++i) {
                text += line[i];
                if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '.')
                    text += '.';
            }
        }
        text += "\r\n";
        start = end + 1;
    }
    text += ".\r\n";
    return text;
}
