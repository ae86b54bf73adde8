// The Extended MAPI source of a MAPI account: the mail program's MAPI library loaded by the account's
// "ClientDLL" path, MAPI initialised, a profile logged on to, and the account's store and folder
// opened, with the state the message conversion shares (CKVBMAPIHelperImpl).
//
// Open raises CKVBSimpleError (thrown by pointer; the catcher deletes it) with these texts, data and
// codes:
//   "Can't load MAPI library"                        expanded path   GetLastError() (126: no file)
//   "MAPIInitialize::Can't initialize MAPI system"   ClientName      the result
//   "MAPILogonEx::..." (one text per result)         ClientName      the result
//   "OpenMsgStore::Can't open message store"         MAPIStorage     the result
//   "OpenEntry::Can't open message folder"           MAPIFolder      the result
//   "MAPI::OpenEntry failed. Invalid message folder type"  MAPIFolder  the object type
// What was opened before a failure stays until Release. "ProfilePassword" is kept sealed
// (platform/seal); it is opened only when Flags pass it, and one that does not open is logged and
// the logon goes on without it.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/mapi/MAPILibrary.h"

#include <memory>
#include <string>

// The account's Flags bits the source reads.
inline constexpr LONG kMAPIIncludeAttachments = 0x800;
inline constexpr LONG kMAPIUseProfilePassword = 0x2000;
inline constexpr LONG kMAPIUseProfileName = 0x4000;

// The expansion buffer of the "ClientDLL" path; a longer expansion leaves the path as it is.
inline constexpr DWORD kMAPIClientPathBuffer = 520;

// What the conversion of messages runs on.
struct CKVBMAPIHelperImpl {
    // "DefaultCodePage", or the system's ANSI code page when that is 0 or missing.
    LONG codePage = 0;
    CKVBMAPILibrary* library = nullptr;
};

// The text of a failed MAPILogonEx result.
const char* KVBMAPILogonErrorText(HRESULT result);

class CKVBMAPISource {
public:
    // Releases what is open and opens the account's source anew. A loader of an earlier Open is
    // closed first (its session, store and address book released, MAPI uninitialised, the library
    // unloaded), so two opens never keep two initialisations of one library.
    void Open(IKVBUser* account);
    // Releases the folder, the store and the session, in this order; the loader stays.
    void Release();

    CKVBMAPIHelperImpl helper;
    std::unique_ptr<CKVBMAPILibrary> loader;
    bool includeAttachments = false;
    ComPtr<IMAPISession> session;
    ComPtr<IMsgStore> store;
    ComPtr<IMAPIFolder> folder;
    std::string folderName;
    std::string currentMessage;
};
