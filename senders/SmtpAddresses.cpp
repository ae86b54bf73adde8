#include "senders/SmtpAddresses.h"

namespace smtp_addresses {
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The first position from start, outside a quoted name ("..." with "\" escapes), whose byte stop takes.
template <class Stop> std::size_t FirstOutsideQuotes(std::string_view text, std::size_t start, Stop&& stop) {
    bool quoted = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (stop(c)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Where the piece from start ends: at the next "," or ";" outside a quoted name and angle brackets.
std::size_t PieceEnd(std::string_view list, std::size_t start) {
    bool angled = false;
    const std::size_t end = FirstOutsideQuotes(list, start, [&](char c) {
        if (c == '<' || c == '>')
            angled = c == '<';
        return !angled && (c == ',' || c == ';');
    });
    return end == std::string_view::npos ? list.size() : end;
}

// The first "<" outside a quoted name: one inside it is the name's.
std::size_t AngleStart(std::string_view mailbox) {
    return FirstOutsideQuotes(mailbox, 0, [](char c) { return c == '<'; });
}
} // namespace smtp_addresses

std::string KVBEnvelopeAddress(std::string_view mailbox) {
    if (const std::size_t open = smtp_addresses::AngleStart(mailbox); open != std::string_view::npos) {
        mailbox.remove_prefix(open + 1);
        mailbox = mailbox.substr(0, mailbox.find('>'));
    }
    return std::string(smtp_addresses::Trimmed(mailbox));
}

void KVBAppendEnvelopeAddresses(std::string_view list, std::vector<std::string>& addresses) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = smtp_addresses::PieceEnd(list, start);
        if (std::string address = KVBEnvelopeAddress(list.substr(start, end - start)); !address.empty())
            addresses.push_back(std::move(address));
        start = end + 1;
    }
}
