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
        const std::string_view line = message.substr(start, end - start);
        if (!line.empty() && line.front() == '.')
            text += '.';
        for (const char c : line)
            if (c != '\r')
                text += c;
        text += "\r\n";
        start = end + 1;
    }
    text += "\r\n.\r\n";
    return text;
}
