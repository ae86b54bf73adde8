// CISSHelper: an ISequentialStream over a memory buffer that grows with every write, through which
// long values are handed to a data provider.
//
// The object is not a COM-created object: its owner constructs and deletes it. The reference count
// is a plain counter that starts at 0, is returned by AddRef and Release (so it may go below zero)
// and never frees the object; the owner keeps the stream alive until its consumer is done.
// Not thread-safe.
//
// Write appends at the write position; Read drains from the read position without shrinking the
// buffer. The buffer comes from the task allocator and grows by exactly what is written.
#pragma once

#include "platform/com/Stream.h"

#include <cstddef>

class CISSHelper : public ISequentialStream {
public:
    CISSHelper() = default;
    CISSHelper(const CISSHelper&) = delete;
    CISSHelper& operator=(const CISSHelper&) = delete;

    // IUnknown and ISequentialStream answer the object itself after AddRef.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // *pcbRead (when given) is set to 0 first. A null pv is STG_E_INVALIDPOINTER; cb 0 is S_OK.
    // With nothing left to read S_FALSE; otherwise copies what there is up to cb, and answers S_OK
    // when all cb bytes came, S_FALSE when fewer did.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    // A null pv is STG_E_INVALIDPOINTER with *pcbWritten untouched; otherwise *pcbWritten is set to
    // 0 first, cb 0 is S_OK. When the buffer cannot grow, everything is dropped (Clean) and the
    // answer is E_OUTOFMEMORY.
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

    virtual ~CISSHelper();
    // Frees the buffer and sets the size, both positions and the reference count to 0.
    virtual void Clean();

private:
    BYTE* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t readPosition_ = 0;
    std::size_t writePosition_ = 0;
    ULONG references_ = 0; // below zero it wraps, and the results read as negative LONGs
};
