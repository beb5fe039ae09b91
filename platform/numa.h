// Mapping search threads to NUMA nodes. On a machine with several nodes the first threads fill the
// physical cores node by node, an equal share per node, and the threads for the second hardware
// threads of the cores go round-robin over the nodes. On a single node nothing is bound.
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

// The node (its system id) for thread `index`, or -1 when the thread is not bound: with fewer than two
// nodes, and for indexes beyond the logical processor count.
int group_for_thread(std::size_t index);

// Binds the calling thread to the processors of the node of group_for_thread(index), if any.
void bind_thread_to_group(std::size_t index);

// Reads a processor list such as "0-3,8,10-11"; malformed parts are skipped.
std::vector<int> parse_cpu_list(const std::string& text);

} // namespace Platform
