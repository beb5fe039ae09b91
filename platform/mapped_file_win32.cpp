// File mapping with Windows calls: CreateFileA for shared reading with random access, GetFileSize
// (both halves, as table files may pass 4 GiB), then a read-only mapping object and a view of it.
#include "platform/mapped_file.h"

#include <windows.h>

namespace Platform {

namespace {

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

} // namespace

bool MappedFile::open(const std::string& path) {
    close();
    // A NUL byte would cut the name short and open another file.
    if (path.find('\0') != std::string::npos) {
        last_error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        last_error = int(GetLastError());
        return false;
    }
    // Anything but a file on a disk (a pipe, a console, a device such as "NUL") is as good as missing;
    // a directory does not open without a flag that is not given here.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        last_error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    file = value_of(handle);
    DWORD high = 0;
    const DWORD low = GetFileSize(handle, &high);
    if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR) {
        size_known = true;
        length = std::uint64_t(high) << 32 | low;
    } else
        last_error = int(GetLastError());
    return true;
}

MappedFile::MapResult MappedFile::map() {
    if (file == -1 || !size_known) return MAPPING_FAILED;
    const HANDLE object = CreateFileMappingA(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!object) last_error = int(GetLastError());
    CloseHandle(handle_of(file)); // the mapping object keeps the file open
    file = -1;
    if (!object) return MAPPING_FAILED;
    mapping = value_of(object);
    const void* view = MapViewOfFile(object, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        last_error = int(GetLastError());
        return VIEW_FAILED;
    }
    bytes = static_cast<const std::uint8_t*>(view);
    return MAPPED;
}

void MappedFile::close() {
    if (bytes) UnmapViewOfFile(bytes);
    if (mapping != -1) CloseHandle(handle_of(mapping));
    if (file != -1) CloseHandle(handle_of(file));
    bytes = nullptr;
    mapping = -1;
    file = -1;
    size_known = false;
    length = 0;
}

} // namespace Platform
