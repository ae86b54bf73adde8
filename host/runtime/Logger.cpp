#include "host/runtime/Logger.h"

#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The type, the process id, their tabs and the line end, as a log line writes them.
constexpr std::size_t kNumbersRoom = 32;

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

// The room a cut text's mark takes: "… ", up to 20 digits and " more bytes".
constexpr std::size_t kCutMarkRoom = 40;

// Appends text escaped while line stays within end bytes; the rest is left out and counted in a mark
// ("… N more bytes", N of text's own bytes), which may take line up to kCutMarkRoom past end.
void AppendEscaped(std::string& line, std::string_view text, std::size_t end) {
    // Backslash, tab, CR, LF and NUL, tested byte by byte: a search for any of a set calls memchr on
    // each byte.
    const auto escaped = [](char c) { return c == '\\' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    std::string_view rest = text;
    // Runs without a character to escape go in whole.
    while (!rest.empty()) {
        const std::size_t room = end > line.size() ? end - line.size() : 0;
        const std::size_t special =
            static_cast<std::size_t>(std::find_if(rest.begin(), rest.end(), escaped) - rest.begin());
        line.append(rest.substr(0, std::min(special, room)));
        if (special > room) {
            rest.remove_prefix(room);
            break;
        }
        if (special == rest.size() || room - special < 2) {
            rest.remove_prefix(special);
            break;
        }
        switch (rest[special]) {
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
        default:
            line += "\\0";
        }
        rest.remove_prefix(special + 1);
    }
    if (rest.empty())
        return;
    // A UTF-8 character cut in two would leave bytes no viewer can show: the cut moves back to its
    // first byte.
    for (int back = 0; back < 3 && rest.data() > text.data(); ++back) {
        const auto previous = static_cast<unsigned char>(rest.data()[-1]);
        const auto next = static_cast<unsigned char>(rest.front());
        if ((next & 0xC0) != 0x80 || previous < 0x80)
            break;
        line.pop_back();
        rest = std::string_view(rest.data() - 1, rest.size() + 1);
    }
    line += "… ";
    line += std::to_string(rest.size());
    line += " more bytes";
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

// The first entry this thread held back since its last Flush, in the logger of that serial (0: none). One
// logger at a time: a thread that alternates between loggers loses the entries of the other.
struct ThreadQueued {
    std::uint64_t logger = 0;
    std::uint64_t first = 0;
};
thread_local ThreadQueued threadQueued;

std::atomic<std::uint64_t> loggerSerials{0};

// Where the time goes in a line, filled in under the lock so that the file's times never go back.
constexpr std::string_view kTimePlaceholder = "0000-00-00 00:00:00.000";

bool WriteAll(int fd, const std::string& bytes, std::size_t& done) {
    done = 0;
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

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    return WriteAll(fd, bytes, done);
}

// Appends line to the file; a line that fails half-way is cut off again, so that every entry starts a
// line of its own. The cut starts where the appended bytes did (the descriptor appends, so its offset
// is their end), not at the size the writers share: lines added meanwhile outside the control stay.
bool AppendLine(int fd, const std::string& line) {
    std::size_t done = 0;
    if (WriteAll(fd, line, done))
        return true;
    const int error = errno;
    const off_t end = done > 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    if (end >= static_cast<off_t>(done) && ::ftruncate(fd, end - static_cast<off_t>(done)) != 0) {
        // Nothing more can be done; the write's error is the one to report.
    }
    errno = error;
    return false;
}

// The system's words for a failed call's errno, lower case as the report's other words.
std::string FailureWords(int error) {
    std::string words = std::strerror(error);
    if (!words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

// The type field of an error entry's line.
constexpr std::string_view kErrorType = "2";
static_assert(kKVBLogError == 2);

bool ParseLong(std::string_view text, LONG& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

HRESULT CKVBLogger::FinalConstruct() {
    serial_ = ++loggerSerials;
    path_ = vlm::LogFolder() + "/velmora.log";
    return S_OK;
}

void CKVBLogger::FinalRelease() {
    StopWriteBehind();
    std::lock_guard write(writeMutex_);
    FlushLocked();
    CloseLocked();
}

HRESULT CKVBLogger::get_Filename(BSTR* name) {
    if (!name)
        return E_POINTER;
    std::lock_guard write(writeMutex_);
    std::u16string wide = vlm::AnsiToWide(path_);
    *name = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKVBLogger::put_Filename(BSTR name) {
    if (!name || SysStringLen(name) == 0)
        return E_INVALIDARG;
    std::string path = KVBAnsiText(name);
    std::lock_guard write(writeMutex_);
    if (path != path_) {
        FlushForLaterLocked();
        CloseLocked();
        path_ = std::move(path);
    }
    return S_OK;
}

HRESULT CKVBLogger::Open() {
    std::lock_guard write(writeMutex_);
    return OpenLocked();
}

HRESULT CKVBLogger::Close() {
    StopWriteBehind();
    std::lock_guard write(writeMutex_);
    FlushForLaterLocked();
    CloseLocked();
    return S_OK;
}

HRESULT CKVBLogger::Flush() {
    const std::uint64_t mine = queued_.load(std::memory_order_acquire);
    // The entries this Flush answers for: those of a write still to end, and this thread's own since
    // its last Flush, which another thread's write may have lost already.
    std::uint64_t from = written_.load(std::memory_order_acquire);
    if (threadQueued.logger == serial_)
        from = std::min(from, std::exchange(threadQueued, {}).first);
    for (;;) {
        // Entries still queued are written here, with every other queued entry, when the file is
        // free; else the write under way is waited for, which may take them. Waiting for the lock
        // instead, Flushes would take it in turn, each after the last one let go.
        const std::uint32_t releases = writeMutex_.Releases();
        if (written_.load(std::memory_order_acquire) >= mine)
            break;
        if (taken_.load(std::memory_order_acquire) < mine && writeMutex_.try_lock()) {
            std::lock_guard write(writeMutex_, std::adopt_lock);
            AppendHeldBackLocked(mine);
        } else {
            writeMutex_.WaitRelease(releases);
        }
    }
    HRESULT hr = S_OK;
    if (FAILED(heldBackFailure_.load(std::memory_order_relaxed)))
        hr = heldBackFailure_.exchange(S_OK);
    if (SUCCEEDED(hr) && failedEnd_.load(std::memory_order_acquire) > from) {
        std::lock_guard queue(queueMutex_);
        if (failedBegin_ < mine)
            hr = failedResult_;
    }
    return hr;
}

HRESULT CKVBLogger::OpenLocked() {
    if (fd_ >= 0)
        return S_OK;
    std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    // A folder that cannot be made fails the open below, whose error only says the folder is missing.
    std::error_code unmade;
    if (!parent.empty())
        std::filesystem::create_directories(parent, unmade);
    if (!control_.Open(path_))
        return FailedLocked(unmade && errno == ENOENT ? unmade.value() : errno);
    const vlm::LogControl::Locked locked = control_.Lock();
    const bool opened = locked != vlm::LogControl::Locked::kFailed &&
                        SyncLocked(locked == vlm::LogControl::Locked::kOwnerDied);
    const int error = errno;
    if (locked != vlm::LogControl::Locked::kFailed)
        control_.Unlock();
    if (opened) {
        open_.store(true, std::memory_order_relaxed);
        return S_OK;
    }
    CloseLocked();
    return FailedLocked(error);
}

void CKVBLogger::CloseLocked() {
    open_.store(false, std::memory_order_relaxed);
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    control_.Close();
}

HRESULT CKVBLogger::Write(LONG lType, LONG lPID, BSTR bstrSource, BSTR bstrDescription, VARIANT* pOffset) {
    return WriteLine(lType, lPID, KVBAnsiText(bstrSource), KVBAnsiText(bstrDescription), pOffset);
}

HRESULT CKVBLogger::WriteText(LONG type, LONG pid, std::string_view source, std::string_view description) {
    return WriteLine(type, pid, source, description, nullptr);
}

HRESULT CKVBLogger::WriteLine(LONG lType, LONG lPID, std::string_view source, std::string_view description,
                              VARIANT* pOffset) {
    VARIANT offset{};
    offset.vt = VT_EMPTY;
    if (pOffset)
        *pOffset = offset;
    // The framework's log routine writes each entry after a start mark with the same texts.
    if (lType == kKVBLogStart && !(source.empty() && description.empty()))
        return S_OK;
    // Built before the lock is taken; only the time goes in under it. Room for the two numbers and
    // texts without escapes is taken at once.
    std::string line;
    line.reserve(
        std::min(kTimePlaceholder.size() + kNumbersRoom + source.size() + description.size(), kLogLineBytes));
    line = kTimePlaceholder;
    line += '\t';
    line += std::to_string(lType);
    line += '\t';
    line += std::to_string(lPID);
    line += '\t';
    // The description keeps room for its own mark after the source's mark and tab, the line for its end.
    const std::size_t lineEnd = kLogLineBytes - 1;
    AppendEscaped(line, source, lineEnd - 2 * kCutMarkRoom - 1);
    line += '\t';
    AppendEscaped(line, description, lineEnd - kCutMarkRoom);
    line += '\n';
    const std::vector<ComPtr<IKVBLogEvents>> sinks = Sinks<IKVBLogEvents>();
    if (HRESULT hr = S_OK; !pOffset && sinks.empty() && HoldBack(line, hr))
        return hr;
    {
        std::lock_guard write(writeMutex_);
        std::unique_lock queue(queueMutex_);
        if (FAILED(heldBackFailure_.load(std::memory_order_relaxed))) {
            const HRESULT hr = heldBackFailure_.exchange(S_OK);
            queue.unlock();
            TellLostErrorsLocked(line);
            return hr;
        }
        StampLocked(line);
        // The held-back entries go first, in the same write.
        writing_.swap(heldBack_);
        taken_.fetch_add(writing_.size(), std::memory_order_release);
        queue.unlock();
        const std::size_t before = writing_.size();
        writing_ += line;
        std::uint64_t start = 0;
        const HRESULT hr = AppendLocked(writing_, start);
        if (FAILED(hr))
            TellLostErrorsLocked(writing_);
        writing_.clear();
        if (before > 0)
            SettleLocked(hr);
        if (FAILED(hr))
            return hr;
        start += before;
        if (start <= INT32_MAX) {
            offset.vt = VT_I4;
            offset.lVal = static_cast<LONG>(start);
        }
    }
    if (pOffset)
        *pOffset = offset;
    for (const ComPtr<IKVBLogEvents>& sink : sinks)
        sink->OnLogEvent(lPID, lType, offset);
    return S_OK;
}

bool CKVBLogger::HoldBack(std::string& line, HRESULT& hr) {
    std::unique_lock queue(queueMutex_);
    if (writeBehind_.count() <= 0)
        return false;
    if (FAILED(heldBackFailure_.load(std::memory_order_relaxed))) {
        hr = heldBackFailure_.exchange(S_OK);
        queue.unlock();
        std::lock_guard write(writeMutex_);
        TellLostErrorsLocked(line);
        return true;
    }
    if (!open_.load(std::memory_order_relaxed)) {
        queue.unlock();
        {
            std::lock_guard write(writeMutex_);
            if (hr = OpenCurrentLocked(); FAILED(hr)) {
                NoteWriteLocked(hr);
                TellLostErrorsLocked(line);
                return true;
            }
        }
        queue.lock();
        if (writeBehind_.count() <= 0)
            return false;
    }
    StampLocked(line);
    const bool first = heldBack_.empty();
    if (first)
        heldBackSince_ = std::chrono::steady_clock::now();
    if (threadQueued.logger != serial_)
        threadQueued = {serial_, queued_.load(std::memory_order_relaxed)};
    heldBack_ += line;
    queued_.fetch_add(line.size(), std::memory_order_release);
    if (heldBack_.size() >= kLogWriteBehindBytes) {
        queue.unlock();
        std::lock_guard write(writeMutex_);
        hr = FlushLocked();
        return true;
    }
    const bool wake = first && writeBehindIdle_;
    if (!writeBehindThread_.joinable())
        writeBehindThread_ =
            std::thread([this, generation = writeBehindGeneration_] { WriteBehind(generation); });
    queue.unlock();
    if (wake)
        heldBackArrived_.notify_one();
    return true;
}

HRESULT CKVBLogger::OpenCurrentLocked() {
    // Writers that no longer share this control could put their lines where ours go.
    if (fd_ >= 0 && std::chrono::steady_clock::now() >= nextRecheck_ && control_.Replaced())
        CloseLocked();
    return OpenLocked();
}

HRESULT CKVBLogger::AppendLocked(const std::string& lines, std::uint64_t& start) {
    const HRESULT hr = AppendToFileLocked(lines, start);
    NoteWriteLocked(hr);
    return hr;
}

void CKVBLogger::NoteWriteLocked(HRESULT hr) {
    const bool changed = FAILED(hr) != FAILED(writeFailure_);
    writeFailure_ = hr;
    if (changed)
        ReportWriteLocked();
}

void CKVBLogger::ReportWriteLocked() const {
    if (!failureReport_)
        return;
    failureReport_(FAILED(writeFailure_)
                       ? "cannot write the log " + path_ + ": " + FailureWords(failureErrno_) +
                             "; until it can, its error entries are told here and the "
                             "others are lost"
                       : "the log " + path_ + " is written again");
}

HRESULT CKVBLogger::FailedLocked(int error) {
    failureErrno_ = error;
    return FromErrno(error);
}

void CKVBLogger::TellLostErrorsLocked(std::string_view lines) const {
    if (!failureReport_)
        return;
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        std::string_view fields[4];
        for (std::string_view& field : fields) {
            const std::size_t tab = std::min(line.find('\t'), line.size());
            field = line.substr(0, tab);
            line.remove_prefix(std::min(tab + 1, line.size()));
        }
        if (fields[1] != kErrorType)
            continue;
        failureReport_("error entry" +
                       (fields[3].empty() ? std::string() : " from " + std::string(fields[3])) + ": " +
                       std::string(line));
    }
}

HRESULT CKVBLogger::AppendToFileLocked(const std::string& lines, std::uint64_t& start) {
    HRESULT hr = OpenCurrentLocked();
    if (FAILED(hr))
        return hr;
    const vlm::LogControl::Locked locked = control_.Lock();
    if (locked == vlm::LogControl::Locked::kFailed)
        return FailedLocked(errno);
    vlm::LogControl::State& shared = control_.Shared();
    bool ready = SyncLocked(locked == vlm::LogControl::Locked::kOwnerDied);
    if (ready && shared.size > 0 && shared.size + lines.size() > rotateBytes_) {
        RenameFilesLocked();
        ready = OpenNamedLocked();
    }
    start = shared.size;
    const bool written = ready && AppendLine(fd_, lines);
    if (written)
        shared.size = start + lines.size();
    const int error = errno;
    control_.Unlock();
    return written ? S_OK : FailedLocked(error);
}

HRESULT CKVBLogger::FlushLocked() {
    HRESULT earlier = S_OK;
    const HRESULT hr = AppendHeldBackLocked(UINT64_MAX, &earlier);
    return FAILED(earlier) ? earlier : hr;
}

HRESULT CKVBLogger::AppendHeldBackLocked(std::uint64_t below, HRESULT* earlier) {
    std::unique_lock queue(queueMutex_);
    if (earlier)
        *earlier = heldBackFailure_.exchange(S_OK);
    if (heldBack_.empty() || taken_.load(std::memory_order_relaxed) >= below)
        return S_OK;
    writing_.swap(heldBack_);
    taken_.fetch_add(writing_.size(), std::memory_order_release);
    queue.unlock();
    std::uint64_t start = 0;
    const HRESULT hr = AppendLocked(writing_, start);
    if (FAILED(hr))
        TellLostErrorsLocked(writing_);
    writing_.clear();
    SettleLocked(hr);
    return hr;
}

void CKVBLogger::SettleLocked(HRESULT hr) {
    const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
    if (FAILED(hr)) {
        std::lock_guard queue(queueMutex_);
        if (failedEnd_.load(std::memory_order_relaxed) == 0)
            failedBegin_ = written_.load(std::memory_order_relaxed);
        failedResult_ = hr;
        failedEnd_.store(taken, std::memory_order_release);
    }
    written_.store(taken, std::memory_order_release);
}

void CKVBLogger::FlushForLaterLocked() {
    if (const HRESULT hr = FlushLocked(); FAILED(hr)) {
        heldBackFailure_.store(hr, std::memory_order_relaxed);
    }
}

void CKVBLogger::WriteBehind(std::uint64_t generation) {
    std::unique_lock queue(queueMutex_);
    const auto stopped = [&] { return writeBehindGeneration_ != generation; };
    while (!stopped()) {
        // Woken early (a new delay, a stop), it looks again. It waits for the time also when a Flush
        // has taken the entries meanwhile, so that while entries keep coming it wakes once a delay:
        // woken by the first of each batch instead, it would run for almost every entry of a process
        // that flushes before each reply.
        if (const auto due = heldBackSince_ + writeBehind_; std::chrono::steady_clock::now() < due) {
            heldBackArrived_.wait_until(queue, due);
            continue;
        }
        if (heldBack_.empty()) {
            writeBehindIdle_ = true;
            heldBackArrived_.wait(queue);
            writeBehindIdle_ = false;
            continue;
        }
        queue.unlock();
        {
            std::lock_guard write(writeMutex_);
            FlushForLaterLocked();
        }
        queue.lock();
    }
}

void CKVBLogger::StopWriteBehind() {
    std::thread stopping;
    {
        std::lock_guard queue(queueMutex_);
        ++writeBehindGeneration_;
        stopping = std::move(writeBehindThread_);
    }
    heldBackArrived_.notify_all();
    if (stopping.joinable())
        stopping.join();
}

void CKVBLogger::StampLocked(std::string& line) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != stampSecond_) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        char text[64];
        const int length =
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        stampSecondText_.assign(text, static_cast<std::size_t>(std::max(length, 0)));
        stampSecond_ = now.tv_sec;
    }
    const int milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    const char fraction[] = {'.', static_cast<char>('0' + milliseconds / 100),
                             static_cast<char>('0' + milliseconds / 10 % 10),
                             static_cast<char>('0' + milliseconds % 10)};
    line.replace(0, kTimePlaceholder.size() - sizeof fraction, stampSecondText_);
    line.replace(stampSecondText_.size(), sizeof fraction, fraction, sizeof fraction);
}

void CKVBLogger::SetRotation(std::uint64_t rotateBytes, int keptFiles) {
    std::lock_guard write(writeMutex_);
    rotateBytes_ = rotateBytes;
    keptFiles_ = keptFiles;
}

void CKVBLogger::SetWriteBehind(std::chrono::milliseconds delay) {
    std::lock_guard write(writeMutex_);
    {
        std::lock_guard queue(queueMutex_);
        writeBehind_ = delay;
    }
    if (delay.count() <= 0)
        FlushForLaterLocked();
    heldBackArrived_.notify_all();
}

void CKVBLogger::SetFailureReport(std::function<void(const std::string&)> report) {
    std::lock_guard write(writeMutex_);
    failureReport_ = std::move(report);
    // A failure before the report was set is told now.
    if (FAILED(writeFailure_))
        ReportWriteLocked();
}

void CKVBLogger::SetRecheckInterval(std::chrono::milliseconds interval) {
    std::lock_guard write(writeMutex_);
    recheckInterval_ = interval;
    nextRecheck_ = {};
}

bool CKVBLogger::SyncLocked(bool ownerDied) {
    const auto now = std::chrono::steady_clock::now();
    if (ownerDied || fd_ < 0 || now >= nextRecheck_) {
        if (!RecheckNameLocked())
            return false;
        nextRecheck_ = now + recheckInterval_;
    }
    if (generation_ != control_.Shared().generation && !OpenNamedLocked())
        return false;
    return !ownerDied || EndUnfinishedLineLocked();
}

bool CKVBLogger::RecheckNameLocked() {
    vlm::LogControl::State& shared = control_.Shared();
    struct stat named {};
    if (fd_ >= 0 && ::stat(path_.c_str(), &named) == 0 && named.st_dev == shared.device &&
        named.st_ino == shared.inode) {
        shared.size = static_cast<std::uint64_t>(named.st_size);
        return true;
    }
    return OpenNamedLocked();
}

bool CKVBLogger::OpenNamedLocked() {
    const int next = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (next < 0)
        return false;
    struct stat opened {};
    if (::fstat(next, &opened) != 0) {
        const int error = errno;
        ::close(next);
        errno = error;
        return false;
    }
    vlm::LogControl::State& shared = control_.Shared();
    if (opened.st_dev != shared.device || opened.st_ino != shared.inode) {
        shared.device = opened.st_dev;
        shared.inode = opened.st_ino;
        ++shared.generation;
    }
    // Every writer appends under the lock, so the size read under it is where the next line goes.
    shared.size = static_cast<std::uint64_t>(opened.st_size);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = next;
    generation_ = shared.generation;
    return true;
}

// The dead writer may have been cut off inside its line; the next entry must start a line of its own.
bool CKVBLogger::EndUnfinishedLineLocked() {
    vlm::LogControl::State& shared = control_.Shared();
    char last = '\n';
    if (shared.size == 0 || ::pread(fd_, &last, 1, static_cast<off_t>(shared.size - 1)) != 1 || last == '\n')
        return true;
    if (!WriteAll(fd_, "\n"))
        return false;
    ++shared.size;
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
