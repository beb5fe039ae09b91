// NUMA layout from the processor records of GetLogicalProcessorInformationEx: one record per node and
// one per physical core, whose flag tells whether the core runs two hardware threads. A thread is
// bound with SetThreadGroupAffinity to the processor mask of its node, which also moves it into the
// node's processor group. The functions are looked up in "Kernel32.dll", so that systems without them
// still run, unbound.
#include "platform/numa_win32.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace Platform {

namespace {

template <typename Function>
Function kernel_function(HMODULE kernel, const char* name) {
    if (!kernel) return nullptr;
    // Through void (*)(), which GCC takes as a cast between unrelated function types without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

} // namespace

ProcessorGroupCalls kernel_processor_group_calls() {
    const HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    ProcessorGroupCalls calls;
    calls.get_logical_processor_information_ex =
        kernel_function<decltype(calls.get_logical_processor_information_ex)>(
            kernel, "GetLogicalProcessorInformationEx");
    calls.get_numa_node_processor_mask_ex = kernel_function<decltype(calls.get_numa_node_processor_mask_ex)>(
        kernel, "GetNumaNodeProcessorMaskEx");
    calls.set_thread_group_affinity =
        kernel_function<decltype(calls.set_thread_group_affinity)>(kernel, "SetThreadGroupAffinity");
    return calls;
}

NumaTopology read_numa_topology(const ProcessorGroupCalls& calls) {
    NumaTopology topology;
    if (!calls.get_logical_processor_information_ex) return topology;

    // The first call only asks for the length; it must fail for lack of a buffer.
    DWORD length = 0;
    if (calls.get_logical_processor_information_ex(RelationAll, nullptr, &length) || length == 0)
        return topology;
    auto* buffer = static_cast<unsigned char*>(std::malloc(length));
    if (!buffer) return topology;
    if (!calls.get_logical_processor_information_ex(
            RelationAll, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer), &length)) {
        std::free(buffer);
        return topology;
    }

    // Records differ in length; each gives its own. A record too short for the fields read here, or
    // longer than what is left, ends the walk.
    constexpr DWORD SHORTEST = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, NumaNode) + sizeof(DWORD);
    for (DWORD offset = 0; length - offset >= SHORTEST;) {
        const auto* record =
            reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer + offset);
        if (record->Size < SHORTEST || record->Size > length - offset) break;
        if (record->Relationship == RelationNumaNode)
            topology.node_ids.push_back(int(record->NumaNode.NodeNumber));
        else if (record->Relationship == RelationProcessorCore) {
            ++topology.cores;
            topology.logical_processors += record->Processor.Flags == LTP_PC_SMT ? 2 : 1;
        }
        offset += record->Size;
    }
    std::free(buffer);
    std::sort(topology.node_ids.begin(), topology.node_ids.end());
    return topology;
}

int group_for_thread(std::size_t index, const ProcessorGroupCalls& calls) {
    const NumaTopology topology = read_numa_topology(calls);
    const int slot = node_slot_for_thread(index, topology);
    return slot < 0 ? -1 : topology.node_ids[std::size_t(slot)];
}

void bind_thread_to_group(std::size_t index, const ProcessorGroupCalls& calls) {
    const int node = group_for_thread(index, calls);
    if (node < 0 || !calls.get_numa_node_processor_mask_ex || !calls.set_thread_group_affinity) return;
    GROUP_AFFINITY affinity{};
    if (!calls.get_numa_node_processor_mask_ex(USHORT(node), &affinity)) return;
    calls.set_thread_group_affinity(GetCurrentThread(), &affinity, nullptr); // a refusal leaves it unbound
}

NumaTopology read_numa_topology() { return read_numa_topology(kernel_processor_group_calls()); }

int group_for_thread(std::size_t index) { return group_for_thread(index, kernel_processor_group_calls()); }

void bind_thread_to_group(std::size_t index) { bind_thread_to_group(index, kernel_processor_group_calls()); }

} // namespace Platform
