#include "platform/startup_paths.h"

#include <filesystem>
#include <system_error>

namespace {

StartupPaths paths;

std::string current_directory() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? std::string() : directory.string();
}

} // namespace

std::string executable_directory_of(const std::string& program_path, const std::string& working_directory) {
    std::size_t last = program_path.find_last_of("\\/");
    std::string directory = last == std::string::npos ? "./" : program_path.substr(0, last + 1);
    if (directory.size() >= 2 && directory[0] == '.' && (directory[1] == '/' || directory[1] == '\\'))
        directory = working_directory + directory.substr(1);
    return directory;
}

void record_startup_paths(const char* program_path) {
    paths.program_path = program_path ? program_path : "";
    paths.working_directory = current_directory();
    paths.executable_directory = executable_directory_of(paths.program_path, paths.working_directory);
}

const StartupPaths& startup_paths() { return paths; }
