/*
 * Asks the kernel for an interface's flags through a short-lived datagram socket and maps them to
 * a LinkState; a failure to open that socket reads as Missing too.
 */
#include "platform/ras/LinkState.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vlm::ras {

LinkState InterfaceState(const std::string& interfaceName) {
    // IFNAMSIZ counts the terminating null, which the zeroed request supplies after the copied
    // name.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return LinkState::Missing;
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return LinkState::Missing;
    ifreq request{};
    std::memcpy(request.ifr_name, interfaceName.c_str(), interfaceName.size());
    const bool found = ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    close(probe);
    if (!found)
        return LinkState::Missing;
    const int wanted = IFF_UP | IFF_RUNNING;
    return (request.ifr_flags & wanted) == wanted ? LinkState::Connected : LinkState::Dialling;
}

} // namespace vlm::ras
