/*
 * Reaches an inbox through a Simple MAPI library that is loaded at run time. LockMaildrop finds
 * and loads the library, logs on and collects the message identifiers, LoadMessageList turns these
 * into records that carry the identifier as Locator, and the read and delete methods hand that
 * Locator back to the library. They share the library handle, its entry points, the session and
 * the account's flags. UnlockMaildrop clears the handle, the entry points and the session
 * together, so messages can be read only between a successful lock and the next unlock. A failure
 * is thrown as CKVBSimpleError and caught in the overridden method that began the work.
 */
#include "connectors/stores/SimpleMAPIFilter.h"

#include "connectors/stores/MAPIText.h"
#include "connectors/stores/SimpleMAPIFiles.h"
#include "connectors/stores/SimpleMAPIText.h"
#include "connectors/stores/StoreSettings.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/SimpleError.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/AsciiCase.h"
#include "platform/win32/Environment.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Library.h"
#include "platform/win32/Registry.h"

#include <cctype>
#include <cstdio>
#include <unordered_set>

namespace {

constexpr const char* kMailClientsKey = "Software\\Clients\\Mail";

// GetProcAddress gives null for a name the library does not export and the cast keeps it null, so
// the caller has to test the result. Nothing checks that F fits the exported function's signature.
template <class F> F Entry(HMODULE library, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(library, name));
}

// The message's lines, each with its CR LF (a last line without one gets it).
template <class Each> void ForEachLine(std::string_view text, Each each) {
    // The text "a\r\nb" gives two calls, "a\r\n" and "b\r\n"; an empty text gives none. The
    // completed last line is a temporary string, so a callback that keeps a line must copy it.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            each(std::string(text.substr(start)) + "\r\n");
            return;
        }
        each(text.substr(start, end + 2 - start));
        start = end + 2;
    }
}

} // namespace

// Meant for a failed result: SUCCESS_SUCCESS would also end in the default text. The texts are
// literals, so no caller has to free them.
const char* KVBSimpleMAPILogonErrorText(ULONG result) {
    switch (result) {
    case MAPI_E_FAILURE:
        return "MAPILogon::One or more unspecified errors occurred during logon";
    case MAPI_E_LOGIN_FAILURE:
        return "MAPILogon::There was no default logon, please select correct profile name and password";
    case MAPI_E_INSUFFICIENT_MEMORY:
        return "MAPILogon::There was insufficient memory to proceed";
    case SMAPI_E_TOO_MANY_SESSIONS:
        return "MAPILogon::Too many sessions open simultaneously";
    default:
        return "MAPILogon::Unknown Simple MAPI logon error";
    }
}

// Covers a filter destroyed while still locked; after an earlier unlock this does nothing more,
// because the handles are already null.
CKVBSimpleMAPIFilter::~CKVBSimpleMAPIFilter() {
    UnlockMaildrop();
}

std::string CKVBSimpleMAPIFilter::ClientLibraryPath(const std::string& name) {
    HKEY clients = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMailClientsKey, 0, KEY_READ, &clients) != ERROR_SUCCESS)
        return {};
    std::string path;
    // The empty path is both the loop's condition and the answer for "not found", so a matching
    // client with an empty "DLLPath" does not end the search.
    for (DWORD index = 0; path.empty(); ++index) {
        char subKey[kClientNameChars + 1];
        // Set again on each turn, because RegEnumKeyExA overwrites it with the length of the name
        // it found.
        DWORD length = sizeof subKey;
        const LONG result =
            RegEnumKeyExA(clients, index, subKey, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        HKEY client = nullptr;
        // A sub-key whose name does not fit the buffer, or that cannot be opened, is passed over
        // while the index still moves on.
        if (result != ERROR_SUCCESS || RegOpenKeyExA(clients, subKey, 0, KEY_READ, &client) != ERROR_SUCCESS)
            continue;
        char value[kLibraryPathBytes];
        DWORD size = sizeof value;
        DWORD type = 0;
        const bool read = RegQueryValueExA(client, "DLLPath", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                           &size) == ERROR_SUCCESS &&
                          (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0;
        RegCloseKey(client);
        // A registry string may be stored without its terminator, so strnlen stops at the size
        // read: eight stored bytes without a zero give a path of eight characters.
        if (read && vlm::EqualsNoCase(subKey, name))
            path.assign(value, strnlen(value, size));
    }
    RegCloseKey(clients);
    return path;
}

std::string CKVBSimpleMAPIFilter::OpenedProfilePassword(const std::string& sealed,
                                                        const std::string& clientName) {
    std::string password;
    // An account without a stored password logs on with an empty one, and nothing is logged for
    // it.
    if (sealed.empty())
        return password;
    if (std::string problem = vlm::accounts::OpenPasswordText(sealed, password); !problem.empty())
        Log(kKVBLogError, "the profile password of " + clientName + " cannot be opened: " + problem);
    return password;
}

void CKVBSimpleMAPIFilter::LoadLibrary(const std::string& clientName) {
    const std::string found = ClientLibraryPath(clientName);
    if (found.empty())
        ThrowSimpleError("OpenLocks::Can't find MAPI library", clientName.c_str(), E_FAIL);
    // RegQueryValueExA returns a REG_EXPAND_SZ value with its %variables% still in it, so they are
    // replaced before the path is used.
    const std::string path = ExpandedPath(found, kExpandedPathMax);
    // Kept in the member before the functions are looked up, so that UnlockMaildrop can free the
    // library even when one of them is missing and the throw below leaves this method.
    library_ = LoadLibraryA(path.c_str());
    if (!library_)
        ThrowSimpleError("OpenLocks::Can't load library", path.c_str(), static_cast<LONG>(GetLastError()));
    logon_ = Entry<LPMAPILOGON>(library_, "MAPILogon");
    logoff_ = Entry<LPMAPILOGOFF>(library_, "MAPILogoff");
    findNext_ = Entry<LPMAPIFINDNEXT>(library_, "MAPIFindNext");
    readMail_ = Entry<LPMAPIREADMAIL>(library_, "MAPIReadMail");
    freeBuffer_ = Entry<LPMAPIFREEBUFFER>(library_, "MAPIFreeBuffer");
    deleteMail_ = Entry<LPMAPIDELETEMAIL>(library_, "MAPIDeleteMail");
    // Taken only to know the library is a whole Simple MAPI one.
    const auto details = Entry<LPMAPIDETAILS>(library_, "MAPIDetails");
    if (!logon_ || !logoff_ || !findNext_ || !readMail_ || !details || !freeBuffer_ || !deleteMail_)
        ThrowSimpleError("OpenLocks::Can't find Simple MAPI functions", path.c_str(), E_FAIL);
}

HRESULT CKVBSimpleMAPIFilter::LockMaildrop() {
    // Gives back the session and library of an earlier lock first; otherwise the assignments below
    // would overwrite their handles and leak them.
    UnlockMaildrop();
    Messages().RemoveAll();
    try {
        const std::string clientName = KVBStoreText(Account(), "ClientName");
        std::string profile = KVBStoreText(Account(), "ProfileName");
        const std::string sealedPassword = KVBStoreText(Account(), "ProfilePassword");
        flags_ = KVBStoreFlags(Account());
        LoadLibrary(clientName);
        std::string password = OpenedProfilePassword(sealedPassword, clientName);
        // The API takes writable strings, hence the non-const copies. MAPI_NEW_SESSION asks for a
        // session of its own instead of joining one already open, and without MAPI_LOGON_UI a
        // wrong profile comes back as an error, not as a dialog.
        const ULONG result = logon_(0, profile.data(), password.data(), MAPI_NEW_SESSION, 0, &session_);
        // Wiped before the result is looked at, so that the throw below cannot skip it.
        vlm::accounts::WipePassword(password);
        if (result != SUCCESS_SUCCESS) {
            // UnlockMaildrop takes a session other than 0 as one to log off, so a failed logon
            // must not leave a value here.
            session_ = 0;
            ThrowSimpleError(KVBSimpleMAPILogonErrorText(result), clientName.c_str(),
                             static_cast<LONG>(result));
        }
        // MAPI_LONG_MSGID permits the long identifiers that the buffer below is sized for.
        const ULONG findFlags = MAPI_LONG_MSGID | (flags_ & kSimpleMAPIUnreadOnly ? MAPI_UNREAD_ONLY : 0);
        char id[kSimpleLongMessageIdBytes] = "";
        std::unordered_set<std::string> found;
        // The null seed starts at the first message; after that the buffer is both the seed and
        // the place for the next identifier. Any result but success ends the listing, so an empty
        // inbox still locks with S_OK.
        for (LPSTR seed = nullptr; findNext_(session_, 0, nullptr, seed, findFlags, 0, id) == SUCCESS_SUCCESS;
             seed = id) {
            // A library that writes no terminator within the buffer is cut at its end.
            id[sizeof id - 1] = '\0';
            // An identifier seen before means the library has started over. A sequence A, B, A
            // ends here with two messages instead of running forever.
            if (!found.emplace(id).second)
                break;
            messageIds_.emplace_back(id);
        }
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    return S_OK;
}

HRESULT CKVBSimpleMAPIFilter::UnlockMaildrop() {
    // The logoff must come before FreeLibrary, since logoff_ points into the library's code. The
    // pointers are then cleared for the same reason, and Read and CommitDeletions test them for
    // null.
    if (library_ && logoff_ && session_)
        logoff_(session_, 0, 0, 0);
    if (library_)
        FreeLibrary(library_);
    library_ = nullptr;
    logon_ = nullptr;
    logoff_ = nullptr;
    findNext_ = nullptr;
    readMail_ = nullptr;
    freeBuffer_ = nullptr;
    deleteMail_ = nullptr;
    session_ = 0;
    messageIds_.clear();
    return S_OK;
}

CKVBSimpleMAPIFilter::ReadMail CKVBSimpleMAPIFilter::Read(const KVBBrokerMessageRecord& record, ULONG flags,
                                                          const char* message) {
    lpMapiMessage read = nullptr;
    const bool readOk = readMail_ && readMail_(session_, 0, const_cast<LPSTR>(record.Locator.c_str()), flags,
                                               0, &read) == SUCCESS_SUCCESS;
    // Takes ownership before the result is tested, so a message returned along with an error is
    // freed too. unique_ptr does not call its deleter for a null message, so freeBuffer_ may be
    // null when the inbox is unlocked.
    ReadMail held(read, MessageFree{freeBuffer_});
    if (!readOk || !held)
        ThrowSimpleError(message, record.Locator.c_str(), E_FAIL);
    return held;
}

HRESULT CKVBSimpleMAPIFilter::LoadMessageList() {
    Messages().RemoveAll();
    // Lives for one listing, so duplicates are told apart in the order of messageIds_ and a new
    // listing starts afresh.
    KVBSimpleMAPIUidSet uids;
    try {
        for (const std::string& id : messageIds_) {
            KVBBrokerMessageRecord record;
            record.Locator = id;
            // MAPI_PEEK keeps the listing from marking messages as read, and MAPI_ENVELOPE_ONLY
            // spares fetching the note and files. One unreadable message fails the whole listing.
            const ReadMail message =
                Read(record, MAPI_PEEK | MAPI_ENVELOPE_ONLY, "MAPIReadMail::Can't read message header");
            record.Uid = uids.Unique(*message, id);
            record.SourceLength = kNominalSize;
            record.Size = kNominalSize;
            Messages().Add(record);
        }
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    return S_OK;
}

std::string CKVBSimpleMAPIFilter::ComposeMessage(const MapiMessage& message) {
    const std::string text = KVBSimpleMAPIMessageText(message);
    if (!(flags_ & kSimpleMAPIIncludeAttachments) || message.nFileCount == 0)
        return text;
    // An empty path stands for a failure of the MIME objects and not of one file, so its reason is
    // logged without the file prefix.
    return KVBSimpleMAPIAttachFiles(text, message, [this](std::string_view path, std::string_view reason) {
        Log(kKVBLogError, path.empty()
                              ? std::string(reason)
                              : "Attached file left out: " + std::string(path) + ": " + std::string(reason));
    });
}

HRESULT CKVBSimpleMAPIFilter::ReadMessage(LONG index, std::string& buffer) {
    const KVBBrokerMessageRecord& record = Messages()[index];
    try {
        // The message returned by Read is a temporary that lives to the end of this statement,
        // long enough for ComposeMessage; the text is a copy of its own.
        const std::string text =
            ComposeMessage(*Read(record, MAPI_PEEK, "MAPIReadMail::Can't read message body"));
        // The status line goes out only with a message to follow it.
        QueueReply("+OK " + std::to_string(record.Size) + " octets\r\n");
        Log(kKVBLogPlain, "<<< +OK " + std::to_string(record.Size) + " octets");
        ForEachLine(text, [&](std::string_view line) {
            buffer.append(line);
            OnSourceData(line);
        });
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    CompleteHeader(buffer);
    return S_OK;
}

HRESULT CKVBSimpleMAPIFilter::ReadHeader(LONG index, std::string& buffer) {
    try {
        // Read throws before the writer starts, so on failure the buffer stays as it was and the
        // caller still gets S_OK.
        KVBSimpleMAPIWriteHeader(
            *Read(Messages()[index], MAPI_PEEK, "MAPIReadMail::Can't read message header"), buffer);
    } catch (CKVBSimpleError&) {
        // A message that cannot be read gives no header.
    }
    return S_OK;
}

// The number of body lines is left unnamed because it is not used: the whole note is handed over.
HRESULT CKVBSimpleMAPIFilter::ReadTopText(LONG index, std::int64_t,
                                          const std::function<bool(std::string_view)>& take) {
    std::string header, note;
    try {
        const ReadMail message =
            Read(Messages()[index], MAPI_PEEK, "MAPIReadMail::Can't read message header and body");
        KVBSimpleMAPIWriteHeader(*message, header);
        if (message->lpszNoteText)
            KVBMAPIWriteHeaderField(note, "", message->lpszNoteText);
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    // Both texts are complete before take is first called, so a failed read hands over nothing. A
    // false answer to the header keeps the note back.
    take(header) && take(note);
    return S_OK;
}

HRESULT CKVBSimpleMAPIFilter::CommitDeletions() {
    if (!(flags_ & kSimpleMAPIRemoveMessages))
        return S_OK;
    // The callback's answer tells whether the message is gone; a failed one is logged here.
    return RemoveMarkedMessages([this](const KVBBrokerMessageRecord& record) {
        // After an error unlocked the inbox there is no session left to delete with.
        const ULONG failed = deleteMail_
                                 ? deleteMail_(session_, 0, const_cast<LPSTR>(record.Locator.c_str()), 0, 0)
                                 : MAPI_E_INVALID_SESSION;
        if (failed == SUCCESS_SUCCESS)
            return true;
        // "0x" and eight digits make ten characters, eleven with the terminator.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(failed));
        Log(kKVBLogError,
            "MAPIDeleteMail::Can't delete message: " + record.Locator + "\nError code: " + code);
        return false;
    });
}

HRESULT CKVBSimpleMAPIFilter::OnQUIT() {
    return QuitReportingUndeleted();
}
