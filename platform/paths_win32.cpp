// Paths on Windows: "\" between names (the system takes "/" as well), ";" between the directories of
// a list, since ":" belongs to drive letters. Names are passed to the system's "A" functions as they
// are, in the process's code page.
#include "platform/paths.h"

#include <windows.h>

#include <vector>

namespace Platform {

extern const char PATH_SEPARATOR = '\\';
extern const char PATH_LIST_SEPARATORS[] = ";";

std::string current_directory() {
    std::vector<char> buffer(40000);
    const DWORD length = GetCurrentDirectoryA(DWORD(buffer.size()), buffer.data());
    return length > 0 && length < buffer.size() ? std::string(buffer.data(), length) : std::string();
}

} // namespace Platform
