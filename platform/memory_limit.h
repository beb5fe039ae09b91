// The memory limit of the process's control group on Linux. Inside a container the machine's memory is
// not what the process may use: a table that fits the machine but not the group is granted by the
// system's overcommit, and filling it gets the process killed without a word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

// The bytes the process may still fill before its control group (and every group above it) reaches
// its limit: the smallest limit less the anonymous and shared memory the group already holds (file
// pages can be given back, so they do not count). None when no group sets a limit or Linux exposes
// none. The files are read below `root` ("" for the system's own: /proc/self/cgroup and the group files
// under /sys/fs/cgroup); both the unified hierarchy and the older memory controller are understood.
std::optional<std::uint64_t> control_group_memory_left(const std::string& root);
// The same below the root that the large-table allocator reads: the system's own unless a test has
// pointed it at a tree of its own.
std::optional<std::uint64_t> control_group_memory_left();
void set_control_group_root(const std::string& root);

} // namespace Platform
