/*
 * Maps files of training records read-only and presents them as one sequence, indexed in the order
 * they were added. The mappings last until the destructor, so references from operator[] must not
 * outlive the set.
 */
#include "tools/trainer/record_set.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Trainer {

RecordSet::~RecordSet() {
    for (const Mapping& m : files_) munmap(m.address, m.bytes);
}

bool RecordSet::add_file(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "cannot open " + path;
        return false;
    }
    struct stat st {};
    fstat(fd, &st);
    const std::size_t count = std::size_t(st.st_size) / sizeof(TrainingRecord);
    if (count == 0) {
        close(fd);
        error = path + " holds no whole record";
        return false;
    }
    // An incomplete record at the end of the file is left out.
    const std::size_t bytes = count * sizeof(TrainingRecord);
    void* address = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (address == MAP_FAILED) {
        error = "cannot map " + path;
        return false;
    }
    madvise(address, bytes, MADV_RANDOM);
    files_.push_back({address, bytes, total_, count});
    total_ += count;
    return true;
}

// Needs i below the total count. With files of 10 and 5 records, i = 12 gives record 2 of the
// second.
const TrainingRecord& RecordSet::operator[](std::size_t i) const {
    std::size_t k = 0;
    while (i >= files_[k].first + files_[k].count) ++k;
    return static_cast<const TrainingRecord*>(files_[k].address)[i - files_[k].first];
}

} // namespace Trainer
