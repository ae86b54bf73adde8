// How the MIME classes make data objects and read their bytes, in-process (other libraries create
// data objects by CLSID).
//
// Every array these functions make is one element longer than its data, the extra element 0, and
// the new object's window covers the data: Position 0, Length = the data length.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"

// A new data object over a new zero-filled array of length + 1 elements of vt (callers pass
// VT_UI1), with one reference. Callers fill the bytes through a view; one that wrote fewer bytes
// than it asked for sets Length to the count written. A length below 0 is E_INVALIDARG. When the
// array cannot be made (no memory, a vt without elements) a message box (error icon) says so with
// the element count and GetLastError, and the result is E_FAIL. *out is written only on success.
HRESULT KVBCreateByteDataObject(LONG length, VARTYPE vt, IKVBDataObject** out);

// As KVBCreateByteDataObject over the ANSI bytes of text (null is empty), followed by the 0. The
// array is sized by the converted bytes, not by the text's UTF-16 units, which may be fewer. Only
// byte arrays take text: a vt other than VT_UI1 or VT_I1 is E_INVALIDARG.
HRESULT KVBCreateDataObjectFromText(BSTR text, VARTYPE vt, IKVBDataObject** out);

// The bytes of a data object's window, borrowed while the view is open (it keeps the array
// accessed and holds a reference to the object). Position and Length are read when the view
// opens and clamped to the array, which scripts may have set anywhere: the window starts at
// Position limited to 0..array bytes and runs Length bytes limited to 0..the bytes left, so a view
// never reaches outside the array. An object holding nothing gives an empty view.
struct KVBDataObjectBytes {
    KVBDataObjectBytes() { VariantInit(&value); }
    KVBDataObjectBytes(const KVBDataObjectBytes&) = delete;
    KVBDataObjectBytes& operator=(const KVBDataObjectBytes&) = delete;
    ~KVBDataObjectBytes();

    // The byte just behind the window: the terminating 0 or the next byte of a larger array; 0
    // when the window reaches the end of an array made without the extra element.
    BYTE ByteBehind() const { return bytes + size < arrayEnd ? bytes[size] : 0; }
    bool IsOpen() const { return object != nullptr; }

    ComPtr<IKVBDataObject> object;
    VARIANT value;            // GetData's borrowed view; never cleared
    BYTE* array = nullptr;    // the array's first byte
    BYTE* arrayEnd = nullptr; // one past its last byte
    BYTE* bytes = nullptr;    // the window's first byte
    LONG size = 0;            // the window's byte count
};

// Opens view on object (closing what view had open). Fails with E_POINTER for a null object and
// with the failures of GetData and SafeArrayAccessData, leaving the view closed.
HRESULT KVBLockDataObjectBytes(IKVBDataObject* object, KVBDataObjectBytes& view);
// Gives the array access and the reference back; the view is then empty. Closing a closed view does
// nothing.
void KVBUnlockDataObjectBytes(KVBDataObjectBytes& view);

// A new data object over the very array that view's object holds (the array gains a lock, nothing
// is copied), with Position 0 and Length = element count - 1; callers then narrow its window. Over
// an empty view the new object is empty too.
HRESULT KVBShareDataObject(const KVBDataObjectBytes& view, IKVBDataObject** out);
