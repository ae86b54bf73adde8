#include "platform/com/StreamObject.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vlm {
HRESULT StreamObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG StreamObject::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG StreamObject::Release() {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT StreamObject::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                             ULARGE_INTEGER* pcbWritten) {
    if (!pstm)
        return STG_E_INVALIDPOINTER;
    char chunk[64 * 1024];
    uint64_t read = 0, written = 0;
    HRESULT hr = S_OK;
    while (read < cb.QuadPart) {
        ULONG want = static_cast<ULONG>(std::min<uint64_t>(sizeof chunk, cb.QuadPart - read));
        ULONG got = 0, put = 0;
        hr = Read(chunk, want, &got);
        read += got;
        if (FAILED(hr) || got == 0)
            break;
        hr = pstm->Write(chunk, got, &put);
        written += put;
        if (FAILED(hr))
            break;
    }
    if (pcbRead)
        pcbRead->QuadPart = read;
    if (pcbWritten)
        pcbWritten->QuadPart = written;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT StreamObject::Revert() {
    return S_OK;
}

HRESULT StreamObject::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT StreamObject::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT StreamObject::SeekTarget(uint64_t current, uint64_t size, LARGE_INTEGER move, DWORD origin,
                                 uint64_t& target) {
    uint64_t base;
    switch (origin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = current;
        break;
    case STREAM_SEEK_END:
        base = size;
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    constexpr uint64_t kLimit = std::numeric_limits<int64_t>::max();
    if (base > kLimit)
        return STG_E_INVALIDFUNCTION;
    int64_t result;
    if (__builtin_add_overflow(static_cast<int64_t>(base), move.QuadPart, &result) || result < 0)
        return STG_E_INVALIDFUNCTION;
    target = static_cast<uint64_t>(result);
    return S_OK;
}

HRESULT StreamObject::BeginStat(STATSTG* st, DWORD flags, uint64_t size, DWORD mode) {
    if (!st)
        return STG_E_INVALIDPOINTER;
    if (flags & ~(STATFLAG_NONAME | STATFLAG_NOOPEN))
        return STG_E_INVALIDFLAG;
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = size;
    st->grfMode = mode;
    return S_OK;
}
} // namespace vlm
