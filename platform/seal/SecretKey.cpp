/*
 * Finds, checks and, when allowed, makes the key file. ReadSecretKey tries ReadKeyFile first and
 * turns to CreateKeyFile only when the file does not exist and the caller asked for one; it then
 * reads the file again, so that the key in use is the one on disk, whichever process wrote it. The
 * set missingWhileSealed, guarded by missingMutex, blocks that creation for a path whose key was
 * missing when a secret had to be opened.
 */
#include "platform/seal/SecretKey.h"

#include "platform/win32/Registry.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm::accounts {
namespace {

// The key files found missing when a sealed secret asked for them, for the life of the process.
std::mutex missingMutex;
std::set<std::string> missingWhileSealed;

std::string Problem(const std::string& path, const std::string& what) {
    return "key file " + path + ": " + what;
}

// Call this straight after the failed system call, before another one can change errno.
std::string SystemProblem(const std::string& path, const char* doing) {
    return Problem(path, std::string(doing) + ": " + std::strerror(errno));
}

std::string OctalMode(mode_t mode) {
    // The mask leaves at most four octal digits, so they and the terminator fit; 0640 prints as
    // "0640".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Reads exactly the key's bytes; ENOENT is left in errno for the caller.
std::string ReadKeyFile(const std::string& path, SecretKey& key, bool& missing) {
    missing = false;
    // O_NOFOLLOW makes a symbolic link at path an error instead of leading to another file. Only
    // ENOENT sets missing, so no other failure can lead to a new key.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        missing = errno == ENOENT;
        return SystemProblem(path, "cannot be read");
    }
    struct stat info {};
    std::string problem;
    // The checks look at the open descriptor, not the path, so they describe the very file that is
    // read below. Mode 0640, for example, has a group bit set and is refused.
    if (fstat(fd, &info) != 0)
        problem = SystemProblem(path, "cannot be read");
    else if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kSecretKeyBytes))
        problem = Problem(path, "is damaged: it does not hold a key of " + std::to_string(kSecretKeyBytes) +
                                    " bytes");
    else if (info.st_mode & (S_IRWXG | S_IRWXO))
        problem = Problem(path, "is open to other users (mode " + OctalMode(info.st_mode) +
                                    "), so it is not used: make it private with chmod 600 " + path +
                                    ", and since others could read it, set the passwords anew");
    else if (read(fd, key.Data(), kSecretKeyBytes) != static_cast<ssize_t>(kSecretKeyBytes))
        problem = SystemProblem(path, "cannot be read");
    close(fd);
    return problem;
}

// Writes a new key into a temporary file beside path and links it to path. A link that finds a key
// already there is not a failure: the caller reads that one.
std::string CreateKeyFile(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Problem(path, "its folder cannot be made: " + error.message());
    // The temporary file sits in the key's own folder because a hard link cannot cross file
    // systems. mkostemp replaces the X's in place, so temporary then holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return SystemProblem(path, "cannot be made");
    SecretKey key;
    randombytes_buf(key.Data(), kSecretKeyBytes);
    std::string problem;
    // The key is written and flushed before link gives it its name, so another process finds
    // either no key or a whole one.
    if (write(fd, key.Data(), kSecretKeyBytes) != static_cast<ssize_t>(kSecretKeyBytes) || fsync(fd) != 0)
        problem = SystemProblem(path, "cannot be written");
    close(fd);
    // link refuses a name that exists, where rename would replace the other process's key.
    if (problem.empty() && link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
        problem = SystemProblem(path, "cannot be made");
    // Removes only the temporary name; after a successful link the file lives on under path.
    unlink(temporary.c_str());
    return problem;
}

} // namespace

SecretKey::~SecretKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

std::string SecretKeyPath() {
    return VelmoraHome() + "/secret.key";
}

std::string ReadSecretKey(KeyNeed need, SecretKey& key) {
    if (sodium_init() < 0)
        return "the sealing library cannot start";
    const std::string path = SecretKeyPath();
    bool missing = false;
    std::string problem = ReadKeyFile(path, key, missing);
    // Held until the function returns, so no other thread can add the path between the look into
    // the set and the making of the key.
    std::lock_guard lock(missingMutex);
    // A file that is there but damaged or unreadable ends here too: its problem goes back and no
    // key is made.
    if (!missing) {
        missingWhileSealed.erase(path); // the key is back
        return problem;
    }
    if (need == KeyNeed::Existing) {
        missingWhileSealed.insert(path);
        return problem;
    }
    if (missingWhileSealed.contains(path))
        return Problem(path,
                       "is missing, and passwords sealed under it are kept: no new key is made for them. "
                       "Put the key file back, or reset those passwords: remove the SealedPassword "
                       "and ProfilePassword values from the accounts file, then set each password "
                       "again with velmora accounts set NAME --password-stdin");
    problem = CreateKeyFile(path);
    return problem.empty() ? ReadKeyFile(path, key, missing) : problem;
}

} // namespace vlm::accounts
