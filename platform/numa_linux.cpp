// NUMA layout from sysfs: /sys/devices/system/node/node<N>/cpulist for the nodes and
// /sys/devices/system/cpu/cpu<C>/topology/thread_siblings_list for the physical cores.
#include "platform/numa.h"

#include <pthread.h>
#include <sched.h>

#include <fstream>
#include <set>
#include <sstream>

namespace Platform {

namespace {

// Reads the nodes and their processors from sysfs, counts the physical cores, and pins the calling
// thread to the node that node_slot_for_thread picks. Nothing is cached: group_for_thread reads
// the whole layout on each call, and bind_thread_to_group then reads the chosen node's list again.
// A node whose list is missing or empty is left out of the layout.
const std::string NODE_DIR = "/sys/devices/system/node/";
const std::string CPU_DIR = "/sys/devices/system/cpu/";

bool read_line(const std::string& path, std::string& line) {
    std::ifstream in(path);
    return in && std::getline(in, line);
}

std::vector<int> node_cpus(int node) {
    std::string line;
    return read_line(NODE_DIR + "node" + std::to_string(node) + "/cpulist", line) ? parse_cpu_list(line)
                                                                                  : std::vector<int>{};
}

} // namespace

std::vector<int> parse_cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        long first = -1, last = -1;
        char dash = 0, rest = 0;
        std::istringstream in(part);
        if (!(in >> first) || first < 0) continue;
        if (in >> dash) {
            // Skips the whole part for a reversed range such as "4-2" or for text after the range,
            // as in "1-3x", which lands in rest.
            if (dash != '-' || !(in >> last) || last < first || (in >> rest)) continue;
        } else
            last = first;
        if (last > 1 << 20) continue; // no machine has a processor id this large
        for (long cpu = first; cpu <= last; ++cpu) cpus.push_back(int(cpu));
    }
    return cpus;
}

NumaTopology read_numa_topology() {
    NumaTopology topology;
    std::string line;
    std::vector<int> candidates;
    // The "online" list may name nodes that have memory but no processors; the empty-list test
    // below drops them.
    if (read_line(NODE_DIR + "has_cpu", line) || read_line(NODE_DIR + "online", line))
        candidates = parse_cpu_list(line);

    // Hardware threads of one core report the same sibling text, for example "0,8" for both 0 and
    // 8, so the set keeps one entry per core. A processor without that file counts as its own
    // core.
    std::set<std::string> cores;
    for (int node : candidates) {
        const std::vector<int> cpus = node_cpus(node);
        if (cpus.empty()) continue;
        topology.node_ids.push_back(node);
        topology.logical_processors += int(cpus.size());
        for (int cpu : cpus) {
            std::string siblings;
            const std::string path = CPU_DIR + "cpu" + std::to_string(cpu) + "/topology/thread_siblings_list";
            cores.insert(read_line(path, siblings) ? siblings : "cpu" + std::to_string(cpu));
        }
    }
    topology.cores = int(cores.size());
    return topology;
}

int group_for_thread(std::size_t index) {
    const NumaTopology topology = read_numa_topology();
    if (topology.node_ids.size() < 2) return -1;
    const int slot = node_slot_for_thread(index, topology);
    // The slot is a position, not a node id: with node_ids {0, 2}, slot 1 means node 2.
    return slot < 0 ? -1 : topology.node_ids[std::size_t(slot)];
}

void bind_thread_to_group(std::size_t index) {
    const int node = group_for_thread(index);
    if (node < 0) return;
    const std::vector<int> cpus = node_cpus(node);
    if (cpus.empty()) return;

    int highest = 0;
    for (int cpu : cpus) highest = cpu > highest ? cpu : highest;
    // Sized from the highest id because a plain cpu_set_t has a fixed capacity; ids start at 0, so
    // a highest id of 7 needs room for 8.
    cpu_set_t* set = CPU_ALLOC(highest + 1);
    if (!set) return;
    const std::size_t set_size = CPU_ALLOC_SIZE(highest + 1);
    CPU_ZERO_S(set_size, set);
    for (int cpu : cpus) CPU_SET_S(cpu, set_size, set);
    pthread_setaffinity_np(pthread_self(), set_size, set); // a refusal leaves the thread unbound
    CPU_FREE(set);
}

} // namespace Platform
