#include "platform/com/Memory.h"

#include <cstdlib>

void* CoTaskMemAlloc(SIZE_T size) {
    return std::malloc(size ? size : 1);
}

void* CoTaskMemRealloc(void* block, SIZE_T size) {
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void* block) {
    std::free(block);
}
