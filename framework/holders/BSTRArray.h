// CKVBBSTRArray (coclass KVBBSTRArray): the string list of the debugger, the accounts' message ids
// and the dial-up entry names.
//
// Every string handed in is copied up to its first NUL (a null BSTR stays null) and every string
// handed out is a new copy. Texts are compared exactly, case included; a null string has the same
// text as the empty one. Apartment-threaded: no locking.
//
// Stream form (IPersistStream, IPersistStreamInit): a 4-byte little-endian count, then each string
// as a counted string (VariantStream.h). No text form.
#pragma once

#include "framework/holders/BSTRArrayInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Persist.h"

#include <vector>

class CKVBBSTRArray final
    : public vlm::ComClass<CKVBBSTRArray, IKVBBSTRArray, IPersistStreamInit, IPersistStream> {
public:
    HRESULT get_Size(LONG* size) override;
    HRESULT put_Size(LONG size) override;
    HRESULT get_Item(LONG index, BSTR* text) override;
    HRESULT put_Item(BSTR text, LONG* index) override;
    HRESULT put_ItemNew(BSTR text, LONG* index) override;
    HRESULT put_ItemAt(LONG index, BSTR text) override;
    HRESULT RemoveItem(BSTR text) override;
    HRESULT Clear() override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override; // S_FALSE: nothing marks the list changed
    // Reads the count (a failed or short read answers its error and changes nothing), clears the
    // list and appends each string read; the first failing read ends the load with its error,
    // keeping the strings before it.
    HRESULT Load(IStream* stream) override;
    // The first failing write ends the save with its result.
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override; // E_NOTIMPL
    HRESULT InitNew() override;                        // Clear

private:
    bool ValidIndex(LONG index) const {
        return index >= 0 && static_cast<std::size_t>(index) < strings_.size();
    }

    std::vector<vlm::Bstr> strings_;
};
