/*
 * Asks the system for the host name and the resolver for its canonical form, falling back step by
 * step.
 */
#include "senders/HeloDomain.h"

#include <climits>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

std::string KVBLocalHeloDomain() {
    // Zero-filled and passed one byte short, so the name stays terminated even if cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "[127.0.0.1]";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string domain = name;
    if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname && found->ai_canonname[0] != '\0')
            domain = found->ai_canonname;
        freeaddrinfo(found);
    }
    return domain;
}
