// File mapping with POSIX calls: open, fstat (64-bit size), mmap read-only and shared, random access.
#include "platform/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool MappedFile::open(const std::string& path) {
    close();
    // A NUL byte would cut the name short and open another file.
    if (path.find('\0') != std::string::npos) {
        last_error = ENOENT;
        return false;
    }
    // Without blocking: a named pipe in place of the file would otherwise wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        last_error = errno;
        return false;
    }
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && info.st_size >= 0) {
        // Anything but a regular file (a directory, a device, a pipe) is as good as missing.
        if (!S_ISREG(info.st_mode)) {
            ::close(descriptor);
            last_error = ENOENT;
            return false;
        }
        size_known = true;
        length = std::uint64_t(info.st_size);
    } else
        last_error = errno;
    file = descriptor;
    return true;
}

MappedFile::MapResult MappedFile::map() {
    if (file < 0 || !size_known || length == 0) return VIEW_FAILED;
    void* address = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, int(file), 0);
    if (address == MAP_FAILED) {
        last_error = errno;
        return VIEW_FAILED;
    }
    ::madvise(address, std::size_t(length), MADV_RANDOM);
    ::close(int(file));
    file = -1;
    bytes = static_cast<const std::uint8_t*>(address);
    return MAPPED;
}

void MappedFile::close() {
    if (bytes) ::munmap(const_cast<std::uint8_t*>(bytes), std::size_t(length));
    if (file >= 0) ::close(int(file));
    bytes = nullptr;
    file = -1;
    size_known = false;
    length = 0;
}

} // namespace Platform
