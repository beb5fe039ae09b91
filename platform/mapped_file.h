// Read-only mapping of a whole file into memory, for data that is probed at random (tablebase files).
// The operating-system calls live in one file per system (mapped_file_posix.cpp,
// mapped_file_win32.cpp); callers see only bytes and a length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

class MappedFile {
public:
    // How map() ended: mapped, or the step that failed (the mapping object that Windows makes first,
    // or the view of it; POSIX systems map in one step).
    enum MapResult { MAPPED, MAPPING_FAILED, VIEW_FAILED };

    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { close(); }

    // Opens the file for reading. False when it does not exist, cannot be opened or is not a regular
    // file (a directory, a pipe), or when the path holds a NUL byte.
    bool open(const std::string& path);
    // Whether the size of the opened file could be read; size() is valid only then.
    bool has_size() const { return size_known; }
    std::uint64_t size() const { return length; }
    // Maps the whole opened file read-only and closes the file itself. On failure the system's error
    // number is in error().
    MapResult map();
    int error() const { return last_error; }
    // Releases the mapping and the file, if any.
    void close();

    const std::uint8_t* data() const { return bytes; }

private:
    // The open file (a descriptor or a handle) and the Windows mapping object (unused elsewhere); -1
    // stands for none.
    std::intptr_t file = -1;
    [[maybe_unused]] std::intptr_t mapping = -1;
    bool size_known = false;
    std::uint64_t length = 0;
    const std::uint8_t* bytes = nullptr;
    int last_error = 0;
};

} // namespace Platform
