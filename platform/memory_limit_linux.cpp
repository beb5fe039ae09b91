// Control-group memory limits, read from the files Linux exposes for the groups of this process.
#include "platform/memory_limit.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace Platform {

namespace {

// Limits at or above this are the kernel's way of saying "none".
constexpr std::uint64_t NO_LIMIT = std::uint64_t(1) << 62;

std::optional<std::uint64_t> read_number(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop == text.data()) return std::nullopt;
    return value;
}

std::optional<std::string> first_line(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    return line;
}

// The sum of two entries ("anon 1234") of a group's memory.stat; a missing entry counts 0.
std::uint64_t stat_entries(const std::string& dir, const std::string& first, const std::string& second) {
    std::ifstream file(dir + "/memory.stat");
    std::string name;
    std::uint64_t value, sum = 0;
    while (file >> name >> value)
        if (name == first || name == second) sum += value;
    return sum;
}

// The group directories from the hierarchy's top to the process's own: "/a/b" gives "", "/a", "/a/b".
std::vector<std::string> levels(const std::string& group) {
    std::vector<std::string> result = {""};
    std::istringstream parts(group);
    std::string part, path;
    while (std::getline(parts, part, '/'))
        if (!part.empty()) result.push_back(path += "/" + part);
    return result;
}

// The group path of the unified hierarchy ("0::/path") or of the older memory controller
// ("4:memory:/path"); empty when the process has none.
std::string group_path(const std::string& root, bool unified) {
    std::ifstream file(root + "/proc/self/cgroup");
    for (std::string line; std::getline(file, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string id = line.substr(0, first),
                          controllers = line.substr(first + 1, second - first - 1);
        bool memory = false;
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) memory |= name == "memory";
        if (unified ? id == "0" && controllers.empty() : memory) return line.substr(second + 1);
    }
    return "";
}

std::string& group_root() {
    static std::string root;
    return root;
}

} // namespace

std::optional<std::uint64_t> control_group_memory_left() { return control_group_memory_left(group_root()); }

void set_control_group_root(const std::string& root) { group_root() = root; }

std::optional<std::uint64_t> control_group_memory_left(const std::string& root) {
    std::optional<std::uint64_t> left;
    auto consider = [&left](std::uint64_t limit, std::uint64_t used) {
        if (limit >= NO_LIMIT) return;
        const std::uint64_t room = limit - std::min(limit, used);
        left = left ? std::min(*left, room) : room;
    };

    // The unified hierarchy: "memory.max" is a number or "max". A group path that does not exist below
    // the mount (a container that mounts its own group there) leaves only the levels that do.
    if (const std::string group = group_path(root, true); !group.empty())
        for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
            for (const std::string& level : levels(group)) {
                const std::string dir = root + mount + level;
                if (const auto text = first_line(dir + "/memory.max"))
                    if (const auto limit = read_number(*text))
                        consider(*limit, stat_entries(dir, "anon", "shmem"));
            }

    // The older memory controller: "memory.limit_in_bytes", with the usage of the group and its
    // descendants in the "total_" entries.
    if (const std::string group = group_path(root, false); !group.empty())
        for (const std::string& level : levels(group)) {
            const std::string dir = root + "/sys/fs/cgroup/memory" + level;
            if (const auto text = first_line(dir + "/memory.limit_in_bytes"))
                if (const auto limit = read_number(*text))
                    consider(*limit, stat_entries(dir, "total_rss", "total_shmem"));
        }
    return left;
}

} // namespace Platform
