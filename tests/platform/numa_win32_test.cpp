// Processor groups on Windows with the Kernel32 functions stood in for: the layout read from the
// processor records, the node of each thread index, the fallback when a function is missing or
// fails, and the binding calls. A machine with several nodes cannot be made up under a Windows
// runtime layer, so the system's own layout is only checked for being readable.
#include "platform/numa_win32.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The stand-in machine, and what the stand-in functions were asked.
struct FakeMachine {
    int nodes = 2;
    int cores = 16;
    bool smt = true;
    bool first_call_succeeds = false, second_call_fails = false;
    bool mask_found = true;

    std::vector<USHORT> masks_asked;
    std::vector<GROUP_AFFINITY> affinities_set;
};

FakeMachine machine;

// One record of the given kind; `extra` bytes make it longer, as newer systems' records are.
void add_record(std::vector<unsigned char>& buffer, LOGICAL_PROCESSOR_RELATIONSHIP kind, DWORD field,
                std::size_t extra = 0) {
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX record{};
    record.Relationship = kind;
    record.Size = DWORD(sizeof(record) + extra);
    if (kind == RelationNumaNode) record.NumaNode.NodeNumber = field;
    if (kind == RelationProcessorCore) record.Processor.Flags = BYTE(field);
    const std::size_t at = buffer.size();
    buffer.resize(at + record.Size);
    std::memcpy(&buffer[at], &record, sizeof(record));
}

std::vector<unsigned char> records() {
    std::vector<unsigned char> buffer;
    add_record(buffer, RelationGroup, 0);
    for (int node = 0; node < machine.nodes; ++node) add_record(buffer, RelationNumaNode, DWORD(node));
    for (int core = 0; core < machine.cores; ++core) {
        add_record(buffer, RelationProcessorCore, machine.smt ? LTP_PC_SMT : 0, core % 3 == 0 ? 24 : 0);
        add_record(buffer, RelationCache, 0, 8);
    }
    return buffer;
}

BOOL WINAPI processor_information(LOGICAL_PROCESSOR_RELATIONSHIP kind,
                                  PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX out, PDWORD length) {
    EXPECT_EQ(kind, RelationAll);
    const std::vector<unsigned char> buffer = records();
    if (!out) {
        *length = DWORD(buffer.size());
        if (machine.first_call_succeeds) return TRUE;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (machine.second_call_fails || *length < buffer.size()) return FALSE;
    std::memcpy(out, buffer.data(), buffer.size());
    *length = DWORD(buffer.size());
    return TRUE;
}

BOOL WINAPI node_mask(USHORT node, PGROUP_AFFINITY mask) {
    machine.masks_asked.push_back(node);
    if (!machine.mask_found) return FALSE;
    *mask = GROUP_AFFINITY{};
    mask->Group = WORD(node);
    mask->Mask = KAFFINITY(0xFF) << (8 * node);
    return TRUE;
}

BOOL WINAPI set_affinity(HANDLE thread, const GROUP_AFFINITY* affinity, PGROUP_AFFINITY previous) {
    EXPECT_EQ(thread, GetCurrentThread());
    EXPECT_EQ(previous, nullptr);
    machine.affinities_set.push_back(*affinity);
    return TRUE;
}

const Platform::ProcessorGroupCalls ALL{processor_information, node_mask, set_affinity};

TEST(ProcessorGroupsWin32, ReadsNodesCoresAndHardwareThreads) {
    machine = FakeMachine{};
    const Platform::NumaTopology topology = Platform::read_numa_topology(ALL);
    EXPECT_EQ(topology.node_ids, (std::vector<int>{0, 1}));
    EXPECT_EQ(topology.cores, 16);
    EXPECT_EQ(topology.logical_processors, 32);
}

TEST(ProcessorGroupsWin32, ThreadsFillCoresNodeByNodeThenAlternate) {
    machine = FakeMachine{}; // 2 nodes, 16 cores with two hardware threads each
    for (std::size_t index = 0; index < 34; ++index) {
        const int expected = index < 8 ? 0 : index < 16 ? 1 : index < 32 ? int(index % 2) : -1;
        EXPECT_EQ(Platform::group_for_thread(index, ALL), expected) << index;
    }
    // One node: every thread below the logical processor count goes to it.
    machine.nodes = 1;
    machine.cores = 4;
    machine.smt = false;
    EXPECT_EQ(Platform::group_for_thread(0, ALL), 0);
    EXPECT_EQ(Platform::group_for_thread(3, ALL), 0);
    EXPECT_EQ(Platform::group_for_thread(4, ALL), -1);
}

TEST(ProcessorGroupsWin32, NothingIsBoundWhenTheLayoutCannotBeRead) {
    struct Case {
        const char* name;
        Platform::ProcessorGroupCalls calls;
        void (*set_up)(FakeMachine&);
    } cases[] = {
        {"function missing", {nullptr, node_mask, set_affinity}, [](FakeMachine&) {}},
        {"length call succeeds", ALL, [](FakeMachine& m) { m.first_call_succeeds = true; }},
        {"second call fails", ALL, [](FakeMachine& m) { m.second_call_fails = true; }},
        {"no node records", ALL, [](FakeMachine& m) { m.nodes = 0; }},
    };
    for (const Case& c : cases) {
        machine = FakeMachine{};
        c.set_up(machine);
        EXPECT_EQ(Platform::group_for_thread(0, c.calls), -1) << c.name;
        Platform::bind_thread_to_group(0, c.calls);
        EXPECT_TRUE(machine.masks_asked.empty() && machine.affinities_set.empty()) << c.name;
    }
}

TEST(ProcessorGroupsWin32, BindsTheCallingThreadToItsNodesMask) {
    machine = FakeMachine{};
    Platform::bind_thread_to_group(9, ALL);
    ASSERT_EQ(machine.masks_asked, std::vector<USHORT>{1});
    ASSERT_EQ(machine.affinities_set.size(), 1u);
    EXPECT_EQ(machine.affinities_set[0].Group, 1);
    EXPECT_EQ(machine.affinities_set[0].Mask, KAFFINITY(0xFF00));

    // An unbound index, a missing function or a mask the system cannot give: no affinity is set.
    const struct {
        const char* name;
        std::size_t index;
        Platform::ProcessorGroupCalls calls;
        bool mask_found;
    } cases[] = {
        {"index beyond the processors", 32, ALL, true},
        {"mask function missing", 0, {processor_information, nullptr, set_affinity}, true},
        {"affinity function missing", 0, {processor_information, node_mask, nullptr}, true},
        {"mask refused", 0, ALL, false},
    };
    for (const auto& c : cases) {
        machine = FakeMachine{};
        machine.mask_found = c.mask_found;
        Platform::bind_thread_to_group(c.index, c.calls);
        EXPECT_TRUE(machine.affinities_set.empty()) << c.name;
    }
}

TEST(ProcessorGroupsWin32, ReadsThisSystemsLayout) {
    const Platform::ProcessorGroupCalls calls = Platform::kernel_processor_group_calls();
    if (!calls.get_logical_processor_information_ex) GTEST_SKIP() << "the system lacks the function";
    const Platform::NumaTopology topology = Platform::read_numa_topology();
    EXPECT_GE(topology.cores, 1);
    EXPECT_GE(topology.logical_processors, topology.cores);
    ASSERT_FALSE(topology.node_ids.empty());
    EXPECT_EQ(Platform::group_for_thread(0), topology.node_ids[0]);
    Platform::bind_thread_to_group(0);
}

} // namespace
