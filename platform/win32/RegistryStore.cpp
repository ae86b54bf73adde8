/*
 * Keeps one parsed tree per hive behind a process-wide mutex, each tied to the file it came from.
 * Reads and writes go through Refresh, which compares the file's stat with the cached identity and
 * parses again only when they differ. A writer first takes the folder's lock, then edits the
 * cached tree, formats it whole and renames a temporary file over the old one. Inside a
 * transaction the lock moves into the shared state and the writing waits for the outermost end.
 * The generation number rises with each reload or change, so a caller can tell that what it
 * derived from the registry may be stale.
 */
#include "platform/win32/RegistryStore.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {
namespace {
struct HiveFile {
    const char* fileName;
    const char* rootName;
};

// Indexed by the value of Hive, as Store::hives is, so the order here must follow that enum:
// LocalMachine is 0, CurrentUser is 1.
constexpr HiveFile kHives[] = {{"HKLM.reg", "HKEY_LOCAL_MACHINE"}, {"HKCU.reg", "HKEY_CURRENT_USER"}};

// A writer's temporary file is "." + the hive's file name + "." + this many random characters.
constexpr std::string_view kTemporaryTemplate = "XXXXXX";

std::string TemporaryPrefix(const HiveFile& hive) {
    return std::string(".") + hive.fileName + ".";
}

// An flock belongs to one open of the file, so two FolderLocks exclude each other even within this
// process. A thread that took a second one while a transaction holds the first would wait forever,
// which is why WriteHive looks at transaction.lock before locking.
class FolderLock {
public:
    explicit FolderLock(const std::string& dir) {
        fd_ = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        int r;
        // A signal can interrupt the wait; only a real failure ends it without the lock.
        while ((r = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// After Refresh either root is set and error is ERROR_SUCCESS, or root is null and error says why.
// After Drop root is null with no error, so Refresh must run before root is used.
struct Cache {
    bool loaded = false;
    std::string path;
    int readErrno = 0; // 0 when the file was read, ENOENT when there is none, else why it is unreadable
    struct stat identity {};
    int fd = -1;
    LONG error = ERROR_SUCCESS;
    std::string problem; // why the file cannot be used, when error is set by the read
    std::unique_ptr<RegistryKey> root;
    bool pending = false; // changed in a transaction and not written yet

    // The descriptor is a plain int, so it is closed before the assignment forgets it. Changes
    // that are still pending are lost with the tree.
    void Drop() {
        if (fd >= 0)
            close(fd);
        *this = Cache{};
    }
};

struct Transaction {
    int depth = 0;
    std::string dir;                  // the folder whose lock is held, from the first change on
    std::unique_ptr<FolderLock> lock; // null until the first change
};

struct Store {
    std::mutex mutex;
    Cache hives[2];
    Transaction transaction;
    // Changed only under the mutex; read without it while no check of the files is due.
    std::atomic<uint64_t> generation = 1;
    // In steady clock ticks; 0 makes the first call of RegistryGeneration look at the files.
    std::atomic<std::chrono::steady_clock::rep> nextGenerationCheck = 0;
};

Store& TheStore() {
    static Store* store = new Store; // never destroyed: calls may still come during exit
    return *store;
}

// A replaced file shows by its inode; one edited in place keeps the inode and shows by size or
// modification time.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Counts 100 ns steps from 1601 and splits them into low and high halves: 1 s and 500 ns after the
// Unix epoch give 116444736000000000 + 10000000 + 5 = 116444736010000005.
FILETIME ToFileTime(const struct timespec& t) {
    constexpr uint64_t kUnixEpochIn100ns = 116444736000000000ULL;
    uint64_t v = kUnixEpochIn100ns + static_cast<uint64_t>(t.tv_sec) * 10000000ULL +
                 static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// An interrupted read matches neither return and is tried again. On failure text keeps what was
// read so far.
bool ReadAll(int fd, std::string& text) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
    }
}

// A write may take only part: if 4 of 10 bytes go out, the next round offers the other 6.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Brings the cache up to date with the file at path, reading it only when its identity changed, which
// starts a new generation.
void Refresh(Cache& c, std::atomic<uint64_t>& generation, const std::string& path, const HiveFile& hive) {
    struct stat st {};
    int statErrno = stat(path.c_str(), &st) == 0 ? 0 : errno;
    if (c.loaded && c.path == path) {
        // Any stat failure that repeats counts as unchanged, not just a missing file. A damaged
        // file also keeps its error, without another parse, until its identity changes.
        bool stillAbsent = statErrno != 0 && statErrno == c.readErrno;
        bool sameFile = statErrno == 0 && c.readErrno != ENOENT && SameFile(st, c.identity);
        if (stillAbsent || sameFile)
            return;
    }
    c.Drop();
    ++generation;
    c.loaded = true;
    c.path = path;
    c.identity = st;
    c.readErrno = statErrno;
    int fd = -1;
    std::string text;
    if (statErrno == 0) {
        // The file may be replaced between stat and open, so fstat takes the identity anew from
        // the descriptor: it must describe the bytes that are actually read.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            c.readErrno = errno;
        } else if (fstat(fd, &c.identity) != 0 || !ReadAll(fd, text)) {
            // Zero would mean that the file was read, so a failure without an errno is recorded as
            // EIO.
            c.readErrno = errno ? errno : EIO;
            close(fd);
            fd = -1;
        }
    }
    // No file means an empty hive, not an error; the first change written creates it. A file that
    // vanished between stat and open ends here too.
    if (c.readErrno == ENOENT) {
        c.root = std::make_unique<RegistryKey>();
        return;
    }
    if (fd < 0) {
        c.problem = "cannot read registry file " + path + ": " + std::strerror(c.readErrno);
        c.error = ERROR_CANTREAD;
        return;
    }
    c.fd = fd;
    HiveText parsed = ParseHive(text, hive.rootName);
    // The error left here makes WriteHive return before it changes anything, so a damaged file is
    // not overwritten by a nearly empty tree.
    if (!parsed.root) {
        c.problem = "registry file " + path + " is damaged at line " + std::to_string(parsed.errorLine) +
                    ": " + parsed.error;
        c.error = ERROR_BADDB;
        return;
    }
    c.root = std::move(parsed.root);
}

// Removes the temporary files of writers that died before their rename. Call with the folder's lock
// held: a writer creates and removes its temporary file only while it holds that lock, so every one
// found then is left over.
void RemoveLeftoverTemporaries(const std::string& dir) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (const HiveFile& hive : kHives) {
            const std::string prefix = TemporaryPrefix(hive);
            std::error_code ignored; // one that cannot be removed is tried again by the next writer
            // Both length and prefix must match: ".HKLM.reg.a1B2c3" is 10 + 6 characters, while
            // ".lock" and the hive files themselves do not fit.
            if (name.size() == prefix.size() + kTemporaryTemplate.size() && name.starts_with(prefix))
                std::filesystem::remove(it->path(), ignored);
        }
    }
}

// Creates the folder, takes its lock and clears what earlier writers left; null (with a line on
// stderr) when the lock cannot be had.
std::unique_ptr<FolderLock> LockFolder(const std::string& dir) {
    std::error_code ec;
    // A failure here is not checked, as opening the lock file in a missing folder then fails and
    // is reported.
    std::filesystem::create_directories(dir, ec);
    auto lock = std::make_unique<FolderLock>(dir);
    if (!lock->Held()) {
        std::fprintf(stderr, "velmora: cannot lock registry folder %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    RemoveLeftoverTemporaries(dir);
    return lock;
}

// Replaces the hive's file with text and makes the cache hold the new file.
bool Replace(Cache& c, const std::string& dir, const HiveFile& hive, std::string_view text) {
    // In the hive's own folder, since rename cannot cross file systems. mkostemp writes the random
    // characters into temp, which then holds the real name.
    std::string temp = dir + "/" + TemporaryPrefix(hive) + std::string(kTemporaryTemplate);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The data is synced before the rename, so a crash does not leave the hive's name on a
    // half-written file. Renaming keeps inode, size and modification time, so the identity taken
    // before it still matches and the next Refresh does not read our own write back.
    if (!WriteAll(fd, text) || fsync(fd) != 0 || fstat(fd, &st) != 0 ||
        rename(temp.c_str(), c.path.c_str()) != 0) {
        // close and unlink may change errno, which WriteHiveFile reports.
        int saved = errno;
        close(fd);
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    if (c.fd >= 0)
        close(c.fd);
    c.fd = fd;
    c.identity = st;
    c.readErrno = 0;
    return true;
}

LONG WriteHiveFile(Cache& c, const std::string& dir, const HiveFile& hive) {
    if (Replace(c, dir, hive, FormatHive(*c.root, hive.rootName)))
        return ERROR_SUCCESS;
    std::fprintf(stderr, "velmora: cannot write registry file %s: %s\n", c.path.c_str(),
                 std::strerror(errno));
    // The tree holds changes its file lacks, so it is forgotten. The message comes first because
    // Drop clears c.path.
    c.Drop();
    return ERROR_CANTWRITE;
}

} // namespace

// The first variable that is set and not empty wins. VELMORA_HOME is used as it stands, while
// XDG_CONFIG_HOME=/x gives /x/velmora.
std::string VelmoraHome() {
    if (const char* home = std::getenv("VELMORA_HOME"); home && *home)
        return home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/velmora";
    if (const char* user = std::getenv("HOME"); user && *user)
        return std::string(user) + "/.config/velmora";
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return std::string(found->pw_dir) + "/.config/velmora";
    return ".config/velmora";
}

std::string RegistryHome() {
    return VelmoraHome() + "/registry";
}

void ResetRegistryCache() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    for (Cache& c : store.hives)
        c.Drop();
    ++store.generation;
}

// Looks at the files at most once per kRegistryGenerationRecheck and otherwise answers without the
// mutex. Changes made in this process raise the number at once; another process's change may show
// only at the next check.
uint64_t RegistryGeneration() {
    Store& store = TheStore();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    if (now.count() < store.nextGenerationCheck.load(std::memory_order_acquire))
        return store.generation.load();
    std::lock_guard lock(store.mutex);
    // Another thread may have made the check while this one waited for the mutex. The next time is
    // stored before the files are looked at, so other callers meanwhile get the current number
    // without waiting.
    if (now.count() >= store.nextGenerationCheck.load(std::memory_order_relaxed)) {
        store.nextGenerationCheck.store(
            (now +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(kRegistryGenerationRecheck))
                .count(),
            std::memory_order_release);
        for (int hive = 0; hive < 2; ++hive)
            if (!store.hives[hive].pending)
                Refresh(store.hives[hive], store.generation, RegistryHome() + "/" + kHives[hive].fileName,
                        kHives[hive]);
    }
    return store.generation.load();
}

std::string RegistryProblem() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    for (int hive = 0; hive < 2; ++hive) {
        Cache& c = store.hives[hive];
        Refresh(c, store.generation, RegistryHome() + "/" + kHives[hive].fileName, kHives[hive]);
        if (c.error != ERROR_SUCCESS)
            return c.problem;
    }
    return {};
}

// The mutex is not recursive, so `read` must not call back into this store, and it must not keep
// pointers into the tree, which a later call may replace.
LONG ReadHive(Hive hive, const std::function<LONG(const RegistryKey& root, FILETIME written)>& read) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    const HiveFile& file = kHives[static_cast<int>(hive)];
    Cache& c = store.hives[static_cast<int>(hive)];
    if (!c.pending)
        Refresh(c, store.generation, RegistryHome() + "/" + file.fileName, file);
    if (c.error != ERROR_SUCCESS)
        return c.error;
    // With changes pending this is still the time of the file last read or written, not of the
    // change.
    return read(*c.root, c.readErrno == 0 ? ToFileTime(c.identity.st_mtim) : FILETIME{0, 0});
}

LONG WriteHive(Hive hive, const std::function<LONG(RegistryKey& root, bool& changed)>& change) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    const HiveFile& file = kHives[static_cast<int>(hive)];
    Cache& c = store.hives[static_cast<int>(hive)];
    Transaction& transaction = store.transaction;
    // The folder is fixed by a transaction's first change, so a later change of the environment
    // cannot spread its writes over two folders.
    const std::string dir = transaction.lock ? transaction.dir : RegistryHome();
    // Outside a transaction this holds the lock until return, covering the re-read, the change and
    // the write; otherwise another process's update in between would be lost.
    std::unique_ptr<FolderLock> changeLock;
    if (!transaction.lock) {
        if (!(changeLock = LockFolder(dir)))
            return ERROR_CANTWRITE;
        if (transaction.depth > 0) {
            transaction.dir = dir;
            transaction.lock = std::move(changeLock);
        }
    }
    // A hive with pending changes is newer than its file, which nobody else can write meanwhile.
    if (!c.pending)
        Refresh(c, store.generation, dir + "/" + file.fileName, file);
    if (c.error != ERROR_SUCCESS)
        return c.error;
    bool changed = false;
    LONG result = change(*c.root, changed);
    if (result != ERROR_SUCCESS || !changed)
        return result;
    ++store.generation;
    if (transaction.depth > 0) {
        c.pending = true;
        return ERROR_SUCCESS;
    }
    return WriteHiveFile(c, dir, file);
}

// Takes no folder lock yet, so a transaction that changes nothing neither creates the folder nor
// holds up other processes.
void BeginRegistryTransaction() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    ++store.transaction.depth;
}

LONG EndRegistryTransaction(bool write) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    Transaction& transaction = store.transaction;
    assert(transaction.depth > 0 && "every end has its begin");
    // An inner end ignores `write`: changes of an inner transaction that gave up stay pending, and
    // the outermost end decides about them.
    if (--transaction.depth > 0)
        return ERROR_SUCCESS;
    LONG result = ERROR_SUCCESS;
    for (int i = 0; i < 2; ++i) {
        Cache& c = store.hives[i];
        if (!c.pending)
            continue;
        // Cleared here because WriteHiveFile leaves it set on success, and Refresh would then be
        // skipped from now on.
        c.pending = false;
        if (!write) {
            // No undo is kept, so the whole tree goes and the file is read again.
            c.Drop();
            ++store.generation;
        } else if (LONG r = WriteHiveFile(c, transaction.dir, kHives[i]); r != ERROR_SUCCESS)
            result = r;
    }
    transaction.lock.reset();
    transaction.dir.clear();
    return result;
}
} // namespace vlm
