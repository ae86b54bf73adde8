// SnapshotEnumerator: the IEnumXXX shape (Next, Skip, Reset, Clone) over a fixed list of items.
//
// The list is taken when the enumerator is made and never changes, so later changes to the
// collection it came from are not seen. Clones share the list and start where their original
// stands, then move on their own. Each kind of item says how it goes out through Next by a
// specialisation of EnumItemCopy next to the code that makes such enumerators:
//     template <> struct vlm::EnumItemCopy<VARIANT, vlm::Variant> {
//         static HRESULT CopyOut(const vlm::Variant& from, VARIANT* to);  // *to is uninitialised
//         static void Discard(VARIANT* item);                             // undoes one CopyOut
//     };
//
// Next(count, items, fetched) copies up to count items and moves on by as many; S_OK when all
// count were given, else S_FALSE. fetched may be null only when count is 1 (E_POINTER otherwise,
// as for a null items). When a copy fails, the ones made are undone, nothing moves and *fetched
// is 0. Skip(count) moves on, S_FALSE when fewer than count were left (it then stands at the
// end). Reset goes back to the start.
#pragma once

#include "platform/atl/ComClass.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace vlm {
template <class Out, class Stored> struct EnumItemCopy;

template <class IEnum, class Out, class Stored>
class SnapshotEnumerator final : public ComClass<SnapshotEnumerator<IEnum, Out, Stored>, IEnum> {
public:
    using Items = std::shared_ptr<const std::vector<Stored>>;

    explicit SnapshotEnumerator(Items items, std::size_t position = 0)
        : items_(std::move(items)), position_(position) {}

    HRESULT Next(ULONG count, Out* items, ULONG* fetched) override {
        if (!items || (!fetched && count != 1))
            return E_POINTER;
        if (fetched)
            *fetched = 0;
        std::lock_guard lock(mutex_);
        const std::size_t n = std::min<std::size_t>(count, items_->size() - position_);
        for (std::size_t i = 0; i < n; ++i) {
            HRESULT hr = EnumItemCopy<Out, Stored>::CopyOut((*items_)[position_ + i], &items[i]);
            if (FAILED(hr)) {
                while (i > 0)
                    EnumItemCopy<Out, Stored>::Discard(&items[--i]);
                return hr;
            }
        }
        position_ += n;
        if (fetched)
            *fetched = static_cast<ULONG>(n);
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override {
        std::lock_guard lock(mutex_);
        const std::size_t left = items_->size() - position_;
        position_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnum** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::size_t position;
        {
            std::lock_guard lock(mutex_);
            position = position_;
        }
        SnapshotEnumerator* clone = nullptr;
        HRESULT hr = CreateObject(&clone, items_, position);
        *out = clone;
        return hr;
    }

private:
    const Items items_;
    std::mutex mutex_;
    std::size_t position_;
};

// A new enumerator over items, at the start; *out is null on failure.
template <class IEnum, class Out, class Stored>
HRESULT CreateSnapshotEnumerator(std::vector<Stored> items, IEnum** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    using Enumerator = SnapshotEnumerator<IEnum, Out, Stored>;
    typename Enumerator::Items shared;
    try {
        shared = std::make_shared<const std::vector<Stored>>(std::move(items));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Enumerator* enumerator = nullptr;
    HRESULT hr = CreateObject(&enumerator, std::move(shared));
    *out = enumerator;
    return hr;
}
} // namespace vlm
