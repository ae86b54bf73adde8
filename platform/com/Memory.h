// Task memory: blocks handed across interfaces and freed by the receiver.
#pragma once

#include "platform/com/Types.h"

void* CoTaskMemAlloc(SIZE_T size);
void* CoTaskMemRealloc(void* block, SIZE_T size);
void CoTaskMemFree(void* block);
