// The Simple MAPI sessions of the provider: each is logged on to one profile and serves the Inbox of
// that profile's default store (the profile's "DefaultStore" setting, else its first store by name;
// the Inbox is the store's receive folder). A message identifier is the message file's path below
// the profile folder ("Personal/Inbox/0001.msg"); only messages of the session's Inbox are reached.
//
// Files of messages handed out by value are written into a temporary folder of the session and are
// removed with it at logoff.
#pragma once

#include "platform/mapi/PropertyFile.h"
#include "platform/mapi/SimpleMapi.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlm::mapi {

// Sessions open at once in one process: a client that never logs off runs into it instead of
// exhausting handles and temporary folders.
inline constexpr std::size_t kMaxSimpleSessions = 64;

class SimpleSession {
public:
    SimpleSession(std::string profileDir, std::string inbox)
        : profileDir_(std::move(profileDir)), inbox_(std::move(inbox)) {}
    ~SimpleSession();
    SimpleSession(const SimpleSession&) = delete;
    SimpleSession& operator=(const SimpleSession&) = delete;

    const std::string& ProfileDir() const { return profileDir_; }

    // The identifier of the next message after seed (from the start with a null or empty seed), in
    // file-name order, that is of the type asked (null or empty: interpersonal messages, class
    // "IPM..." or none) and, with MAPI_UNREAD_ONLY, unread. MAPI_E_NO_MESSAGES at the end,
    // MAPI_E_INVALID_MESSAGE for a seed that is no message identifier of this Inbox.
    ULONG FindNext(const char* type, const char* seed, ULONG flags, std::string& id);

    // The path of the message file id names in this Inbox, or false.
    bool MessagePath(const char* id, std::string& path) const;

    // Writes bytes to a new file of the session's temporary folder named like name; its path, or
    // false when it cannot be written.
    bool WriteTemporaryFile(const std::string& name, const std::string& bytes, std::string& path);

private:
    void ListInbox();

    std::mutex lock_;
    std::string profileDir_;
    std::string inbox_;
    // The Inbox's message file names in order, read when a listing starts.
    std::vector<std::string> names_;
    bool listed_ = false;
    std::string temporaryDir_;
    unsigned temporaryCount_ = 0;
};

// Logs on to the profile (the default profile without a name) and gives the new session's handle.
// MAPI_E_LOGIN_FAILURE for no such profile or a refused password, SMAPI_E_TOO_MANY_SESSIONS at the
// limit, or the "!MAPILogon" result of profile.txt.
ULONG OpenSimpleSession(const char* profileName, const char* password, LHANDLE* handle);
// MAPI_E_INVALID_SESSION for a handle that is not open.
ULONG CloseSimpleSession(LHANDLE handle);
// The open session of the handle, or null.
std::shared_ptr<SimpleSession> FindSimpleSession(LHANDLE handle);

} // namespace vlm::mapi
