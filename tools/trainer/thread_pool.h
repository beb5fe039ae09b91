// A fixed set of worker threads that run one job at a time on every thread, the caller's included.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Trainer {

// Hands one job at a time to parked workers: run publishes a pointer and a new generation under
// the mutex, takes part as thread 0, then waits for the pending count to reach zero. Calls to run
// must not overlap or nest, because they share that one job slot.
class ThreadPool {
public:
    explicit ThreadPool(int threads) {
        // Indices start at 1 because the caller is thread 0, so a count of 1 or less starts no
        // workers.
        for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
    }
    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }

    // Calls job(thread) on threads 0 .. size() - 1 (0 is the caller) and returns when all are done.
    void run(const std::function<void(int)>& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the address is stored; job stays alive because run returns after the last
            // worker has finished with it.
            job_ = &job;
            pending_ = int(workers_.size());
            ++generation_;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

    // Splits [0, n) into one contiguous range per thread.
    void parallel_for(std::size_t n, const std::function<void(std::size_t, std::size_t, int)>& body) {
        const std::size_t parts = std::size_t(size());
        run([&](int t) {
            // With n = 10 and 4 threads the ranges are [0,2), [2,5), [5,7) and [7,10); when n is
            // below the thread count, some are empty and skipped.
            const std::size_t from = n * std::size_t(t) / parts, to = n * (std::size_t(t) + 1) / parts;
            if (from < to) body(from, to, t);
        });
    }

private:
    void work(int index) {
        // Last generation this worker ran, which stops it from taking the same job twice.
        unsigned long seen = 0;
        for (;;) {
            const std::function<void(int)>* job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            (*job)(index);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    unsigned long generation_ = 0;
    int pending_ = 0;
    bool quit_ = false;
};

} // namespace Trainer
