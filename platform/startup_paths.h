// Where the program was started from, recorded once at start-up and read-only afterwards. The network
// loader searches the executable's directory.
#pragma once

#include <string>

struct StartupPaths {
    std::string program_path;         // the first command-line word as given
    std::string working_directory;    // the current directory at start; empty if it cannot be read
    std::string executable_directory; // always ends with a path separator
};

// Derives the executable's directory from the program path: everything up to the last '/' or '\\',
// else "." and the system's path separator; a leading "./" or ".\\" is replaced by the working
// directory.
std::string executable_directory_of(const std::string& program_path, const std::string& working_directory,
                                    char separator);

void record_startup_paths(const char* program_path);
const StartupPaths& startup_paths();
