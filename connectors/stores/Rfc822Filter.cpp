#include "connectors/stores/Rfc822Filter.h"

#include "accounts/AccountFlags.h"
#include "connectors/stores/ServedSize.h"
#include "connectors/stores/StoreSettings.h"
#include "connectors/stores/TextFileLines.h"
#include "connectors/stores/UniqueUids.h"
#include "framework/interfaces/LogTypes.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Seconds from 1601-01-01, where file times count from, to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

// The file's creation time as a file time (100 ns ticks since 1601); its change of content where
// the file system keeps no creation time.
std::int64_t CreationTimeOf(int fd) {
    struct statx info {};
    std::int64_t seconds = 0, nanoseconds = 0;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &info) == 0) {
        const statx_timestamp& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        seconds = time.tv_sec;
        nanoseconds = time.tv_nsec;
    }
    return (seconds + kFileTimeEpochOffset) * kFileTimeTicksPerSecond + nanoseconds / 100;
}

std::string Upper(std::string_view text) {
    std::string upper;
    for (char c : text)
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

// The names in folder in byte order, so the list does not depend on the file system's order.
// *error receives the system's error number when the folder cannot be read.
std::vector<std::string> NamesIn(const std::string& folder, int* error) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) {
        *error = errno;
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The CRC-32 of the file's bytes; of those read before a failure.
std::uint32_t FileCrc(const std::string& path) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return static_cast<std::uint32_t>(crc);
    std::vector<Bytef> buffer(65536);
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;)
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    close(fd);
    return static_cast<std::uint32_t>(crc);
}
} // namespace

std::string CKVBRFC822Filter::UidOf(std::string_view fileName, std::uint32_t size, std::uint32_t timeLow) {
    std::string name;
    for (char c : fileName.substr(0, fileName.find('.')))
        if (c != ' ')
            name += c;
    const std::size_t dot = fileName.rfind('.');
    const std::string extension = dot == std::string_view::npos ? "MSG" : Upper(fileName.substr(dot + 1));
    return "VLM105:" + Upper(name) + ":" + extension + ":" + std::to_string(size) + ":" +
           std::to_string(timeLow);
}

std::string CKVBRFC822Filter::Folder() const {
    std::string folder = KVBStoreText(Account(), "Directory");
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

void CKVBRFC822Filter::ReportFileError(std::string_view path, std::string_view message, int code,
                                       bool answer) {
    Log(kKVBLogError, KVBFileErrorReport(path, message, code));
    if (answer)
        QueueReply("-ERR\r\n");
}

HRESULT CKVBRFC822Filter::LockMaildrop() {
    const std::string folder = Folder();
    // An empty folder would be the root: its files would be listed and deleted as messages.
    if (folder.empty()) {
        Log(kKVBLogError, "Login refused: the account's Directory is empty");
        return E_FAIL;
    }
    const std::string path = CKVBStoreLock::PathFor(Account(), kKVBRfc822CustomLock, folder);
    return lock_.Take(path, KVBStoreText(Account(), "LockFiles"),
                      "Can't lock file: ", [this](LONG type, std::string_view text) { Log(type, text); });
}

HRESULT CKVBRFC822Filter::UnlockMaildrop() {
    lock_.Release();
    return S_OK;
}

HRESULT CKVBRFC822Filter::LoadMessageList() {
    Messages().RemoveAll();
    const std::string folder = Folder();
    if (folder.empty())
        return E_FAIL;
    std::string mask = KVBStoreText(Account(), "Mask");
    if (!(KVBStoreFlags(Account()) & kKVBRfc822Mask) || mask == "*.*")
        mask.clear();
    // A folder that cannot be read would look like an empty mailbox to the client.
    int error = 0;
    const std::vector<std::string> names = NamesIn(folder, &error);
    if (error != 0) {
        ReportFileError(folder, "Can't read message folder: ", error, false);
        return E_FAIL;
    }
    HRESULT result = S_OK;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        if ((!mask.empty() && !KVBWildcardMatch(mask, name)) ||
            strcasecmp(path.c_str(), lock_.Path().c_str()) == 0)
            continue;
        // Sub-folders, devices and pipes are no messages; a pipe would also block the open.
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            continue;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 || fstat(fd, &info) != 0) {
            ReportFileError(path, "Can't open message file: ", errno, false);
            if (fd >= 0)
                close(fd);
            result = E_FAIL;
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            close(fd);
            continue;
        }
        KVBBrokerMessageRecord record;
        record.Locator = path;
        record.SourceLength = static_cast<DWORD>(info.st_size);
        record.Time = CreationTimeOf(fd);
        record.Uid = UidOf(name, record.SourceLength, static_cast<std::uint32_t>(record.Time));
        // The size the client is told is that of the text as served, read through once.
        CKVBTextFileLines file(fd);
        KVBServedSize size;
        bool text = false;
        for (std::uint64_t length = 0; file.SkipLine(length);) {
            size.AddLine(length);
            text = text || length > 0;
        }
        if (file.Error() != 0) {
            ReportFileError(path, "Can't read message file: ", file.Error(), false);
            result = E_FAIL;
            continue;
        }
        // A file of line ends alone, or none, holds no message (yet): served, it would be an empty one
        // that a client's DELE removes while its writer may still be at it.
        if (!text)
            continue;
        record.Size = size.Octets();
        Messages().Add(record);
    }
    KVBMakeUidsUnique(Messages(), [this](LONG index) { return FileCrc(Messages()[index].Locator); });
    return result;
}

HRESULT CKVBRFC822Filter::ReadHeader(LONG index, std::string& buffer) {
    const std::string& path = Messages()[index].Locator;
    CKVBTextFileLines file(path);
    if (!file.IsOpen()) {
        ReportFileError(path, "Can't open file for reading: ", file.Error(), true);
        return E_FAIL;
    }
    for (std::string line; file.Next(line);) {
        buffer.append(line).append("\r\n");
        if (line.empty())
            break;
    }
    if (file.Error() != 0) {
        ReportFileError(path, "Can't open file for reading: ", file.Error(), true);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKVBRFC822Filter::ReadMessage(LONG index, std::string& buffer) {
    const KVBBrokerMessageRecord& record = Messages()[index];
    CKVBTextFileLines file(record.Locator);
    if (!file.IsOpen()) {
        ReportFileError(record.Locator, "Can't open file for reading: ", file.Error(), true);
        return E_FAIL;
    }
    QueueStatusLine(record.Size);
    for (std::string line; file.Next(line);) {
        line += "\r\n";
        buffer.append(line);
        OnSourceData(line);
    }
    // Part of the answer may have left already: the base ends it, so no "-ERR" is queued here.
    if (file.Error() != 0) {
        ReportFileError(record.Locator, "Can't open file for reading: ", file.Error(), false);
        return E_FAIL;
    }
    CompleteHeader(buffer);
    return S_OK;
}

HRESULT CKVBRFC822Filter::ReadTopText(LONG index, std::int64_t,
                                      const std::function<bool(std::string_view)>& take) {
    const std::string& path = Messages()[index].Locator;
    CKVBTextFileLines file(path);
    if (!file.IsOpen()) {
        ReportFileError(path, "Can't open file for reading:", file.Error(), false);
        return S_FALSE;
    }
    for (std::string line; file.Next(line);)
        if (!take(line.append("\r\n")))
            return S_OK;
    if (file.Error() != 0) {
        ReportFileError(path, "Can't open file for reading:", file.Error(), false);
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CKVBRFC822Filter::CommitDeletions() {
    return RemoveMarkedMessages([this](const KVBBrokerMessageRecord& record) {
        if (unlink(record.Locator.c_str()) == 0)
            return true;
        ReportFileError(record.Locator, "Can't delete file: ", errno, false);
        return false;
    });
}

HRESULT CKVBRFC822Filter::OnQUIT() {
    return QuitReportingUndeleted();
}
