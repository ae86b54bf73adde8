// Opening the provider's objects on the files of one profile folder. Each object reads its file when
// it is opened and keeps what it read; the folder's verbs write the message files back at once.
#pragma once

#include "platform/mapi/PropertyFile.h"

namespace vlm::mapi {

// What an OpenEntry may reach: a whole profile (the session, the address book) or one store.
struct EntryScope {
    std::string profileDir;
    std::string store; // empty: any store of the profile
    // A store's identifier opens its root folder (a store's or folder's OpenEntry) rather than the
    // store itself (the session's).
    bool storeAsFolder = false;
};

// OpenEntry as the session, stores, folders and the address book answer it. The object comes back
// through its own interface whatever lpInterface asks (the object type tells the caller which).
// MAPI_E_INVALID_ENTRYID for an identifier that is not ours, MAPI_E_NOT_FOUND for one that names
// nothing (or something outside the scope), or the "!OpenEntry" failure of the object's file.
HRESULT OpenEntryIn(const EntryScope& scope, ULONG size, LPENTRYID id, ULONG* type, IUnknown** out);

HRESULT OpenStore(const std::string& profileDir, const std::string& store, IMsgStore** out);
HRESULT OpenFolder(const std::string& profileDir, const std::string& relative, IMAPIFolder** out);
HRESULT OpenMessage(const std::string& profileDir, const std::string& relative, IMessage** out);
// A message kept in its own file and reached only as an attachment's PR_ATTACH_DATA_OBJ.
HRESULT OpenEmbeddedMessage(const std::string& profileDir, const std::string& filePath, IMessage** out);
HRESULT OpenMailUser(const std::string& profileDir, const std::string& relative, IMailUser** out);
HRESULT CreateAddressBook(const std::string& profileDir, const PropSection& profile, IAddrBook** out);
HRESULT CreateSession(const std::string& profileDir, const PropertyFile& profile, IMAPISession** out);

// Entry identifier bytes copied into a new MAPI buffer.
HRESULT CopyEntryId(const std::string& bytes, ULONG* size, LPENTRYID* out);
// GetLastError as the provider's objects answer it: the "LastError" setting of the object's file as the
// error text of a new MAPIERROR (one buffer, freed by MAPIFreeBuffer), or no record without one.
HRESULT LastErrorOf(const PropSection& section, LPMAPIERROR* error);
// Byte comparison of two identifiers, as CompareEntryIDs answers it.
HRESULT CompareIds(ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG* result);

StoredProp TextProp(ULONG tag, std::string text);
StoredProp NumberProp(ULONG tag, int64_t number);

} // namespace vlm::mapi
