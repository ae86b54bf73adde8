// The Simple MAPI exports of the library (MAPIFreeBuffer is shared with Extended MAPI: EntryPoints.cpp).
// No call shows a dialog: the flags asking for one are passed over.
#include "platform/mapi/Mapi.h"
#include "platform/mapi/SimpleMessage.h"

#include <cstring>
#include <unistd.h>

#define VLM_MAPI_EXPORT extern "C" [[gnu::visibility("default")]]

using namespace vlm::mapi;

// Logs on to $VELMORA_HOME/mapi/PROFILE (the "DefaultProfile" without a name); every logon is a
// session of its own.
VLM_MAPI_EXPORT ULONG MAPILogon(ULONG_PTR, LPSTR profileName, LPSTR password, ULONG, ULONG,
                                LHANDLE* session) {
    return OpenSimpleSession(profileName, password, session);
}

// Removes the temporary files the session handed out.
VLM_MAPI_EXPORT ULONG MAPILogoff(LHANDLE session, ULONG_PTR, ULONG, ULONG) {
    return CloseSimpleSession(session);
}

// Identifiers longer than the caller's buffer (64 bytes, 512 with MAPI_LONG_MSGID) answer
// MAPI_E_FAILURE rather than being cut.
VLM_MAPI_EXPORT ULONG MAPIFindNext(LHANDLE session, ULONG_PTR, LPSTR messageType, LPSTR seed, ULONG flags,
                                   ULONG, LPSTR messageId) {
    const auto found = FindSimpleSession(session);
    if (!found)
        return MAPI_E_INVALID_SESSION;
    if (!messageId)
        return MAPI_E_FAILURE;
    std::string id;
    if (ULONG result = found->FindNext(messageType, seed, flags, id); result != SUCCESS_SUCCESS)
        return result;
    const std::size_t room = flags & MAPI_LONG_MSGID ? kSimpleLongMessageIdBytes : kSimpleMessageIdBytes;
    if (id.size() >= room)
        return MAPI_E_FAILURE;
    std::memcpy(messageId, id.c_str(), id.size() + 1);
    return SUCCESS_SUCCESS;
}

// Without MAPI_PEEK an unread message is marked read. "!MAPIReadMail" in the message file answers
// that result to every read, "!MAPIReadMail.Body" to reads without MAPI_ENVELOPE_ONLY.
VLM_MAPI_EXPORT ULONG MAPIReadMail(LHANDLE session, ULONG_PTR, LPSTR messageId, ULONG flags, ULONG,
                                   lpMapiMessage* message) {
    const auto found = FindSimpleSession(session);
    if (!found)
        return MAPI_E_INVALID_SESSION;
    if (!message)
        return MAPI_E_FAILURE;
    *message = nullptr;
    std::string path;
    if (!found->MessagePath(messageId, path))
        return MAPI_E_INVALID_MESSAGE;
    PropertyFile file;
    if (FAILED(LoadPropertyFile(path, file)))
        return MAPI_E_FAILURE;
    if (auto failure = file.Top().Failure("MAPIReadMail"))
        return static_cast<ULONG>(*failure);
    if (auto failure = file.Top().Failure("MAPIReadMail.Body"); failure && !(flags & MAPI_ENVELOPE_ONLY))
        return static_cast<ULONG>(*failure);
    if (ULONG result = BuildSimpleMessage(file, flags, *found, message); result != SUCCESS_SUCCESS)
        return result;
    if (!(flags & MAPI_PEEK) && ((*message)->flFlags & MAPI_UNREAD)) {
        const StoredProp* state = FindProp(file.Top().props, PR_MESSAGE_FLAGS);
        WriteNumberProperty(path, PR_MESSAGE_FLAGS, (state ? state->number : 0) | MSGFLAG_READ);
    }
    return SUCCESS_SUCCESS;
}

// There is no address-book dialog to show.
VLM_MAPI_EXPORT ULONG MAPIDetails(LHANDLE session, ULONG_PTR, lpMapiRecipDesc recipient, ULONG, ULONG) {
    if (!FindSimpleSession(session))
        return MAPI_E_INVALID_SESSION;
    return recipient ? MAPI_E_NOT_SUPPORTED : MAPI_E_INVALID_RECIPS;
}

// Removes the message file; "!MAPIDeleteMail" in it answers that result instead.
VLM_MAPI_EXPORT ULONG MAPIDeleteMail(LHANDLE session, ULONG_PTR, LPSTR messageId, ULONG, ULONG) {
    const auto found = FindSimpleSession(session);
    if (!found)
        return MAPI_E_INVALID_SESSION;
    std::string path;
    if (!found->MessagePath(messageId, path))
        return MAPI_E_INVALID_MESSAGE;
    PropertyFile file;
    if (SUCCEEDED(LoadPropertyFile(path, file)))
        if (auto failure = file.Top().Failure("MAPIDeleteMail"))
            return static_cast<ULONG>(*failure);
    return ::unlink(path.c_str()) == 0 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}
