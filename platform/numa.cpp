// The thread-to-node rule shared by every system; only reading the layout and binding differ.
#include "platform/numa.h"

namespace Platform {

int node_slot_for_thread(std::size_t index, const NumaTopology& topology) {
    const std::size_t nodes = topology.node_ids.size();
    if (nodes == 0 || topology.cores <= 0) return -1;
    const std::size_t per_node = std::size_t(topology.cores) / nodes;
    if (index < per_node * nodes) return int(index / per_node);
    const std::size_t extra = std::size_t(
        topology.logical_processors > topology.cores ? topology.logical_processors - topology.cores : 0);
    const std::size_t t = index - per_node * nodes;
    return t < extra ? int(t % nodes) : -1;
}

} // namespace Platform
