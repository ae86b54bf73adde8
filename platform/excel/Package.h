// A workbook file's zip archive, held in memory: parts are read from the copy taken when the file was
// opened, and a save copies every part it does not replace byte for byte (compressed data included)
// into a new archive that replaces the file in one rename.
#pragma once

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

    // The whole file, bounded by kMaxWorkbookFileBytes; throws ComError when it cannot be read.
    static std::string ReadFile(const std::string& path);

    // The stored name of a part, found without regard to case as part names are; empty when absent.
    std::string Find(const std::string& name) const;
    // The part's inflated bytes; throws ComError when it is missing, damaged or beyond kMaxPartBytes.
    std::string Read(const std::string& name) const;

    // A new archive of every entry in its order, the replaced ones with their new bytes.
    std::string Rebuild(const std::map<std::string, std::string>& replaced) const;
    // Writes bytes to a temporary file beside path and renames it over path, keeping the old file's
    // permissions; the old file stays whole when anything fails (throws ComError).
    static void ReplaceFile(const std::string& path, const std::string& bytes);

private:
    std::unique_ptr<std::string> bytes_;
    zip* archive_ = nullptr;
};

// A fresh archive of the given parts, in order.
std::string BuildPackage(const std::vector<std::pair<std::string, std::string>>& parts);

} // namespace vlm::excel
