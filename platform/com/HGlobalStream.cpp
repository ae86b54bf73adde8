#include "platform/com/StreamObject.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {
constexpr uint64_t kMaxSize = std::numeric_limits<uint32_t>::max();

// The block and its owner flag, shared by a stream and its clones.
struct Storage {
    HGLOBAL handle;
    bool deleteOnRelease;
    std::mutex mutex;

    Storage(HGLOBAL h, bool del) : handle(h), deleteOnRelease(del) {}
    ~Storage() {
        if (deleteOnRelease)
            GlobalFree(handle);
    }
};

class HGlobalStream final : public vlm::StreamObject {
public:
    HGlobalStream(std::shared_ptr<Storage> storage, uint64_t position)
        : storage_(std::move(storage)), position_(position) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(storage_->mutex);
        uint64_t size = GlobalSize(storage_->handle);
        ULONG n = position_ < size ? static_cast<ULONG>(std::min<uint64_t>(cb, size - position_)) : 0;
        if (n > 0) {
            std::memcpy(pv, static_cast<char*>(GlobalLock(storage_->handle)) + position_, n);
            GlobalUnlock(storage_->handle);
            position_ += n;
        }
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(storage_->mutex);
        if (cb == 0)
            return S_OK;
        if (position_ > kMaxSize || cb > kMaxSize - position_)
            return STG_E_MEDIUMFULL;
        uint64_t end = position_ + cb;
        if (end > GlobalSize(storage_->handle) && !Resize(end))
            return STG_E_MEDIUMFULL;
        std::memcpy(static_cast<char*>(GlobalLock(storage_->handle)) + position_, pv, cb);
        GlobalUnlock(storage_->handle);
        position_ = end;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard lock(storage_->mutex);
        HRESULT hr = SeekTarget(position_, GlobalSize(storage_->handle), dlibMove, dwOrigin, position_);
        if (plibNewPosition && SUCCEEDED(hr))
            plibNewPosition->QuadPart = position_;
        return hr;
    }

    HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
        std::lock_guard lock(storage_->mutex);
        if (libNewSize.QuadPart > kMaxSize || !Resize(libNewSize.QuadPart))
            return STG_E_MEDIUMFULL;
        return S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }

    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        std::lock_guard lock(storage_->mutex);
        return BeginStat(pstatstg, grfStatFlag, GlobalSize(storage_->handle), STGM_READWRITE);
    }

    HRESULT Clone(IStream** ppstm) override {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(storage_->mutex);
        *ppstm = new HGlobalStream(storage_, position_);
        return S_OK;
    }

    HGLOBAL Handle() {
        std::lock_guard lock(storage_->mutex);
        return storage_->handle;
    }

private:
    // A fixed block may move, and its handle with it.
    bool Resize(uint64_t size) {
        HGLOBAL h = GlobalReAlloc(storage_->handle, static_cast<SIZE_T>(size), GMEM_MOVEABLE);
        if (!h)
            return false;
        storage_->handle = h;
        return true;
    }

    std::shared_ptr<Storage> storage_;
    uint64_t position_;
};
} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (hGlobal && !vlm::IsGlobalHandle(hGlobal))
        return E_INVALIDARG;
    if (!hGlobal && !(hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0)))
        return E_OUTOFMEMORY;
    *ppstm = new HGlobalStream(std::make_shared<Storage>(hGlobal, deleteOnRelease != FALSE), 0);
    return S_OK;
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!phglobal)
        return E_INVALIDARG;
    *phglobal = nullptr;
    auto* stream = dynamic_cast<HGlobalStream*>(pstm);
    if (!stream)
        return E_INVALIDARG;
    *phglobal = stream->Handle();
    return S_OK;
}
