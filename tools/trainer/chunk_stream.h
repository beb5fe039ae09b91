// Training records streamed chunk after chunk, so that the data may be far larger than memory: each pass
// visits the chunk files in a random order, and each chunk is read whole, filtered and shuffled before
// its records are handed out; the next chunk is read in the background meanwhile. At most two chunks are
// in memory. The order depends on the seed alone, and a cursor (pass, chunk, offset) taken at any point
// and given back later continues the same sequence, so a resumed run sees what it would have seen.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tools/datagen/training_record.h"

namespace Trainer {

// Which records a run trains on; the rest are skipped as the chunks are read.
struct RecordFilter {
    // Positions that the evaluation hands to the classical evaluation whatever the network says: a
    // piece-square balance large for the material, or very little material. The network never scores
    // them in play.
    bool skip_classical = false;
    // Known wins (the endgame evaluators' scores of 10,000 and more), which say "won" rather than how much.
    bool skip_known_wins = false;
    // Scores beyond this bound in internal units (0: none).
    int max_score = 0;

    bool keep(const TrainingRecord& r) const;
};

// Whether the evaluation choice takes the classical value for this position whatever the node counter
// (its piece-square test and its low-material test).
bool classical_choice(const TrainingRecord& r);

struct StreamCursor {
    std::uint64_t pass = 0, chunk = 0, offset = 0; // offset: records of the filtered chunk handed out
};

class ChunkStream {
public:
    struct Chunk {
        std::string path;
        std::uint64_t records; // the first `records` of the file are used
    };

    // Fails (with a reason) when a file cannot be read; a pass that yields no record at all is a failure
    // of next().
    ChunkStream(std::vector<Chunk> chunks, const RecordFilter& filter, std::uint64_t seed);
    ~ChunkStream();

    // Appends the next n records to `out`; false, with a reason in `error`, when no chunk yields any.
    bool next(std::size_t n, std::vector<TrainingRecord>& out, std::string& error);

    StreamCursor cursor() const { return cursor_; }
    void seek(const StreamCursor& c);

    std::uint64_t records_before_filter() const;
    // How many records of the last chunk read were kept by the filter, and how many were read.
    std::uint64_t kept() const { return kept_; }
    std::uint64_t read() const { return read_; }

private:
    struct Loaded {
        std::vector<TrainingRecord> records;
        std::uint64_t read = 0;
        std::string error;
    };
    std::size_t chunk_at(std::uint64_t pass, std::uint64_t index) const;
    Loaded load(std::uint64_t pass, std::uint64_t index) const;
    void start_loading(std::uint64_t pass, std::uint64_t index);
    bool take_loaded(std::string& error);

    std::vector<Chunk> chunks_;
    RecordFilter filter_;
    std::uint64_t seed_;
    StreamCursor cursor_;
    std::vector<TrainingRecord> current_;
    bool current_valid_ = false;
    std::future<Loaded> next_;
    StreamCursor next_for_;
    std::uint64_t kept_ = 0, read_ = 0;
};

} // namespace Trainer
