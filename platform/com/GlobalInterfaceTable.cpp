#include "platform/com/GlobalInterfaceTable.h"

#include "platform/atl/ComClass.h"

#include <mutex>
#include <unordered_map>

namespace {
class GlobalInterfaceTable final : public vlm::ComClass<GlobalInterfaceTable, IGlobalInterfaceTable> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;

    HRESULT RegisterInterfaceInGlobal(IUnknown* unknown, REFIID riid, DWORD* cookie) override {
        if (!cookie)
            return E_INVALIDARG;
        *cookie = 0;
        if (!unknown)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        DWORD next;
        do
            next = nextCookie_++;
        while (next == 0 || entries_.contains(next));
        entries_.emplace(next, Entry{ComPtr<IUnknown>(unknown), riid});
        *cookie = next;
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
        ComPtr<IUnknown> revoked;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(cookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            revoked = std::move(it->second.unknown);
            entries_.erase(it);
        }
        // Released outside the lock: the last release may run code that uses the table.
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        Entry found{};
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(cookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            found = it->second;
        }
        if (riid == found.iid) {
            *ppv = found.unknown.Detach();
            return S_OK;
        }
        return found.unknown->QueryInterface(riid, ppv);
    }

private:
    struct Entry {
        ComPtr<IUnknown> unknown;
        IID iid;
    };

    std::mutex mutex_;
    std::unordered_map<DWORD, Entry> entries_;
    DWORD nextCookie_ = 1;
};
} // namespace

namespace vlm {
ComPtr<IGlobalInterfaceTable> GetGlobalInterfaceTable() {
    // Never released: entries still registered at exit may belong to libraries already gone.
    static IGlobalInterfaceTable* const table = [] {
        GlobalInterfaceTable* created = nullptr;
        CreateObject(&created);
        return created;
    }();
    return ComPtr<IGlobalInterfaceTable>(table);
}
} // namespace vlm
