#include "host/accounts/AccountsFile.h"

#include "host/rules/ComponentTextStream.h"
#include "host/rules/FileText.h"
#include "host/rules/RuleSetFile.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ErrorText.h"
#include "platform/win32/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace vlm::host {

namespace {

constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;
// A copy of the file that ReplaceFileAtomically left this long ago was left by a writer killed before its
// rename: a write takes milliseconds. Under the file's lock no writer is under way, and any copy goes.
constexpr auto kStaleCopyAge = std::chrono::minutes(10);

// The number of "component" header lines: a load that keeps every block writes as many back.
std::size_t BlockCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \r");
        if (first != std::string_view::npos && line.substr(first).starts_with("component"))
            ++count;
        start = end + 1;
    }
    return count;
}

std::string TextOf(IKVBUserArray* accounts, std::string& text) {
    const HRESULT hr = SaveComponentText(accounts, text);
    return FAILED(hr) ? "the accounts cannot be written as text: " + ErrorText(hr) : std::string();
}

std::string LoadText(const std::string& path, const std::string& text, ComPtr<IKVBUserArray>& accounts) {
    if (std::string problem = BlockShapeProblem(text); !problem.empty())
        return path + " " + problem;
    ComPtr<IStream> stream = StreamOver(text);
    if (!stream)
        return "cannot load " + path + ": " + ErrorText(E_OUTOFMEMORY);
    const LoaderReports reports;
    std::string header;
    ComPtr<IUnknown> object;
    const HRESULT hr = GetComponentAt(stream.Get(), header, object);
    if (FAILED(hr))
        return "cannot load " + path + ": " + ErrorText(hr);
    if (!object || FAILED(QueryInterfaceTo(object.Get(), accounts)))
        return path + " does not hold an account collection";
    if (!reports.Texts().empty())
        return path + " does not load whole: " + reports.Texts().front();
    std::string saved;
    if (std::string error = TextOf(accounts.Get(), saved); !error.empty())
        return path + ": " + error;
    if (BlockCount(saved) != BlockCount(text))
        return path + ": some of its component blocks did not load (is the components library registered?)";
    return {};
}

// The exclusive lock of an accounts file while it lives.
class AccountsLock {
public:
    std::string Acquire(const std::string& path) {
        const std::string lockPath = path + ".lock";
        fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFile);
        if (fd_ < 0)
            return "cannot lock " + path + ": " + lockPath + ": " + std::strerror(errno);
        int result;
        while ((result = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        return result == 0 ? std::string() : "cannot lock " + path + ": " + std::strerror(errno);
    }
    ~AccountsLock() {
        if (fd_ >= 0)
            close(fd_);
    }

private:
    int fd_ = -1;
};

bool OnlyBlanks(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Removes the copies of the file that a killed writer left beside it, with the sealed passwords in
// them: every one under the lock, else those older than kStaleCopyAge. A copy that cannot be removed
// stays; the file itself is not concerned. Only the copies' own name is taken (IsPartialCopyName): the
// name older versions gave them, "." and the file's name and six letters or digits, is also that of a
// user's ".accounts.txt.backup", so such files stay.
void SweepStaleCopies(const std::string& path, bool locked) {
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const auto oldest = std::filesystem::file_time_type::clock::now() - kStaleCopyAge;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!IsPartialCopyName(it->path().filename().string(), name))
            continue;
        struct stat status {};
        std::error_code ageError;
        if (lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != geteuid() ||
            (!locked && (std::filesystem::last_write_time(it->path(), ageError) > oldest || ageError)))
            continue;
        unlink(it->path().c_str());
    }
}

// An empty collection; in a home never registered, the words that say what to do.
std::string NewCollection(ComPtr<IKVBUserArray>& accounts) {
    const HRESULT hr = CoCreateInstance(CLSID_KVBUserArray, nullptr, CLSCTX_INPROC_SERVER, IKVBUserArray::iid,
                                        reinterpret_cast<void**>(accounts.ReleaseAndGetAddressOf()));
    if (hr == REGDB_E_CLASSNOTREG)
        return "the accounts' classes are not registered (velmora register registers the libraries)";
    return FAILED(hr) ? "cannot make an account collection: " + ErrorText(hr) : std::string();
}

std::string Load(const std::string& path, ComPtr<IKVBUserArray>& accounts, bool missingIsEmpty) {
    // Asked first: without it no file loads, and the file's own words would not say why.
    ComPtr<IKVBUserArray> empty;
    if (std::string error = NewCollection(empty); !error.empty())
        return error;
    SweepStaleCopies(path, false);
    std::string text;
    if (const std::error_code error = ReadFileText(path, text); error) {
        if (error != std::errc::no_such_file_or_directory)
            return "cannot read " + path + ": " + error.message();
        if (!missingIsEmpty)
            return "no accounts file " + path + " (velmora accounts add makes one)";
    }
    if (OnlyBlanks(text)) {
        accounts = std::move(empty);
        return {};
    }
    ComPtr<IKVBUserArray> loaded;
    if (std::string error = LoadText(path, text, loaded); !error.empty())
        return error;
    accounts = std::move(loaded);
    return {};
}

} // namespace

std::string DefaultAccountsPath() {
    return VelmoraHome() + "/accounts.txt";
}

std::string LoadAccountsFile(const std::string& path, ComPtr<IKVBUserArray>& accounts) {
    return Load(path, accounts, true);
}

std::string LoadExistingAccountsFile(const std::string& path, ComPtr<IKVBUserArray>& accounts) {
    return Load(path, accounts, false);
}

std::string EditAccountsFile(const std::string& path,
                             const std::function<std::string(IKVBUserArray*)>& edit) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    AccountsLock lock;
    if (std::string problem = lock.Acquire(path); !problem.empty())
        return problem;
    SweepStaleCopies(path, true);
    ComPtr<IKVBUserArray> accounts;
    if (std::string problem = LoadAccountsFile(path, accounts); !problem.empty())
        return problem;
    if (std::string problem = edit(accounts.Get()); !problem.empty())
        return problem;
    std::string text;
    if (std::string problem = TextOf(accounts.Get(), text); !problem.empty())
        return problem;
    if (const int cause = ReplaceFileAtomically(path, text, kPrivateFile); cause != 0)
        return "cannot save " + path + ": " + std::strerror(cause);
    return {};
}

} // namespace vlm::host
