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
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        last_error = errno;
        return false;
    }
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && info.st_size >= 0) {
        // Anything but a regular file (a directory, a device, a pipe) is as good as missing.
        if (!S_ISREG(info.st_mode)) {
            ::close(descriptor);
            descriptor = -1;
            last_error = ENOENT;
            return false;
        }
        size_known = true;
        length = std::uint64_t(info.st_size);
    } else
        last_error = errno;
    return true;
}

bool MappedFile::map() {
    if (descriptor < 0 || !size_known || length == 0) return false;
    void* address = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        last_error = errno;
        return false;
    }
    ::madvise(address, std::size_t(length), MADV_RANDOM);
    ::close(descriptor);
    descriptor = -1;
    bytes = static_cast<const std::uint8_t*>(address);
    return true;
}

void MappedFile::close() {
    if (bytes) ::munmap(const_cast<std::uint8_t*>(bytes), std::size_t(length));
    if (descriptor >= 0) ::close(descriptor);
    bytes = nullptr;
    descriptor = -1;
    size_known = false;
    length = 0;
}

} // namespace Platform
