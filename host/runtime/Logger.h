// The host's logger (coclass KVBLogger): one text file of entries, and an event per entry.
//
// Each Write appends one line, written in one piece:
//     2024-05-01 12:34:56.789 TAB type TAB pid TAB source TAB description LF
// with the local time of the write, type and pid in decimal, and source and description as the
// ANSI text of the BSTRs given (null: empty) in which backslash, tab, CR, LF and NUL are written as
// \\, \t, \r, \n and \0, so an entry of several lines still takes one line. A line never takes more
// than kLogLineBytes: a text that would take it further ends where it fits, at a whole UTF-8
// character, with "… N more bytes", N the bytes of the text left out. The entry's offset is the
// byte position of its line in the file: Write hands it back as VT_I4, and ReadLogEntry reads the
// entry there. An entry that starts beyond 2^31 - 1 has no offset (VT_EMPTY).
//
// A start mark (type -1, kKVBLogStart) is written only bare, without source and description, as a debug
// run opens: one that carries texts announces the entry its writer writes next under its own type (the
// framework's log routine makes both calls), so it writes nothing, raises no event and has no offset.
//
// The file is $VELMORA_HOME/logs/velmora.log unless put_Filename names another; Open creates its
// folder and opens it for appending, Write opens it when it is not open, Close closes it. After
// every entry written, OnLogEvent(pid, type, offset) goes to each IKVBLogEvents sink.
//
// The file is bounded: a Write that would take it past kLogRotateBytes first renames it to
// "<name>.1" (an older "<name>.1" becoming "<name>.2", and so on, the oldest beyond kLogKeptFiles
// removed) and starts a new one, so the logs never hold much more than (kLogKeptFiles + 1) times
// kLogRotateBytes. Offsets name entries of the current file; a process that still writes to a file
// another one renamed follows it to the new one.
//
// Any thread may call any member. Entries from several threads, and from several processes writing
// the same file, never mix inside a line, and each offset names the line its Write wrote.
//
// The processes writing one file share "<name>.lock" (LogControl): under its mutex each learns where
// its line goes and whether another one renamed the file, so that a line costs one write when no
// other writer contends. Only every kLogRecheckInterval does a writer look at the names themselves,
// which follows a file renamed, removed, cut or appended to by hand (or by a writer that does not use
// the control) and a control removed or made anew: until then its entries go to the file it has open,
// their offsets off by what was added outside. When a writer died holding the lock, the next one
// reads the file's state anew and ends a line the dead one left unfinished. (The control must not be
// cut by hand while a writer has it mapped.)
//
// Write-behind (off unless SetWriteBehind turns it on): an entry that nobody can look for, because its
// Write asks for no offset and no sink is advised, waits in memory with the others of its kind and
// they are appended in one write: a given time after the first of them, as soon as they reach
// kLogWriteBehindBytes, before any entry written at once (so the file keeps the order of the Writes),
// and on Flush, Close, put_Filename and the logger's release. While the file is open, such a Write
// never waits for another thread's write to it, unless its entry is the one that reaches the size. It
// still opens the file and fails when it cannot. A failure to write held-back entries is the result of
// the Write or Flush that wrote them, of each Flush that waited for them and of the next Flush of each
// thread that held one back, or, when none of those reports it, of the next Flush, or of the next Write,
// which then writes nothing. Held-back entries are lost when the process dies without releasing the
// logger, and their times can be older than a line another process wrote meanwhile.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "host/runtime/LogControl.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/ConnectionPoints.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

inline constexpr CLSID CLSID_KVBLogger = MakeGuid("AD324C79-D2C7-4185-8991-4506BFDD30C2");

// Weeks of a busy broker's traffic fit in one file, which still opens in any viewer.
inline constexpr std::uint64_t kLogRotateBytes = 32u * 1024 * 1024;
// Renamed files kept beside the current one.
inline constexpr int kLogKeptFiles = 4;
// A change to the file made outside the writers' control is seen this late, at one stat per interval.
inline constexpr std::chrono::milliseconds kLogRecheckInterval{1000};
// Held-back entries are written as soon as they reach this size: hundreds of entries in one call.
inline constexpr std::size_t kLogWriteBehindBytes = 64 * 1024;
// The longest line, its end included: one entry (a server's listing of a million messages) would
// otherwise take megabytes and rotate every other entry out of the logs.
inline constexpr std::size_t kLogLineBytes = 64 * 1024;

class CKVBLogger final : public vlm::ComClass<CKVBLogger, IKVBLogger, IVLMLogFlush, IVLMLogText,
                                              vlm::ConnectionPointContainerImpl<IKVBLogEvents>> {
public:
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT get_Filename(BSTR* name) override;
    // Closes the file open under the old name; the next Open or Write opens the new one. E_INVALIDARG
    // for a null or empty name.
    HRESULT put_Filename(BSTR name) override;
    // S_OK also when open already; the system's error (as an HRESULT) when the folder, the file or its
    // control cannot be made.
    HRESULT Open() override;
    HRESULT Close() override;
    // The error of the implied Open when the file cannot be opened, or of the write; *pOffset is
    // then VT_EMPTY and no event is raised.
    HRESULT Write(LONG lType, LONG lPID, BSTR bstrSource, BSTR bstrDescription, VARIANT* pOffset) override;
    // Returns once every entry held back before the call is in the file: at once when none is left to
    // write, after the write another thread does of them, or after writing them itself with every entry
    // held back by then. The failure of an earlier unreported append, or of a write of entries it waited
    // for or that its thread held back since its last Flush.
    HRESULT Flush() override;
    HRESULT WriteText(LONG type, LONG pid, std::string_view source, std::string_view description) override;

    // The size a file may reach and the renamed files kept; the defaults are the constants above.
    void SetRotation(std::uint64_t rotateBytes, int keptFiles);
    // How often the name is looked at; kLogRecheckInterval unless set.
    void SetRecheckInterval(std::chrono::milliseconds interval);
    // Holds entries back for at most delay (write-behind, above); zero, the default, writes each at once.
    void SetWriteBehind(std::chrono::milliseconds delay);
    // Tells report when a write to the file fails while the last one succeeded ("cannot write the log
    // PATH: REASON; until it can, its error entries are told here and the others are lost", REASON the
    // system's words for the failed call) and when one succeeds again after that ("the log PATH is written
    // again"), and each error entry (type 2) lost meanwhile ("error entry from SOURCE: TEXT", the texts
    // escaped as in the file), so that a process which does not look at each Write's result still has its
    // user hear why its work failed. Called with the logger's write lock held: it must not log.
    void SetFailureReport(std::function<void(const std::string&)> report);

private:
    // Write of the texts as ANSI bytes.
    HRESULT WriteLine(LONG type, LONG pid, std::string_view source, std::string_view description,
                      VARIANT* pOffset);
    // Queues a stamped line for write-behind when it is on; false (and hr untouched) when it is off.
    bool HoldBack(std::string& line, HRESULT& hr);
    // The members named ...Locked run with writeMutex_ held, except StampLocked (queueMutex_).
    HRESULT OpenLocked();
    // OpenLocked, after letting go of a file whose control another writer replaced.
    HRESULT OpenCurrentLocked();
    // Appends whole lines in one write; start is where they went. The result goes to NoteWriteLocked.
    HRESULT AppendLocked(const std::string& lines, std::uint64_t& start);
    HRESULT AppendToFileLocked(const std::string& lines, std::uint64_t& start);
    // Keeps the write's result; reports a write failing after one succeeded, or succeeding after one
    // failed.
    void NoteWriteLocked(HRESULT hr);
    void ReportWriteLocked() const;
    // The failure of a call that set error, kept for the report's words.
    HRESULT FailedLocked(int error);
    // Tells the report each error entry among lines, which were not written.
    void TellLostErrorsLocked(std::string_view lines) const;
    // Appends the held-back entries; the failure of this or of an earlier unreported append.
    HRESULT FlushLocked();
    // Appends the held-back entries unless those queued below that count are taken already; the
    // append's failure. earlier takes the failure no call reported yet.
    HRESULT AppendHeldBackLocked(std::uint64_t below, HRESULT* earlier = nullptr);
    // After the write of the taken entries: counts them written. The Flushes waiting wake as writeMutex_
    // is let go.
    void SettleLocked(HRESULT hr);
    // FlushLocked, its failure kept for the next Write or Flush to report.
    void FlushForLaterLocked();
    // The write-behind thread: appends held-back entries writeBehind_ after the first came in.
    void WriteBehind(std::uint64_t generation);
    // Ends the write-behind thread (it starts again with the next held-back entry).
    void StopWriteBehind();
    void CloseLocked();
    // With the control locked: brings the open file and the shared state up to date with the file
    // (looking at the name when due or when ownerDied), false (errno set) when it cannot.
    bool SyncLocked(bool ownerDied);
    // Looks at the name: a file other than the current one under it becomes the current one, and the
    // current one's size is taken as it is.
    bool RecheckNameLocked();
    // Opens the file the name leads to in place of the open one; when it is not the current file the
    // control holds, it becomes the current one, of the size it has.
    bool OpenNamedLocked();
    bool EndUnfinishedLineLocked();
    void RenameFilesLocked();
    // Puts the local time in place of the line's placeholder; the date and second are formatted once a
    // second.
    void StampLocked(std::string& line);

    // A mutex whose every unlock can be waited for without taking it.
    class WriteMutex {
    public:
        void lock() { mutex_.lock(); }
        bool try_lock() { return mutex_.try_lock(); }
        // A release wakes waiters only when there are some: with none, the notify would still cost a
        // system call per write. The count and the release are both sequentially consistent, so a
        // waiter either sees the new release or is seen by it.
        void unlock() {
            mutex_.unlock();
            releases_.fetch_add(1);
            if (waiters_.load() > 0)
                releases_.notify_all();
        }
        std::uint32_t Releases() const { return releases_.load(std::memory_order_acquire); }
        // Returns once the mutex was let go of since Releases() was that count.
        void WaitRelease(std::uint32_t since) {
            waiters_.fetch_add(1);
            releases_.wait(since);
            waiters_.fetch_sub(1);
        }

    private:
        std::mutex mutex_;
        std::atomic<std::uint32_t> releases_{0};
        std::atomic<std::uint32_t> waiters_{0};
    };

    // Two locks, so that a Write that only queues a line never waits for another thread's write.
    // writeMutex_ is held through every write to the file (with the control's lock) and guards the
    // file's state; queueMutex_ is held only to stamp a line and queue it or to take the queued lines.
    // A line written at once is stamped, and queued lines are taken, only under writeMutex_ held on
    // through their write, so the file keeps the order of the stamps. writeMutex_ is taken first.
    WriteMutex writeMutex_;
    std::mutex queueMutex_;

    // Tells the logger's own entries in a thread's record of them.
    std::uint64_t serial_ = 0;

    // Under writeMutex_:
    std::string path_;
    int fd_ = -1;
    vlm::LogControl control_;
    // The control's generation when fd_ was opened.
    std::uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point nextRecheck_;
    std::chrono::milliseconds recheckInterval_ = kLogRecheckInterval;
    std::uint64_t rotateBytes_ = kLogRotateBytes;
    int keptFiles_ = kLogKeptFiles;
    // The queued lines being written, its room kept from one write to the next.
    std::string writing_;
    // Whether fd_ is open, read without the lock by a Write that only queues its line.
    std::atomic<bool> open_{false};
    std::function<void(const std::string&)> failureReport_;
    // The failure of the last write (or of the open before it); S_OK when it succeeded.
    HRESULT writeFailure_ = S_OK;
    // The errno of the last call that failed.
    int failureErrno_ = 0;

    // Under queueMutex_:
    std::chrono::milliseconds writeBehind_{0};
    std::string heldBack_;
    // When the first of the held-back entries came.
    std::chrono::steady_clock::time_point heldBackSince_;
    // A failed append of held-back entries that no Write or Flush has reported yet; set and taken under
    // queueMutex_, except by a Flush, which takes it without.
    std::atomic<HRESULT> heldBackFailure_{S_OK};
    std::thread writeBehindThread_;
    // Moved on to stop the write-behind thread that runs for the value it started with.
    std::uint64_t writeBehindGeneration_ = 0;
    std::condition_variable heldBackArrived_;
    // The write-behind thread waits for entries, not for its time to write them.
    bool writeBehindIdle_ = false;
    // Bytes of held-back entries ever queued, taken for a write and whose write ended, changed under
    // queueMutex_ (written_ under writeMutex_) and read without by a Flush: it waits until the entries
    // queued before it are written, and takes writeMutex_ only for entries still queued. Every write takes
    // and settles its entries under one hold of writeMutex_, in order.
    std::atomic<std::uint64_t> queued_{0};
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::uint64_t> written_{0};
    // The bytes from the first failed write to the end of the last one (none while failedEnd_ is 0): a
    // Flush answering for entries in them fails.
    std::uint64_t failedBegin_ = 0;
    std::atomic<std::uint64_t> failedEnd_{0};
    HRESULT failedResult_ = S_OK;
    // The second the last line was stamped in, and its text.
    std::time_t stampSecond_ = -1;
    std::string stampSecondText_;
};

namespace vlm {
// The folder the logs go to: $VELMORA_HOME/logs (VELMORA_HOME as the registry finds it).
std::string LogFolder();

// One entry as the log file holds it, texts unescaped.
struct LogEntry {
    std::string time;
    LONG type = 0;
    LONG pid = 0;
    std::string source;
    std::string description;
};

// The entry whose line starts at offset in the log file at path; nothing when the file cannot be
// read there or the line is not an entry.
std::optional<LogEntry> ReadLogEntry(const std::string& path, LONG offset);
} // namespace vlm
