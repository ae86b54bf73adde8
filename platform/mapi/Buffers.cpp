/*
 * Keeps a process-wide map from each live root block to the blocks linked to it, under one mutex.
 * AllocateBuffer adds a root, AllocateMore appends to a root's list, and FreeBuffer takes the
 * entry out and frees the whole group. A linked block is no key of the map, so it cannot serve as
 * a root or be freed alone.
 */
#include "platform/mapi/Buffers.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace vlm::mapi {
namespace {

// Every block is handed out aligned for any value a property array holds.
constexpr std::size_t kAlignment = alignof(std::max_align_t);

struct Registry {
    std::mutex lock;
    // root -> the blocks linked to it
    std::unordered_map<void*, std::vector<void*>> roots;
};

Registry& Roots() {
    // Never destroyed, so buffers can still be freed while static objects are torn down at exit.
    static Registry& registry = *new Registry;
    return registry;
}

void* NewBlock(ULONG size) {
    // aligned_alloc wants a multiple of the alignment: with 16, a size of 20 becomes 32. Size 0
    // still gets one unit.
    const std::size_t rounded = (static_cast<std::size_t>(size) + kAlignment - 1) / kAlignment * kAlignment;
    return std::aligned_alloc(kAlignment, rounded ? rounded : kAlignment);
}

} // namespace

SCODE AllocateBuffer(ULONG size, void** out) {
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    void* block = NewBlock(size);
    if (!block)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    Registry& registry = Roots();
    std::lock_guard guard(registry.lock);
    try {
        registry.roots.emplace(block, std::vector<void*>{});
    } catch (const std::bad_alloc&) {
        std::free(block);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *out = block;
    return S_OK;
}

SCODE AllocateMore(ULONG size, void* root, void** out) {
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    Registry& registry = Roots();
    // Held until the block is linked, so that the root cannot be freed in between.
    std::lock_guard guard(registry.lock);
    auto found = registry.roots.find(root);
    if (found == registry.roots.end())
        return MAPI_E_INVALID_PARAMETER;
    void* block = NewBlock(size);
    if (!block)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    try {
        found->second.push_back(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *out = block;
    return S_OK;
}

ULONG FreeBuffer(void* root) {
    if (!root)
        return S_OK;
    std::vector<void*> linked;
    {
        Registry& registry = Roots();
        std::lock_guard guard(registry.lock);
        auto found = registry.roots.find(root);
        if (found == registry.roots.end())
            return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
        // Once the entry is out, no other call can reach the group, so it is freed without the
        // lock.
        linked.swap(found->second);
        registry.roots.erase(found);
    }
    for (void* block : linked)
        std::free(block);
    std::free(root);
    return S_OK;
}

std::size_t LiveBuffers() {
    Registry& registry = Roots();
    std::lock_guard guard(registry.lock);
    return registry.roots.size();
}

} // namespace vlm::mapi
