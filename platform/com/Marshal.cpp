#include "platform/com/Marshal.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// Marks the bytes as ours, so a stream holding anything else is refused before a token is trusted.
constexpr GUID kMarshalSignature = MakeGuid("5C1B7A30-8E2D-4F61-9A4B-0D3E6C2F8B17");

struct MarshalRecord {
    GUID signature;
    uint64_t token;
};

struct MarshalEntry {
    ComPtr<IUnknown> object;
    bool normal;
};

class MarshalTable {
public:
    uint64_t Add(ComPtr<IUnknown> object, bool normal) {
        std::lock_guard lock(mutex_);
        const uint64_t token = ++lastToken_;
        entries_.emplace(token, MarshalEntry{std::move(object), normal});
        return token;
    }

    // The object, taken out of the table when take is set or its data was normal.
    ComPtr<IUnknown> Find(uint64_t token, bool take) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(token);
        if (it == entries_.end())
            return nullptr;
        ComPtr<IUnknown> object = it->second.object;
        if (take || it->second.normal)
            entries_.erase(it);
        return object;
    }

    void Remove(uint64_t token) {
        std::lock_guard lock(mutex_);
        entries_.erase(token);
    }

private:
    std::mutex mutex_;
    uint64_t lastToken_ = 0;
    std::unordered_map<uint64_t, MarshalEntry> entries_;
};

MarshalTable& MarshalTableInstance() {
    // Never destroyed: objects still marshalled at exit may belong to libraries already unloaded.
    static MarshalTable* table = new MarshalTable;
    return *table;
}

HRESULT ReadMarshalToken(IStream* stream, uint64_t& token) {
    MarshalRecord record{};
    ULONG read = 0;
    const HRESULT hr = stream->Read(&record, sizeof record, &read);
    if (FAILED(hr))
        return hr;
    if (read != sizeof record || record.signature != kMarshalSignature)
        return STG_E_READFAULT;
    token = record.token;
    return S_OK;
}

// Released outside the table's lock: the last release may run code that marshals.
HRESULT TakeMarshalled(IStream* stream, bool take, ComPtr<IUnknown>& object) {
    uint64_t token = 0;
    if (HRESULT hr = ReadMarshalToken(stream, token); FAILED(hr))
        return hr;
    object = MarshalTableInstance().Find(token, take);
    return object ? S_OK : CO_E_OBJNOTCONNECTED;
}

} // namespace

HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* unknown, DWORD, void*, DWORD flags) {
    if (!stream || !unknown)
        return E_INVALIDARG;
    ComPtr<IUnknown> object;
    if (HRESULT hr = unknown->QueryInterface(riid, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
        FAILED(hr))
        return hr;
    const bool normal = (flags & (MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK)) == 0;
    const MarshalRecord record{kMarshalSignature, MarshalTableInstance().Add(std::move(object), normal)};
    ULONG written = 0;
    HRESULT hr = stream->Write(&record, sizeof record, &written);
    if (SUCCEEDED(hr) && written != sizeof record)
        hr = STG_E_MEDIUMFULL;
    if (FAILED(hr))
        MarshalTableInstance().Remove(record.token);
    return hr;
}

HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, void** ppv) {
    if (!stream || !ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    ComPtr<IUnknown> object;
    if (HRESULT hr = TakeMarshalled(stream, false, object); FAILED(hr))
        return hr;
    return object->QueryInterface(riid, ppv);
}

HRESULT CoReleaseMarshalData(IStream* stream) {
    if (!stream)
        return E_INVALIDARG;
    ComPtr<IUnknown> object;
    return TakeMarshalled(stream, true, object);
}
