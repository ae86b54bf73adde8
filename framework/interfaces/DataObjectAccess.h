// CKVBDataObjectAccess: scoped access to the bytes of a data object's window.
//
// Open keeps a reference to the object, takes its array through GetData (the object's own array,
// borrowed: never cleared or freed here) and locks it with SafeArrayAccessData; Close (also the
// destructor) unlocks it and lets the object go. Begin and End read Position and Length from the
// object at each call, so a window moved while open is seen. Position and Length are plain numbers
// anyone may set, scripts too: the window is clamped to the array, so Begin and End never leave it.
// An object that holds no array gives an empty window.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"

#include <string_view>

class CKVBDataObjectAccess {
public:
    CKVBDataObjectAccess() = default;
    CKVBDataObjectAccess(const CKVBDataObjectAccess&) = delete;
    CKVBDataObjectAccess& operator=(const CKVBDataObjectAccess&) = delete;
    ~CKVBDataObjectAccess() { Close(); }

    // Closes what was open first. E_POINTER for a null object; the failures of GetData and
    // SafeArrayAccessData leave the access closed.
    HRESULT Open(IKVBDataObject* object);
    void Close();
    bool IsOpen() const { return object_ != nullptr; }

    const BYTE* Begin() const;
    const BYTE* End() const;
    std::string_view View() const;
    // The end of the whole array, which the window lies in: readers may look past End up to here.
    const BYTE* Limit() const { return base_ ? base_ + bytes_ : nullptr; }

private:
    IKVBDataObject* object_ = nullptr;
    SAFEARRAY* array_ = nullptr;
    BYTE* base_ = nullptr;
    LONG bytes_ = 0;
};
