// The control-group memory limit, read from made-up trees of the files Linux exposes, and the large-table
// allocator refusing what the limit does not leave.
#include "platform/memory_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace fs = std::filesystem;

namespace {

// A tree of files below a fresh directory, removed afterwards.
class FakeRoot {
public:
    // The directory name depends only on the process id, so two live objects in one process would
    // share a tree. Whatever an earlier run left there is removed first, and the parent
    // directories are made for each file because an ofstream does not create them.
    explicit FakeRoot(const std::vector<std::pair<std::string, std::string>>& files)
        : path(fs::temp_directory_path() / ("vornhelm_cgroup_" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        for (const auto& [name, text] : files) {
            fs::create_directories((path / name).parent_path());
            // The temporary stream is closed at the end of this statement, so the text is in the
            // file before the constructor returns.
            std::ofstream(path / name) << text;
        }
    }
    ~FakeRoot() { fs::remove_all(path); }
    fs::path path;
};

constexpr std::uint64_t GIB = std::uint64_t(1) << 30;

} // namespace

// The first case shows the sum: the parent allows 1073741824 bytes, and anon 1000 plus shmem 24
// are held, which leaves GIB - 1024. The file figure, 999999, is not subtracted. In the second
// case the child's 500000 - 100000 = 400000 is less than the parent's whole GiB, so it wins.
TEST(ControlGroupMemory, SmallestLimitLessWhatTheGroupHolds) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::string v2 = "sys/fs/cgroup/";
    // In this layout the total_ figures count: 2 GiB less total_rss 1048576, while the plain rss 7
    // and both cache figures are left out. The limit 9223372036854771712 is read as no limit.
    const std::string v1 = "sys/fs/cgroup/memory/";
    struct Case {
        const char* what;
        Files files;
        // Empty means that no limit applies, which differs from 0, where the limit is used up:
        // 8192 held against 4096 gives 0 and does not wrap around.
        std::optional<std::uint64_t> left;
    } cases[] = {
        {"unified, limit on the parent",
         {{"proc/self/cgroup", "0::/box/engine\n"},
          {v2 + "box/memory.max", "1073741824\n"},
          {v2 + "box/memory.stat", "anon 1000\nfile 999999\nshmem 24\n"},
          {v2 + "box/engine/memory.max", "max\n"}},
         GIB - 1024},
        {"unified, the smaller of two limits",
         {{"proc/self/cgroup", "0::/box/engine\n"},
          {v2 + "box/memory.max", "1073741824\n"},
          {v2 + "box/engine/memory.max", "500000\n"},
          {v2 + "box/engine/memory.stat", "anon 100000\n"}},
         400000},
        {"unified, no limit anywhere",
         {{"proc/self/cgroup", "0::/box\n"}, {v2 + "box/memory.max", "max\n"}},
         {}},
        {"unified, a container's own group mounted at the top",
         {{"proc/self/cgroup", "0::/host/path/not/here\n"}, {v2 + "memory.max", "2147483648\n"}},
         2 * GIB},
        {"unified, more used than the limit",
         {{"proc/self/cgroup", "0::/a\n"},
          {v2 + "a/memory.max", "4096\n"},
          {v2 + "a/memory.stat", "anon 8192\n"}},
         0},
        {"memory controller with a limit",
         {{"proc/self/cgroup", "9:name=systemd:/\n4:cpu,memory:/jobs/7\n0::/\n"},
          {v1 + "jobs/7/memory.limit_in_bytes", "2147483648\n"},
          {v1 + "jobs/7/memory.stat", "cache 5\nrss 7\ntotal_cache 5\ntotal_rss 1048576\ntotal_shmem 0\n"}},
         2 * GIB - 1048576},
        {"memory controller without a limit",
         {{"proc/self/cgroup", "4:memory:/jobs/7\n"},
          {v1 + "jobs/7/memory.limit_in_bytes", "9223372036854771712\n"}},
         {}},
        {"no group files at all", {}, {}},
    };
    for (const Case& c : cases) {
        // Made inside the loop so that each tree is removed before the next case builds its own
        // under the same path.
        FakeRoot root(c.files);
        EXPECT_EQ(Platform::control_group_memory_left(root.path.string()), c.left) << c.what;
    }
}

// A table the group cannot hold is refused, though the machine could map it (overcommit would grant it,
// and filling it would get the process killed).
TEST(ControlGroupMemory, LargeTablesStayWithinTheLimit) {
    // The limit is 64 MiB and there is no memory.stat, so 80 MiB must be refused while 32 MiB
    // fits.
    FakeRoot root({{"proc/self/cgroup", "0::/box\n"}, {"sys/fs/cgroup/box/memory.max", "67108864\n"}});
    Platform::set_control_group_root(root.path.string());
    void* too_big = Platform::large_page_alloc(std::size_t(80) << 20);
    void* fits = Platform::large_page_alloc(std::size_t(32) << 20);
    // The root is switched away from the tree once both requests are made, before the tree is
    // removed.
    Platform::set_control_group_root("");
    EXPECT_EQ(too_big, nullptr);
    EXPECT_NE(fits, nullptr);
    Platform::large_page_free(too_big);
    Platform::large_page_free(fits);
}
