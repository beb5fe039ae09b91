// How this system writes file paths. Each system has its own file (paths_posix.cpp, paths_win32.cpp).
#pragma once

#include <string>

namespace Platform {

// What ends a directory name: '/' on POSIX systems, '\\' on Windows (which also accepts '/').
extern const char PATH_SEPARATOR;

// What separates the directories of a list such as "SyzygyPath": ";" everywhere, and ":" too where it
// is the custom (not on Windows, whose paths hold drive letters such as "C:").
extern const char PATH_LIST_SEPARATORS[];

// The current directory, or the empty text when the system cannot tell it.
std::string current_directory();

} // namespace Platform
