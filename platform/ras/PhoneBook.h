// The phone book: an INI file of one section per entry, "[Entry name]", with the keys "Interface=" (the
// network interface the entry's link appears as, e.g. pppd's "ppp0") and "HangUp=" (the command that ends
// the link, e.g. "poff provider"). Keys are matched ignoring case; other keys, blank lines and lines
// beginning with ';' or '#' are passed over. A section named twice adds to the first.
#pragma once

#include <string>
#include <vector>

namespace vlm::ras {

struct PhoneBookEntry {
    std::string name;
    std::string interfaceName;
    std::string hangUp;
};

// The default phone book: VelmoraHome()/rasphone.pbk.
std::string DefaultPhoneBookPath();

// The entries of the file at path in the file's order; false when the file cannot be opened.
bool ReadPhoneBook(const std::string& path, std::vector<PhoneBookEntry>& entries);

} // namespace vlm::ras
