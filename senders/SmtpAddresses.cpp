#include "senders/SmtpAddresses.h"

namespace smtp_addresses {
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}
} // namespace smtp_addresses

std::string KVBEnvelopeAddress(std::string_view mailbox) {
    if (const std::size_t open = mailbox.find('<'); open != std::string_view::npos) {
        mailbox.remove_prefix(open + 1);
        mailbox = mailbox.substr(0, mailbox.find('>'));
    }
    return std::string(smtp_addresses::Trimmed(mailbox));
}

void KVBAppendEnvelopeAddresses(std::string_view list, std::vector<std::string>& addresses) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = list.size();
        if (std::string address = KVBEnvelopeAddress(list.substr(start, end - start)); !address.empty())
            addresses.push_back(std::move(address));
        start = end + 1;
    }
}
