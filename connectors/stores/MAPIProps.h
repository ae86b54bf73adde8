// Reading one property of a MAPI object for the message conversion, as GetProps gives it or, for
// values too long for GetProps, through OpenProperty's stream; each step goes to the MAPI trace.
#pragma once

#include "framework/mapi/MAPILibrary.h"
#include "framework/mapi/MAPITrace.h"

#include <cstdint>
#include <string>

// A MAPI trace line; its arguments are built only when the trace is on.
#define MAPI_TRACE(...)                                                                                      \
    do {                                                                                                     \
        if (KVBMAPITraceOn())                                                                                \
            KVBMAPITrace(__VA_ARGS__);                                                                       \
    } while (0)

// A result as the trace's "0x%08x" takes it.
inline unsigned KVBMAPITraceCode(HRESULT hr) {
    return static_cast<unsigned>(hr);
}

// GetProps of the one tag, no flags; *values is the array (free it with the library's FreeBuffer),
// null when the call failed.
HRESULT KVBMAPIGetProp(IMAPIProp* object, ULONG tag, LPSPropValue* values);

// Whether GetProps' answer holds the property: a value array whose value is not PT_ERROR.
bool KVBMAPIPropPresent(HRESULT result, const SPropValue* values);

// The property's text appended to buffer when GetProps has it; otherwise the buffer becomes the
// bytes of OpenProperty's IStream (KVBMAPIReadStream). A failed read ends at once with its result and the
// buffer empty. Answers the last call's result.
HRESULT KVBMAPIReadProp(CKVBMAPILibrary& library, IMAPIProp* object, ULONG tag, std::string& buffer);

// buffer becomes the stream's bytes, as many as its Stat gives, read Read after Read until they all came
// or a Read gives none. A failed Stat or Read answers its result, a stream over maxSize bytes
// MAPI_E_NOT_ENOUGH_MEMORY, one that ends short MAPI_E_CORRUPT_DATA; the buffer stays empty then.
// The trace lines of the size and of the bytes read: formats taking the byte count (int) and the result.
struct KVBMAPIStreamTrace {
    const char* size;
    const char* read;
};
inline constexpr KVBMAPIStreamTrace kKVBMAPIPropStreamTrace{
    "MAPIReadProp::IStream stat return %d bytes with code 0x%08x",
    "MAPIReadProp::IStream readed %d bytes with code 0x%08x"};
HRESULT KVBMAPIReadStream(IStream* stream, uint64_t maxSize, const KVBMAPIStreamTrace& trace,
                          std::string& buffer);

// The row set of one QueryRows after another, freed with the library's FreeRows.
class CKVBMAPIRowSet {
public:
    explicit CKVBMAPIRowSet(CKVBMAPILibrary& library) : library_(library) {}
    ~CKVBMAPIRowSet() { library_.FreeRows(rows_); }
    CKVBMAPIRowSet(const CKVBMAPIRowSet&) = delete;
    CKVBMAPIRowSet& operator=(const CKVBMAPIRowSet&) = delete;

    // Frees the rows held and hands out the place for the next ones.
    LPSRowSet* Out() {
        library_.FreeRows(rows_);
        rows_ = nullptr;
        return &rows_;
    }
    ULONG Count() const { return rows_ ? rows_->cRows : 0; }
    const SRow& Row(ULONG index) const { return rows_->aRow[index]; }

private:
    CKVBMAPILibrary& library_;
    LPSRowSet rows_ = nullptr;
};
