// Mapping search threads to NUMA nodes. The first threads fill the physical cores node by node, an
// equal share per node, and the threads for the second hardware threads of the cores go round-robin
// over the nodes; threads beyond the logical processors are not bound. Each system reads its layout
// and binds in its own file (numa_linux.cpp, numa_win32.cpp); the engine binds only when "Threads"
// exceeds 8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Platform {

// Processor layout as the system reports it: the ids of the nodes that have processors (ascending),
// the number of physical cores and the number of logical processors.
struct NumaTopology {
    std::vector<int> node_ids;
    int cores = 0;
    int logical_processors = 0;
};

NumaTopology read_numa_topology();

// Position in `node_ids` of the node for thread `index`, or -1 when the thread is not bound.
int node_slot_for_thread(std::size_t index, const NumaTopology& topology);

// The node (its system id) for thread `index`, or -1 when the thread is not bound: for indexes beyond
// the logical processor count, when the layout cannot be read, and on Linux with fewer than two nodes
// (a Linux thread may run anywhere unless bound; a Windows thread stays in its processor group, so
// there a single node is bound too).
int group_for_thread(std::size_t index);

// Binds the calling thread to the processors of the node of group_for_thread(index), if any. Does
// nothing where the system lacks the calls or refuses.
void bind_thread_to_group(std::size_t index);

// Reads a Linux processor list such as "0-3,8,10-11"; malformed parts are skipped.
std::vector<int> parse_cpu_list(const std::string& text);

} // namespace Platform
