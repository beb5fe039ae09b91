// Operating-system threads with a chosen stack size. The search recurses deeply and needs 8 MB stacks,
// which std::thread cannot ask for; the rest of the engine uses std::mutex and std::condition_variable.
#pragma once

#include <cstddef>

namespace Platform {

class NativeThread {
public:
    using Entry = void (*)(void* argument);

    NativeThread() = default;
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // Runs entry(argument) on a new thread with the given stack size. Returns false, and leaves this
    // object unstarted, when the system refuses the thread. The object must outlive the thread.
    bool start(Entry entry, void* argument, std::size_t stack_bytes);
    // Waits for a started thread to finish; does nothing for an unstarted one.
    void join();
    bool started() const { return started_; }

private:
    static void* run(void* self);

    Entry entry_ = nullptr;
    void* argument_ = nullptr;
    alignas(8) unsigned char handle_[16] = {};
    bool started_ = false;
};

} // namespace Platform
