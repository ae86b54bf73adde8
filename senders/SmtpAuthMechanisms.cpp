/*
 * Reads the reply line by line up to the first AUTH line and splits the rest of that line at
 * blanks.
 */
#include "senders/SmtpAuthMechanisms.h"

#include <strings.h>

std::vector<std::string> KVBParseAuthMechanisms(std::string_view ehloText) {
    std::vector<std::string> mechanisms;
    std::size_t start = 0;
    while (start < ehloText.size()) {
        std::size_t end = ehloText.find('\n', start);
        if (end == std::string_view::npos)
            end = ehloText.size();
        std::string line(ehloText.substr(start, end - start));
        start = end + 1;
        std::erase(line, '\r');
        // Skips the reply code and its separator: in "250-AUTH PLAIN" the keyword starts at offset
        // 4 and the names at 9. Case is ignored.
        if (line.size() <= 4 || strncasecmp(line.c_str() + 4, "AUTH ", 5) != 0)
            continue;
        std::size_t at = 9;
        while (at < line.size()) {
            const std::size_t from = line.find_first_not_of(' ', at);
            if (from == std::string::npos)
                break;
            // For the last name find gives npos, which min turns into the line's end.
            const std::size_t to = std::min(line.find(' ', from), line.size());
            mechanisms.push_back(line.substr(from, to - from));
            at = to;
        }
        break;
    }
    return mechanisms;
}
