#include "platform/output.h"

#include <atomic>
#include <iostream>

namespace {

std::atomic<int> muted_count{0};

} // namespace

std::mutex& output_lock() {
    static std::mutex lock;
    return lock;
}

void print_line(std::string_view text) {
    if (muted_count.load() > 0) return;
    std::lock_guard<std::mutex> guard(output_lock());
    std::cout << text << '\n' << std::flush;
}

void print_error_line(std::string_view text) {
    std::lock_guard<std::mutex> guard(output_lock());
    std::cerr << text << '\n' << std::flush;
}

MutedOutput::MutedOutput() { ++muted_count; }
MutedOutput::~MutedOutput() { --muted_count; }
