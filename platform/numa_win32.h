// The processor-group calls of Windows behind one table, so that tests can stand in for the system:
// a machine with several processor groups is rare and cannot be made up under a Windows runtime layer.
#pragma once

#include "platform/numa.h"

#include <windows.h>

namespace Platform {

// Functions that older systems lack, looked up at run time; a missing one is null. Each member has the
// type of the system function it stands for.
struct ProcessorGroupCalls {
    decltype(&GetLogicalProcessorInformationEx) get_logical_processor_information_ex;
    decltype(&GetNumaNodeProcessorMaskEx) get_numa_node_processor_mask_ex;
    decltype(&SetThreadGroupAffinity) set_thread_group_affinity;
};

// The three functions as "Kernel32.dll" has them, looked up anew on every call.
ProcessorGroupCalls kernel_processor_group_calls();

// The operations of numa.h over the given calls. The layout is read anew on every call.
NumaTopology read_numa_topology(const ProcessorGroupCalls& calls);
int group_for_thread(std::size_t index, const ProcessorGroupCalls& calls);
void bind_thread_to_group(std::size_t index, const ProcessorGroupCalls& calls);

} // namespace Platform
