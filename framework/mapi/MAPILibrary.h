// CKVBMAPILibrary: a mail program's MAPI library, loaded at run time by path, with its entry points
// taken by name, and the session, store and address book opened through it.
//
// Each successful Initialize is counted and balanced by one MAPIUninitialize in Close, after the
// session, store and address book are released and before the library is unloaded, so the library
// never goes away with MAPI still initialised or with objects of its own still referenced.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mapi/Mapi.h"
#include "platform/win32/WindowTypes.h"

#include <memory>

class CKVBMAPILibrary {
public:
    CKVBMAPILibrary() = default;
    // Load(path).
    explicit CKVBMAPILibrary(const char* path);
    ~CKVBMAPILibrary();
    CKVBMAPILibrary(const CKVBMAPILibrary&) = delete;
    CKVBMAPILibrary& operator=(const CKVBMAPILibrary&) = delete;

    // LoadLibraryA of the path (environment references are the caller's to expand); when it loads,
    // takes "MAPILogonEx", "MAPIInitialize", "MAPIUninitialize", "MAPIFreeBuffer" and
    // "MAPIAllocateBuffer". A library already held is closed first. GetLastError tells why a load or
    // an entry point failed (126: no such file, 127: no such entry point).
    void Load(const char* path);
    // True when the library or any of the five entry points is missing.
    bool IsIncomplete() const;
    bool IsLoaded() const { return !IsIncomplete(); }

    // The entry points with the caller's arguments; MAPI_E_NOT_INITIALIZED when not loaded.
    HRESULT Initialize(MAPIINIT_0* init);
    HRESULT Logon(ULONG_PTR window, LPSTR profile, LPSTR password, FLAGS flags, LPMAPISESSION* session);
    SCODE AllocateBuffer(ULONG size, LPVOID* buffer);
    ULONG FreeBuffer(LPVOID buffer);
    // Every row's property array, then the row set; a single property array. Null does nothing.
    void FreeRows(LPSRowSet rows);
    void FreeProps(LPSPropValue props);

    // Successful Initialize calls not yet balanced.
    ULONG InitializeCount() const { return initialized_; }

    // The references the loader keeps for its users; each setter adds one of its own.
    IMAPISession* Session() const { return session_.Get(); }
    void SetSession(IMAPISession* session) { session_ = session; }
    IMsgStore* Store() const { return store_.Get(); }
    void SetStore(IMsgStore* store) { store_ = store; }
    IAddrBook* AddressBook() const { return addressBook_.Get(); }
    void SetAddressBook(IAddrBook* book) { addressBook_ = book; }

    // Releases the address book, the store and the session, uninitialises MAPI once per counted
    // Initialize and unloads the library. Calling it again does nothing.
    void Close();

private:
    HMODULE module_ = nullptr;
    MAPILOGONEX_PROC logonEx_ = nullptr;
    MAPIINITIALIZE_PROC initialize_ = nullptr;
    MAPIUNINITIALIZE_PROC uninitialize_ = nullptr;
    MAPIFREEBUFFER_PROC freeBuffer_ = nullptr;
    MAPIALLOCATEBUFFER_PROC allocateBuffer_ = nullptr;
    ULONG initialized_ = 0;
    ComPtr<IMAPISession> session_;
    ComPtr<IMsgStore> store_;
    ComPtr<IAddrBook> addressBook_;
};

// The owning pointer through which a dialog holds its loader: empty until the dialog fills it;
// destroying it closes the loader (releasing the session it was given, uninitialising and unloading)
// and frees it. An empty one frees nothing.
using KVBMAPILibraryPtr = std::unique_ptr<CKVBMAPILibrary>;
