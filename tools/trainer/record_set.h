// Training records read straight from memory-mapped files. Each file is taken as a snapshot of the whole
// records it holds when it is opened, so a file that a generator is still appending to can be read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/datagen/training_record.h"

namespace Trainer {

class RecordSet {
public:
    RecordSet() = default;
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;
    ~RecordSet();

    bool add_file(const std::string& path, std::string& error);
    std::size_t size() const { return total_; }
    const TrainingRecord& operator[](std::size_t i) const;

private:
    struct Mapping {
        void* address;
        std::size_t bytes;
        std::size_t first; // index of the file's first record in the set
        std::size_t count;
    };
    std::vector<Mapping> files_;
    std::size_t total_ = 0;
};

} // namespace Trainer
