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
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        last_error = errno;
        return false;
    }
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && info.st_size >= 0) {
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
