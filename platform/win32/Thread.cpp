#include "platform/win32/Thread.h"
#include "platform/win32/Kernel.h"

#include <algorithm>
#include <climits>
#include <pthread.h>

namespace {
struct ThreadObject : vlm::Waitable {
    bool IsSignalled(const vlm::ThreadState&) const override { return ended; }

    std::shared_ptr<vlm::ThreadState> state;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    bool suspended = false;
    std::condition_variable resumed;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
};

void* Run(void* argument) {
    std::shared_ptr<ThreadObject> thread = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(argument));
    delete static_cast<std::shared_ptr<ThreadObject>*>(argument);
    vlm::ThreadState& self = *thread->state;
    vlm::AdoptThread(std::move(thread->state));
    {
        vlm::KernelLock lock;
        thread->resumed.wait(lock.Native(), [&] { return !thread->suspended; });
    }
    DWORD code = thread->start(thread->parameter);
    vlm::EndThread(self);
    vlm::KernelLock lock;
    thread->exitCode = code;
    thread->ended = true;
    thread->WakeWaiters(lock);
    return nullptr;
}
} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start || (creationFlags & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    thread->state = vlm::RegisterThread();
    thread->start = start;
    thread->parameter = parameter;
    thread->suspended = creationFlags & CREATE_SUSPENDED;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize)
        pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
    DWORD id = thread->state->id;
    auto* argument = new std::shared_ptr<ThreadObject>(thread);
    pthread_t native;
    int failed = pthread_create(&native, &attributes, Run, argument);
    pthread_attr_destroy(&attributes);
    if (failed) {
        vlm::EndThread(*thread->state);
        delete argument;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = id;
    return vlm::AddHandle(std::move(thread));
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = vlm::HandleObjectAs<ThreadObject>(handle);
    if (!thread)
        return 0xFFFFFFFF;
    vlm::KernelLock lock;
    if (!thread->suspended)
        return 0;
    thread->suspended = false;
    thread->resumed.notify_all();
    return 1;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = vlm::HandleObjectAs<ThreadObject>(handle);
    if (!thread)
        return FALSE;
    vlm::KernelLock lock;
    *exitCode = thread->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return vlm::CurrentThread().id;
}
