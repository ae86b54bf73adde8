// Critical sections: a lock for the threads of the process that the owner may take again.
//
// Each Enter (or successful TryEnter) by the owner counts one more ownership; Leave gives one back.
// Leaving a section the thread does not own, or deleting one that is held, is undefined, as on the
// platform. A section is not a kernel object: it cannot be waited for and is not abandoned.
#pragma once

#include "platform/com/Types.h"

namespace vlm {
struct CriticalSectionLock;
}

struct CRITICAL_SECTION {
    vlm::CriticalSectionLock* Lock;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// The spin count is ignored. Always TRUE.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the calling thread now owns the section; FALSE, at once, when another thread does.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
