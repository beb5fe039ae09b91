// Paths on POSIX systems: "/" between names, ";" or ":" between the directories of a list.
#include "platform/paths.h"

#include <unistd.h>

#include <vector>

namespace Platform {

extern const char PATH_SEPARATOR = '/';
extern const char PATH_LIST_SEPARATORS[] = ";:";

std::string current_directory() {
    std::vector<char> buffer(40000);
    return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

} // namespace Platform
