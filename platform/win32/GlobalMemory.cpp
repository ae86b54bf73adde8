#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {
struct Block {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool moveable = false;
    unsigned locks = 0;

    ~Block() { std::free(data); }

    // Sets the size, zeroing what is gained; a moveable block keeps spare room so that a stream
    // growing by small writes does not copy itself each time.
    bool Resize(std::size_t bytes) {
        if (bytes > capacity) {
            std::size_t want =
                moveable && capacity < SIZE_MAX / 2 && capacity * 2 > bytes ? capacity * 2 : bytes;
            void* p = std::realloc(data, want ? want : 1);
            if (!p && want > bytes)
                p = std::realloc(data, want = bytes ? bytes : 1);
            if (!p)
                return false;
            data = static_cast<unsigned char*>(p);
            capacity = want;
        }
        if (bytes > size)
            std::memset(data + size, 0, bytes - size);
        size = bytes;
        return true;
    }
};

struct Table {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, std::unique_ptr<Block>> blocks;
    // Moveable handles are odd numbers, so they never equal a block address and are never reused.
    std::uintptr_t nextMoveable = 1;
};

// Never destroyed, so blocks freed by static objects at exit still find it.
Table& table() {
    static Table* t = new Table;
    return *t;
}

Block* Find(Table& t, HGLOBAL mem) {
    auto it = t.blocks.find(mem);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second.get();
}
} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto block = std::make_unique<Block>();
    block->moveable = flags & GMEM_MOVEABLE;
    // A fixed block needs an address even when empty, since that address is its handle.
    if (!block->Resize(block->moveable ? bytes : std::max<SIZE_T>(bytes, 1))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->size = bytes;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    HGLOBAL handle = block->moveable ? reinterpret_cast<HGLOBAL>(t.nextMoveable += 2) : block->data;
    t.blocks.emplace(handle, std::move(block));
    return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    if (!block)
        return nullptr;
    if (block->moveable || bytes <= block->capacity) {
        if (!block->Resize(bytes)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return mem;
    }
    if (!(flags & GMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto node = t.blocks.extract(mem);
    if (!block->Resize(bytes)) {
        t.blocks.insert(std::move(node));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    node.key() = block->data;
    t.blocks.insert(std::move(node));
    return block->data;
}

LPVOID GlobalLock(HGLOBAL mem) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    if (!block)
        return nullptr;
    if (!block->moveable)
        return block->data;
    if (block->size == 0)
        return nullptr;
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    if (!block)
        return FALSE;
    if (!block->moveable)
        return TRUE;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->locks > 0)
        return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* block = Find(t, mem);
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem)
        return nullptr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (t.blocks.erase(mem) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    return nullptr;
}

namespace vlm {
bool IsGlobalHandle(HGLOBAL mem) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.blocks.contains(mem);
}
} // namespace vlm
