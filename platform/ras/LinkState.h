// The state of a network interface, which is what a phone-book entry's connection is on Linux.
#pragma once

#include <string>

namespace vlm::ras {

enum class LinkState {
    Missing,   // no such interface: the entry has no connection
    Dialling,  // there, but not yet both up and running
    Connected, // IFF_UP and IFF_RUNNING
};

LinkState InterfaceState(const std::string& interfaceName);

} // namespace vlm::ras
