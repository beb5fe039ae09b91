/*
 * Derives the start-up directories into one unsynchronised object, so record_startup_paths must
 * finish before other threads read through startup_paths().
 */
#include "platform/startup_paths.h"

#include "platform/paths.h"

namespace {

StartupPaths paths;

} // namespace

std::string executable_directory_of(const std::string& program_path, const std::string& working_directory,
                                    char separator) {
    std::size_t last = program_path.find_last_of("\\/");
    std::string directory =
        last == std::string::npos ? std::string(".") + separator : program_path.substr(0, last + 1);
    // A bare "app" has become "./" by now and is resolved here too: under "/opt" it gives "/opt/".
    // "../app" stays relative, its second character being a dot.
    if (directory.size() >= 2 && directory[0] == '.' && (directory[1] == '/' || directory[1] == '\\'))
        directory = working_directory + directory.substr(1);
    return directory;
}

void record_startup_paths(const char* program_path) {
    paths.program_path = program_path ? program_path : "";
    paths.working_directory = Platform::current_directory();
    paths.executable_directory =
        executable_directory_of(paths.program_path, paths.working_directory, Platform::PATH_SEPARATOR);
}

const StartupPaths& startup_paths() { return paths; }
