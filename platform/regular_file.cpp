/*
 * Checks paths by asking the file system for their type, through the overloads that report failure
 * in an error_code instead of throwing.
 */
#include "platform/regular_file.h"

#include <filesystem>
#include <system_error>

namespace Platform {

bool is_regular_file(const std::string& path) {
    std::error_code error;
    return path.find('\0') == std::string::npos && std::filesystem::is_regular_file(path, error);
}

bool may_write_regular_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    std::error_code error;
    // The type decides, not the error: a missing file gives not_found and passes, while a status
    // that cannot be determined gives another type and is refused.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return status.type() == std::filesystem::file_type::not_found ||
           status.type() == std::filesystem::file_type::regular;
}

} // namespace Platform
