#include "host/RuleSetFile.h"

#include "framework/persistence/PersistTextStream.h"
#include "framework/text/TextFunctions.h"
#include "host/HexWord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace vlm::host {

namespace {

// The class id of each "component" header line of text, counted.
std::map<std::string, std::size_t> BlockCounts(std::string_view text) {
    std::map<std::string, std::size_t> counts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line.substr(first, 9) != "component")
            continue;
        const std::size_t open = line.find('{', first);
        const std::size_t close = line.find('}', open);
        if (open != std::string_view::npos && close != std::string_view::npos)
            ++counts[std::string(line.substr(open, close - open + 1))];
    }
    return counts;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Flushes the folder so that a rename in it outlives a crash; a failure only weakens that.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

std::string LoadRuleSetFile(const std::string& path, ComPtr<IKVBRuleArray>& rules) {
    ComPtr<IStream> stream;
    HRESULT hr = SHCreateStreamOnFileA(path.c_str(), STGM_READ, stream.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return "cannot read " + path + ": error " + HexWord(hr);
    CKVBTextBuffer<256> header;
    while (header.ReadStreamLine(stream.Get()) > 0) {
        header.Trim(" \t");
        if (header.Length() > 0)
            break;
    }
    if (KVBCompareTextN(header.CStr(), "component", 9, FALSE) != 0)
        return path + " holds no component block";
    ComPtr<IUnknown> object;
    hr = IKVBPersistTextStream_GetComponent(stream.Get(), header.CStr(), nullptr,
                                            object.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return "cannot load " + path + ": error " + HexWord(hr);
    if (!object)
        return path + ": the class of its first block cannot be made (is it registered?)";
    if (FAILED(QueryInterfaceTo(object.Get(), rules)))
        return path + " does not start with a rule set";
    return {};
}

std::string RuleSetText(IKVBRuleArray* rules, std::string& text) {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = IKVBPersistTextStream_SaveComponent(stream.Get(), rules, nullptr, 0);
    STATSTG stat{};
    if (SUCCEEDED(hr))
        hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr))
        hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) {
        text.assign(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
        ULONG read = 0;
        hr = stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
        text.resize(read);
    }
    return FAILED(hr) ? "the rule set cannot be written as text: error " + HexWord(hr) : std::string();
}

std::size_t MissingBlocks(std::string_view before, std::string_view after) {
    const std::map<std::string, std::size_t> kept = BlockCounts(after);
    std::size_t missing = 0;
    for (const auto& [clsid, count] : BlockCounts(before)) {
        const auto found = kept.find(clsid);
        const std::size_t there = found == kept.end() ? 0 : found->second;
        missing += count > there ? count - there : 0;
    }
    return missing;
}

std::string ReplaceFileText(const std::string& path, std::string_view text) {
    const auto failure = [&](int error) { return "cannot save " + path + ": " + std::strerror(error); };
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error)
        return "cannot save " + path + ": " + error.message();
    struct stat old {};
    if (stat(target.c_str(), &old) != 0)
        return failure(errno);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    bool written = fchmod(fd, old.st_mode & 07777) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int cause = errno;
    if (close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (written && rename(temp.c_str(), target.c_str()) == 0) {
        SyncFolder(target.parent_path());
        return {};
    }
    if (written)
        cause = errno;
    unlink(temp.c_str());
    return failure(cause);
}

void UnlinkRules(IKVBRuleArray* rules) {
    LONG size = 0;
    rules->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        if (SUCCEEDED(rules->get_Item(i, rule.ReleaseAndGetAddressOf())) && rule)
            rule->put_RuleArray(nullptr);
    }
}

} // namespace vlm::host
