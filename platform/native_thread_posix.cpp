// Native threads on POSIX systems: pthreads with an explicit stack size.
#include "platform/native_thread.h"

#include <pthread.h>

#include <cstring>

namespace Platform {

// start() keeps the entry and its argument in the object and passes the object itself to run(),
// which makes the call on the new thread. join() copies the handle back out of its byte storage,
// waits, and clears started_, after which start() may be used again.
static_assert(sizeof(pthread_t) <= 16, "the thread handle must fit its storage");

bool NativeThread::start(Entry entry, void* argument, std::size_t stack_bytes) {
    if (started_) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // Both fields are set before pthread_create, because run() may read them before that call
    // returns.
    entry_ = entry;
    argument_ = argument;
    pthread_t handle;
    const bool ok = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                    pthread_create(&handle, &attributes, &NativeThread::run, this) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok) return false;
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
    pthread_t handle;
    std::memcpy(&handle, handle_, sizeof(handle));
    pthread_join(handle, nullptr);
    started_ = false;
}

} // namespace Platform
