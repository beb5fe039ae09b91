/*
 * Allocates, zeroes and samples the shared table. resize replaces the cluster array and passes the
 * new one to clear, which splits it into disjoint ranges so that its threads need no locks among
 * themselves. The zeroing is a plain memset, not the relaxed atomics of a probe, so no search may
 * use the table meanwhile.
 */
#include "search/transposition_table.h"

#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fatal.h"
#include "platform/memory.h"
#include "platform/numa.h"
#include "platform/output.h"

TranspositionTable::~TranspositionTable() { Platform::large_page_free(clusters); }

void TranspositionTable::resize(std::uint64_t megabytes, std::size_t clear_threads) {
    // Freed before the new allocation, so the old and new tables never take up memory together.
    Platform::large_page_free(clusters);
    clusters = nullptr;
    cluster_count = 0;

    constexpr std::uint64_t LIMIT = std::uint64_t(1) << 43; // no system maps 2^63 bytes
    if (megabytes > 0 && megabytes <= LIMIT) {
        // At 32 bytes a cluster, 1 MB gives 32768 clusters; the limit above keeps this product
        // within 64 bits.
        cluster_count = megabytes * 1048576 / sizeof(HashCluster);
        clusters = static_cast<HashCluster*>(Platform::large_page_alloc(cluster_count * sizeof(HashCluster)));
    }
    if (!clusters) {
        cluster_count = 0;
        print_error_line("Failed to allocate " + std::to_string(megabytes) + "MB for transposition table.");
        exit_after_fatal_error();
    }
    clear(clear_threads);
}

TranspositionTable::Range TranspositionTable::clear_range(std::size_t index, std::size_t thread_count,
                                                          std::uint64_t clusters) {
    // Rounds down: 10 clusters over 4 threads give starts 0, 2, 4, 6 and lengths 2, 2, 2, 4.
    // thread_count must not be 0.
    const std::uint64_t stride = clusters / thread_count;
    const std::uint64_t start = stride * index;
    return {start, index + 1 == thread_count ? clusters - start : stride};
}

void TranspositionTable::clear(std::size_t thread_count) {
    if (thread_count == 0) thread_count = 1;
    auto zero_range = [this, thread_count](std::size_t index) {
        const Range range = clear_range(index, thread_count, cluster_count);
        if (range.length) std::memset(&clusters[range.start], 0, range.length * sizeof(HashCluster));
    };

    // One range is cleared here: a thread of its own would only wait for the same work.
    if (thread_count == 1) {
        zero_range(0);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(thread_count);
    for (std::size_t i = 0; i < thread_count; ++i) {
        try {
            workers.emplace_back([zero_range, thread_count, i] {
                if (thread_count > 8) Platform::bind_thread_to_group(i);
                zero_range(i);
            });
        } catch (const std::system_error&) {
            zero_range(i); // the system refused a thread: clear this range here
        }
    }
    // Destroying a std::thread that is still joinable would terminate the process.
    for (std::thread& worker : workers) worker.join();
}

int TranspositionTable::hashfull() const {
    const std::uint64_t sample = cluster_count < 1000 ? cluster_count : 1000;
    if (sample == 0) return 0;
    int count = 0;
    // The depth test is needed because probe stamps the current generation even on an empty slot.
    for (std::uint64_t i = 0; i < sample; ++i)
        for (const HashEntry& e : clusters[i].entry)
            count +=
                TableAccess::load(e.depth_byte) != 0 && (TableAccess::load(e.age_bound) & 0xF8) == generation;
    // Three entries per cluster: 1500 matches in 1000 clusters give 500.
    return int(count * 1000 / (3 * sample));
}
