// Simple MAPI as its callers see it: the message, recipient and file records, result codes and flags
// with their published values, and the entry points a mail program's client library exports. As with
// Extended MAPI (Mapi.h), callers load the library and take the entry points by name.
//
// Every call answers SUCCESS_SUCCESS (0) or a positive error number. A message from MAPIReadMail is
// one block of MAPI memory with everything it points to; MAPIFreeBuffer frees it whole.
#pragma once

#include "platform/mapi/Mapi.h"

#include <cstdint>

using LHANDLE = ULONG_PTR;

// ---- Result codes ----

inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr ULONG MAPI_USER_ABORT = 1;
inline constexpr ULONG MAPI_E_FAILURE = 2;
inline constexpr ULONG MAPI_E_LOGIN_FAILURE = 3;
inline constexpr ULONG MAPI_E_DISK_FULL = 4;
inline constexpr ULONG MAPI_E_INSUFFICIENT_MEMORY = 5;
inline constexpr ULONG MAPI_E_ACCESS_DENIED = 6;
// MAPI_E_TOO_MANY_SESSIONS of Simple MAPI, named apart from Extended MAPI's code of that name (Mapi.h).
inline constexpr ULONG SMAPI_E_TOO_MANY_SESSIONS = 8;
inline constexpr ULONG MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr ULONG MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
inline constexpr ULONG MAPI_E_ATTACHMENT_WRITE_FAILURE = 13;
inline constexpr ULONG MAPI_E_NO_MESSAGES = 16;
inline constexpr ULONG MAPI_E_INVALID_MESSAGE = 17;
inline constexpr ULONG MAPI_E_INVALID_SESSION = 19;
inline constexpr ULONG MAPI_E_INVALID_RECIPS = 25;
inline constexpr ULONG MAPI_E_NOT_SUPPORTED = 26;

// ---- Flags ----

// MAPILogon, besides MAPI_LOGON_UI and MAPI_NEW_SESSION, which it shares with MAPILogonEx (Mapi.h).
inline constexpr ULONG MAPI_FORCE_DOWNLOAD = 0x00001000;
inline constexpr ULONG MAPI_PASSWORD_UI = 0x00020000;
// MAPIFindNext.
inline constexpr ULONG MAPI_UNREAD_ONLY = 0x00000020;
inline constexpr ULONG MAPI_GUARANTEE_FIFO = 0x00000100;
inline constexpr ULONG MAPI_LONG_MSGID = 0x00004000;
// MAPIReadMail.
inline constexpr ULONG MAPI_ENVELOPE_ONLY = 0x00000040;
inline constexpr ULONG MAPI_PEEK = 0x00000080;
inline constexpr ULONG MAPI_BODY_AS_FILE = 0x00000200;
inline constexpr ULONG MAPI_SUPPRESS_ATTACH = 0x00000800;
// MapiMessage flFlags.
inline constexpr ULONG MAPI_UNREAD = 0x00000001;
inline constexpr ULONG MAPI_RECEIPT_REQUESTED = 0x00000002;
inline constexpr ULONG MAPI_SENT = 0x00000004;
// MapiRecipDesc ulRecipClass.
inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;
inline constexpr ULONG MAPI_CC = 2;
inline constexpr ULONG MAPI_BCC = 3;

// A message identifier's buffer: 64 bytes, or 512 with MAPI_LONG_MSGID; both with the terminator.
inline constexpr ULONG kSimpleMessageIdBytes = 64;
inline constexpr ULONG kSimpleLongMessageIdBytes = 512;

// ---- Records ----

struct MapiRecipDesc {
    ULONG ulReserved;
    ULONG ulRecipClass;
    LPSTR lpszName;
    LPSTR lpszAddress; // "TYPE:address", e.g. "SMTP:ann@example.org"
    ULONG ulEIDSize;
    void* lpEntryID;
};
using lpMapiRecipDesc = MapiRecipDesc*;

struct MapiFileDesc {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;    // 0xFFFFFFFF: not placed in the note text
    LPSTR lpszPathName; // where the file's data is: a temporary file or the file referred to
    LPSTR lpszFileName; // the name the sender gave it; null means the last part of lpszPathName
    void* lpFileType;
};
using lpMapiFileDesc = MapiFileDesc*;

struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;  // null for interpersonal messages
    LPSTR lpszDateReceived; // "YYYY/MM/DD HH:MM", local time, 24-hour clock
    LPSTR lpszConversationID;
    ULONG flFlags;
    lpMapiRecipDesc lpOriginator;
    ULONG nRecipCount;
    lpMapiRecipDesc lpRecips;
    ULONG nFileCount;
    lpMapiFileDesc lpFiles;
};
using lpMapiMessage = MapiMessage*;

// ---- Entry points, taken by name from a client library ----

using LPMAPILOGON = ULONG (*)(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword, ULONG flFlags,
                              ULONG ulReserved, LHANDLE* lplhSession);
using LPMAPILOGOFF = ULONG (*)(LHANDLE lhSession, ULONG_PTR ulUIParam, ULONG flFlags, ULONG ulReserved);
// lpszMessageID receives the identifier: 64 bytes, or 512 with MAPI_LONG_MSGID.
using LPMAPIFINDNEXT = ULONG (*)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszMessageType,
                                 LPSTR lpszSeedMessageID, ULONG flFlags, ULONG ulReserved,
                                 LPSTR lpszMessageID);
using LPMAPIREADMAIL = ULONG (*)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszMessageID, ULONG flFlags,
                                 ULONG ulReserved, lpMapiMessage* lppMessage);
using LPMAPIDETAILS = ULONG (*)(LHANDLE lhSession, ULONG_PTR ulUIParam, lpMapiRecipDesc lpRecip,
                                ULONG flFlags, ULONG ulReserved);
using LPMAPIFREEBUFFER = ULONG (*)(void* pv);
using LPMAPIDELETEMAIL = ULONG (*)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszMessageID, ULONG flFlags,
                                   ULONG ulReserved);
