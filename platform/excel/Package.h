// A workbook file's zip archive, held in memory: parts are read from the copy taken when the file was
// opened, and a save copies every part it does not replace byte for byte (compressed data included)
// into a new archive (WorkbookFile writes it).
#pragma once

#include "platform/excel/Limits.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct zip;

namespace vlm::excel {

class Package {
public:
    // Throws ComError when the bytes are no zip archive, a damaged one or too large.
    explicit Package(std::string bytes);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // The stored name of a part, found without regard to case as part names are; empty when absent.
    std::string Find(const std::string& name) const;
    // The part's inflated bytes; throws ComError when it is missing, damaged or beyond limit.
    std::string Read(const std::string& name, uint64_t limit = kMaxPartBytes) const;

    // A new archive of every entry in its order, the replaced ones with their new bytes.
    std::string Rebuild(const std::map<std::string, std::string>& replaced) const;

private:
    std::unique_ptr<std::string> bytes_;
    zip* archive_ = nullptr;
};

// A fresh archive of the given parts, in order.
std::string BuildPackage(const std::vector<std::pair<std::string, std::string>>& parts);

} // namespace vlm::excel
