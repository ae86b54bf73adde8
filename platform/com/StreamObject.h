// What the stream classes share: identity for IUnknown / ISequentialStream / IStream, an atomic
// reference count, CopyTo through Read and Write, and the answers of a direct, unlocked stream.
#pragma once

#include "platform/com/Stream.h"

#include <atomic>

namespace vlm {
class StreamObject : public IStream {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;

protected:
    StreamObject() = default;
    virtual ~StreamObject() = default;

    // Where a Seek from current in a stream of size lands; STG_E_INVALIDFUNCTION for an unknown origin
    // or a target before the start or past the largest file offset.
    static HRESULT SeekTarget(uint64_t current, uint64_t size, LARGE_INTEGER move, DWORD origin,
                              uint64_t& target);
    // Checks Stat's arguments and clears *st to a nameless stream of the given size and mode.
    static HRESULT BeginStat(STATSTG* st, DWORD flags, uint64_t size, DWORD mode);

private:
    std::atomic<ULONG> refs_{1};
};
} // namespace vlm
