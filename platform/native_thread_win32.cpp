// Native threads on Windows: CreateThread with the stack size reserved (not committed) up front, so
// that a deep search finds its stack and idle threads cost only address space.
#include "platform/native_thread.h"

#include <windows.h>

#include <cstring>

namespace Platform {

static_assert(sizeof(HANDLE) <= 16, "the thread handle must fit its storage");

bool NativeThread::start(Entry entry, void* argument, std::size_t stack_bytes) {
    if (started_) return false;
    entry_ = entry;
    argument_ = argument;
    LPTHREAD_START_ROUTINE routine = [](LPVOID self) -> DWORD {
        NativeThread::run(self);
        return 0;
    };
    const HANDLE handle =
        CreateThread(nullptr, stack_bytes, routine, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!handle) return false;
    std::memcpy(handle_, &handle, sizeof(handle));
    started_ = true;
    return true;
}

void* NativeThread::run(void* self) {
    auto* thread = static_cast<NativeThread*>(self);
    thread->entry_(thread->argument_);
    return nullptr;
}

void NativeThread::join() {
    if (!started_) return;
    HANDLE handle;
    std::memcpy(&handle, handle_, sizeof(handle));
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    started_ = false;
}

} // namespace Platform
