// Which paths the engine opens as files of its own: only regular files. A named pipe or a device in
// place of a network, a benchmark list or a log would block the command loop while it waits for the
// other end, or read the console's input away from the loop.
#pragma once

#include <string>

namespace Platform {

// Whether the path names an existing regular file (or a link to one). A path holding a NUL byte names
// none: the system would read it cut short, as another file.
bool is_regular_file(const std::string& path);

// Whether a file may be created or truncated at the path for writing: nothing is there yet, or a
// regular file is. False for a path holding a NUL byte.
bool may_write_regular_file(const std::string& path);

} // namespace Platform
