#include "platform/com/Memory.h"
#include "platform/com/StreamObject.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct ErrnoResult {
    int error;
    HRESULT hr;
};

constexpr ErrnoResult kErrnoResults[] = {
    {ENOENT, STG_E_FILENOTFOUND},       {ENOTDIR, STG_E_PATHNOTFOUND},
    {ENAMETOOLONG, STG_E_PATHNOTFOUND}, {ELOOP, STG_E_PATHNOTFOUND},
    {EACCES, STG_E_ACCESSDENIED},       {EPERM, STG_E_ACCESSDENIED},
    {EROFS, STG_E_ACCESSDENIED},        {EISDIR, STG_E_ACCESSDENIED},
    {EBADF, STG_E_ACCESSDENIED}, // reading or writing against the access the file was opened with
    {ETXTBSY, STG_E_ACCESSDENIED},      {EMFILE, STG_E_TOOMANYOPENFILES},
    {ENFILE, STG_E_TOOMANYOPENFILES},   {ENOSPC, STG_E_MEDIUMFULL},
    {EDQUOT, STG_E_MEDIUMFULL},         {EFBIG, STG_E_MEDIUMFULL},
    {ENOMEM, STG_E_INSUFFICIENTMEMORY},
};

HRESULT FromErrno(int error, HRESULT otherwise) {
    for (const auto& e : kErrnoResults)
        if (e.error == error)
            return e.hr;
    return otherwise;
}

FILETIME ToFileTime(const timespec& t) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    uint64_t ticks = static_cast<uint64_t>(t.tv_sec + kSecondsFrom1601To1970) * 10000000u +
                     static_cast<uint64_t>(t.tv_nsec / 100);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A stream opened for reading only reads the file in blocks of this size and serves small reads
// from the last block: readers that take one byte per call (the component text's line input) then
// cost one system call per block, not per byte.
constexpr ULONG kReadAhead = 64 * 1024;

struct OpenFile {
    int fd;
    std::string path;
    DWORD mode;

    OpenFile(int f, std::string p, DWORD m) : fd(f), path(std::move(p)), mode(m) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { ::close(fd); }
};

class FileStream final : public vlm::StreamObject {
public:
    FileStream(std::shared_ptr<OpenFile> file, uint64_t position)
        : file_(std::move(file)), position_(position) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        auto* out = static_cast<char*>(pv);
        ULONG done = 0;
        HRESULT hr = S_OK;
        if ((file_->mode & 3) == STGM_READ && cb < kReadAhead) {
            done = FromReadAhead(position_, out, cb);
            if (done < cb && SUCCEEDED(hr = FillReadAhead(position_ + done)))
                done += FromReadAhead(position_ + done, out + done, cb - done);
        } else {
            hr = ReadAt(position_, out, cb, done);
        }
        if (FAILED(hr))
            return hr;
        position_ += done;
        if (pcbRead)
            *pcbRead = done;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        if (position_ + cb > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
            return STG_E_MEDIUMFULL;
        ULONG done = 0;
        HRESULT hr = S_OK;
        while (done < cb) {
            ssize_t n = ::pwrite(file_->fd, static_cast<const char*>(pv) + done, cb - done,
                                 static_cast<off_t>(position_ + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                hr = FromErrno(n < 0 ? errno : ENOSPC, STG_E_WRITEFAULT);
                break;
            }
            done += static_cast<ULONG>(n);
        }
        position_ += done;
        if (pcbWritten)
            *pcbWritten = done;
        return hr;
    }

    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard lock(mutex_);
        uint64_t size = 0;
        if (dwOrigin == STREAM_SEEK_END) {
            struct stat st;
            if (::fstat(file_->fd, &st) != 0)
                return FromErrno(errno, STG_E_SEEKERROR);
            size = static_cast<uint64_t>(st.st_size);
        }
        HRESULT hr = SeekTarget(position_, size, dlibMove, dwOrigin, position_);
        if (plibNewPosition && SUCCEEDED(hr))
            plibNewPosition->QuadPart = position_;
        return hr;
    }

    HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
        if ((file_->mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        if (libNewSize.QuadPart > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
            return STG_E_MEDIUMFULL;
        while (::ftruncate(file_->fd, static_cast<off_t>(libNewSize.QuadPart)) != 0)
            if (errno != EINTR)
                return FromErrno(errno, STG_E_WRITEFAULT);
        return S_OK;
    }

    HRESULT Commit(DWORD) override {
        if ((file_->mode & 3) != STGM_READ && ::fdatasync(file_->fd) != 0)
            return FromErrno(errno, STG_E_WRITEFAULT);
        return S_OK;
    }

    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        struct stat st;
        if (::fstat(file_->fd, &st) != 0)
            return FromErrno(errno, STG_E_ACCESSDENIED);
        HRESULT hr =
            BeginStat(pstatstg, grfStatFlag, static_cast<uint64_t>(st.st_size), file_->mode & ~STGM_CREATE);
        if (FAILED(hr))
            return hr;
        pstatstg->mtime = ToFileTime(st.st_mtim);
        pstatstg->ctime = ToFileTime(st.st_ctim);
        pstatstg->atime = ToFileTime(st.st_atim);
        if (!(grfStatFlag & STATFLAG_NONAME)) {
            std::u16string name = vlm::AnsiToWide(file_->path);
            auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
            if (!text)
                return STG_E_INSUFFICIENTMEMORY;
            std::copy(name.begin(), name.end(), text);
            text[name.size()] = u'\0';
            pstatstg->pwcsName = text;
        }
        return S_OK;
    }

    HRESULT Clone(IStream** ppstm) override {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        *ppstm = new FileStream(file_, position_);
        return S_OK;
    }

private:
    // Reads up to cb bytes at offset, fewer only at the end of the file.
    HRESULT ReadAt(uint64_t offset, char* out, ULONG cb, ULONG& done) {
        done = 0;
        while (done < cb) {
            ssize_t n = ::pread(file_->fd, out + done, cb - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return FromErrno(errno, STG_E_READFAULT);
            if (n == 0)
                break;
            done += static_cast<ULONG>(n);
        }
        return S_OK;
    }

    // Copies what the read-ahead block holds from offset on, up to cb bytes; the count.
    ULONG FromReadAhead(uint64_t offset, char* out, ULONG cb) const {
        if (offset < aheadStart_ || offset >= aheadStart_ + aheadLength_)
            return 0;
        const auto count = static_cast<ULONG>(std::min<uint64_t>(cb, aheadStart_ + aheadLength_ - offset));
        std::memcpy(out, ahead_.get() + (offset - aheadStart_), count);
        return count;
    }

    HRESULT FillReadAhead(uint64_t offset) {
        if (!ahead_)
            ahead_ = std::make_unique<char[]>(kReadAhead);
        aheadStart_ = offset;
        aheadLength_ = 0;
        return ReadAt(offset, ahead_.get(), kReadAhead, aheadLength_);
    }

    std::shared_ptr<OpenFile> file_;
    std::mutex mutex_;
    uint64_t position_;
    std::unique_ptr<char[]> ahead_; // a read-only stream's read-ahead block, made at its first read
    uint64_t aheadStart_ = 0;       // the file offset of its first byte
    ULONG aheadLength_ = 0;
};

HRESULT OpenFileStream(std::string path, DWORD mode, IStream** ppstm) {
    int access;
    switch (mode & 3) {
    case STGM_READ:
        access = O_RDONLY;
        break;
    case STGM_WRITE:
        access = O_WRONLY;
        break;
    case STGM_READWRITE:
        access = O_RDWR;
        break;
    default:
        return STG_E_INVALIDFLAG;
    }
    if (mode & (STGM_TRANSACTED | STGM_CONVERT | STGM_DELETEONRELEASE))
        return STG_E_INVALIDFLAG;
    int flags = access | O_CLOEXEC | (mode & STGM_CREATE ? O_CREAT | O_TRUNC : 0);
    int fd;
    while ((fd = ::open(path.c_str(), flags, 0666)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return FromErrno(errno, E_FAIL);
    auto file = std::make_shared<OpenFile>(fd, std::move(path), mode);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return FromErrno(errno, E_FAIL);
    if (S_ISDIR(st.st_mode))
        return STG_E_ACCESSDENIED;
    *ppstm = new FileStream(std::move(file), 0);
    return S_OK;
}
} // namespace

HRESULT SHCreateStreamOnFileA(LPCSTR pszFile, DWORD grfMode, IStream** ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (!pszFile)
        return E_INVALIDARG;
    return OpenFileStream(pszFile, grfMode, ppstm);
}

HRESULT SHCreateStreamOnFileW(LPCOLESTR pszFile, DWORD grfMode, IStream** ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (!pszFile)
        return E_INVALIDARG;
    return OpenFileStream(vlm::WideToAnsi(pszFile), grfMode, ppstm);
}
