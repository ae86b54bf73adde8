#include "host/runtime/Logger.h"

#include "framework/layers/DescriptorText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

HRESULT FromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    default:
        return E_FAIL;
    }
}

void AppendEscaped(std::string& line, BSTR text) {
    if (!text)
        return;
    for (char c : KVBAnsiText(text)) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\0':
            line += "\\0";
            break;
        default:
            line += c;
        }
    }
}

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (char c = text[++i]) {
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case '0':
            out += '\0';
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string LocalTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes line at the end of the file, which is at start; a line that fails half-way is cut off
// again, so that every entry starts a line of its own.
bool AppendLine(int fd, off_t start, const std::string& line) {
    if (WriteAll(fd, line))
        return true;
    int error = errno;
    if (::ftruncate(fd, start) != 0) {
        // Nothing more can be done; the write's error is the one to report.
    }
    errno = error;
    return false;
}

bool ParseLong(std::string_view text, LONG& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

HRESULT CKVBLogger::FinalConstruct() {
    path_ = vlm::LogFolder() + "/velmora.log";
    return S_OK;
}

void CKVBLogger::FinalRelease() {
    CloseLocked();
}

HRESULT CKVBLogger::get_Filename(BSTR* name) {
    if (!name)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    std::u16string wide = vlm::AnsiToWide(path_);
    *name = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKVBLogger::put_Filename(BSTR name) {
    if (!name || SysStringLen(name) == 0)
        return E_INVALIDARG;
    std::string path = KVBAnsiText(name);
    std::lock_guard lock(mutex_);
    if (path != path_) {
        CloseLocked();
        path_ = std::move(path);
    }
    return S_OK;
}

HRESULT CKVBLogger::Open() {
    std::lock_guard lock(mutex_);
    return OpenLocked();
}

HRESULT CKVBLogger::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
    return S_OK;
}

HRESULT CKVBLogger::OpenLocked() {
    if (fd_ >= 0)
        return S_OK;
    std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    std::error_code ignored; // a folder that cannot be made fails the open below
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 || RememberOpenFile())
        return fd_ >= 0 ? S_OK : FromErrno(errno);
    const int error = errno;
    CloseLocked();
    return FromErrno(error);
}

void CKVBLogger::CloseLocked() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

HRESULT CKVBLogger::Write(LONG lType, LONG lPID, BSTR bstrSource, BSTR bstrDescription, VARIANT* pOffset) {
    VARIANT offset{};
    offset.vt = VT_EMPTY;
    if (pOffset)
        *pOffset = offset;
    std::string line;
    {
        std::lock_guard lock(mutex_);
        HRESULT hr = OpenLocked();
        if (FAILED(hr))
            return hr;
        line = LocalTimeNow() + "\t" + std::to_string(lType) + "\t" + std::to_string(lPID) + "\t";
        AppendEscaped(line, bstrSource);
        line += '\t';
        AppendEscaped(line, bstrDescription);
        line += '\n';
        // Other processes may append to the same file: the lock keeps the end where the line goes.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        off_t start = PrepareEndLocked(line.size());
        bool written = start >= 0 && AppendLine(fd_, start, line);
        int error = errno;
        ::flock(fd_, LOCK_UN);
        if (!written)
            return FromErrno(error);
        if (start <= INT32_MAX) {
            offset.vt = VT_I4;
            offset.lVal = static_cast<LONG>(start);
        }
    }
    if (pOffset)
        *pOffset = offset;
    Fire<IKVBLogEvents>([&](IKVBLogEvents* sink) { sink->OnLogEvent(lPID, lType, offset); });
    return S_OK;
}

void CKVBLogger::SetRotation(std::uint64_t rotateBytes, int keptFiles) {
    std::lock_guard lock(mutex_);
    rotateBytes_ = rotateBytes;
    keptFiles_ = keptFiles;
}

off_t CKVBLogger::PrepareEndLocked(std::size_t bytes) {
    for (;;) {
        // One stat of the name serves both questions: while it still names the open file (same device
        // and inode), its size is that file's.
        struct stat named {};
        const bool renamed =
            ::stat(path_.c_str(), &named) != 0 || named.st_dev != openDevice_ || named.st_ino != openInode_;
        const bool full =
            !renamed && named.st_size > 0 && static_cast<std::uint64_t>(named.st_size) + bytes > rotateBytes_;
        // Every writer holds the lock while it appends, so the size read under it is where the line goes.
        if (!renamed && !full)
            return named.st_size;
        if (!renamed)
            RenameFilesLocked();
        // The locked file is let go only once the next one is open and locked.
        const int next = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (next < 0)
            return -1;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = next;
        if (!RememberOpenFile())
            return -1;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

bool CKVBLogger::RememberOpenFile() {
    struct stat open {};
    if (::fstat(fd_, &open) != 0)
        return false;
    openDevice_ = open.st_dev;
    openInode_ = open.st_ino;
    return true;
}

void CKVBLogger::RenameFilesLocked() {
    const auto numbered = [this](int n) { return path_ + "." + std::to_string(n); };
    ::unlink(numbered(keptFiles_).c_str());
    for (int n = keptFiles_ - 1; n >= 1; --n)
        ::rename(numbered(n).c_str(), numbered(n + 1).c_str());
    if (keptFiles_ > 0)
        ::rename(path_.c_str(), numbered(1).c_str());
    else
        ::unlink(path_.c_str());
}

namespace vlm {

std::string LogFolder() {
    return (std::filesystem::path(RegistryHome()).parent_path() / "logs").string();
}

std::optional<LogEntry> ReadLogEntry(const std::string& path, LONG offset) {
    if (offset < 0)
        return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string line;
    char before = '\n';
    bool atLineStart = offset == 0 || (::pread(fd, &before, 1, offset - 1) == 1 && before == '\n');
    if (atLineStart) {
        char buffer[4096];
        off_t position = offset;
        for (;;) {
            ssize_t n = ::pread(fd, buffer, sizeof buffer, position);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::string_view chunk(buffer, static_cast<std::size_t>(n));
            std::size_t end = chunk.find('\n');
            line.append(chunk.substr(0, end));
            if (end != std::string_view::npos)
                break;
            position += n;
        }
    }
    ::close(fd);

    std::string_view fields[5];
    std::string_view rest = line;
    for (int i = 0; i < 4; ++i) {
        std::size_t tab = rest.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        fields[i] = rest.substr(0, tab);
        rest.remove_prefix(tab + 1);
    }
    fields[4] = rest;
    LogEntry entry;
    if (fields[0].empty() || rest.find('\t') != std::string_view::npos || !ParseLong(fields[1], entry.type) ||
        !ParseLong(fields[2], entry.pid))
        return std::nullopt;
    entry.time = fields[0];
    entry.source = Unescape(fields[3]);
    entry.description = Unescape(fields[4]);
    return entry;
}

} // namespace vlm
