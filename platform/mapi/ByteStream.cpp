/*
 * Serves a string as a COM stream that can be read and sought but not changed. CreateByteStream
 * moves the bytes into a new object; Read copies from the current position and advances it, and
 * Seek sets it. The faults given at creation bend Read alone, so Seek and Stat still answer from
 * the whole string.
 */
#include "platform/mapi/ByteStream.h"

#include "platform/atl/ComClass.h"

#include <algorithm>
#include <cstring>

namespace vlm::mapi {
namespace {

class ByteStream final : public vlm::ComClass<ByteStream, IStream> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    ByteStream(std::string bytes, StreamFaults faults) : bytes_(std::move(bytes)), faults_(faults) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (read)
            *read = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        if (FAILED(faults_.readFailure))
            return faults_.readFailure;
        // Seek accepts a target past the end; left is then 0 instead of wrapping round.
        const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        // The smallest of the three wins: with cb 100, 40 bytes left and a readLimit of 16, a call
        // gives 16. A short or empty read is still S_OK, so callers must go by the count.
        const std::size_t n = std::min<std::size_t>({cb, left, faults_.readLimit});
        std::memcpy(pv, bytes_.data() + position_, n);
        position_ += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<int64_t>(position_);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<int64_t>(bytes_.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // With 10 bytes, STREAM_SEEK_END and a move of -4 give 6. A negative target is refused
        // before position_ changes.
        const int64_t target = base + move.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<std::size_t>(target);
        if (now)
            now->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // Succeeds because there is never anything to write back.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    std::string bytes_;
    StreamFaults faults_;
    std::size_t position_ = 0;
};

} // namespace

HRESULT CreateByteStream(std::string bytes, StreamFaults faults, IStream** out) {
    if (!out)
        return E_POINTER;
    ByteStream* stream = nullptr;
    HRESULT hr = vlm::CreateObject(&stream, std::move(bytes), faults);
    *out = stream;
    return hr;
}

} // namespace vlm::mapi
