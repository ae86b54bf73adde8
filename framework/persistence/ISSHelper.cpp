/*
 * Keeps written bytes in one growing memory block and hands them back in order, using separate
 * read and write positions. Write extends the block at its end and Read moves through it; bytes
 * already read stay allocated until Clean or the destructor frees the block.
 */
#include "framework/persistence/ISSHelper.h"

#include "platform/com/Memory.h"

#include <algorithm>
#include <cstring>

HRESULT CISSHelper::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream) {
        *ppv = static_cast<ISequentialStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CISSHelper::AddRef() {
    return ++references_;
}

ULONG CISSHelper::Release() {
    return --references_;
}

HRESULT CISSHelper::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead)
        *pcbRead = 0;
    if (!pv)
        return STG_E_INVALIDPOINTER;
    if (cb == 0)
        return S_OK;
    std::size_t available = size_ - readPosition_;
    if (available == 0)
        return S_FALSE;
    // With 10 bytes left and cb 16, count is 10 and the answer is S_FALSE.
    ULONG count = static_cast<ULONG>(std::min<std::size_t>(available, cb));
    std::memcpy(pv, buffer_ + readPosition_, count);
    readPosition_ += count;
    if (pcbRead)
        *pcbRead = count;
    return count == cb ? S_OK : S_FALSE;
}

HRESULT CISSHelper::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (!pv)
        return STG_E_INVALIDPOINTER;
    if (pcbWritten)
        *pcbWritten = 0;
    if (cb == 0)
        return S_OK;
    // The result goes into its own pointer because a failed realloc leaves the old block
    // allocated, and Clean still has to free it. A null buffer_, as at first and after Clean,
    // makes this a plain allocation.
    void* grown = CoTaskMemRealloc(buffer_, size_ + cb);
    if (!grown) {
        Clean();
        return E_OUTOFMEMORY;
    }
    buffer_ = static_cast<BYTE*>(grown);
    size_ += cb;
    std::memcpy(buffer_ + writePosition_, pv, cb);
    writePosition_ += cb;
    if (pcbWritten)
        *pcbWritten = cb;
    return S_OK;
}

CISSHelper::~CISSHelper() {
    CoTaskMemFree(buffer_);
}

void CISSHelper::Clean() {
    CoTaskMemFree(buffer_);
    buffer_ = nullptr;
    size_ = readPosition_ = writePosition_ = 0;
    references_ = 0;
}
