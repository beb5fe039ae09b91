/*
 * Delivers filtered, shuffled records through next, which copies from current_ and moves cursor_
 * forward. When a chunk is used up, take_loaded collects the one loaded in the background and
 * starts loading its successor. Orders are computed afresh from the seed, pass and chunk rather
 * than kept as generator state, so seek only has to set the cursor. The background task reads just
 * chunks_, filter_ and seed_, which do not change after construction.
 */
#include "tools/trainer/chunk_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>

#include "board/piece_square.h"

namespace Trainer {

namespace {

// The evaluation's choice between the network and the classical terms (see Eval::evaluate).
constexpr int NETWORK_MARGIN = 682;
constexpr int LOW_MATERIAL = 2552;

// Spreads nearby inputs over all 64 bits. Each step is reversible, so different inputs give
// different results; 0 stays 0.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

bool classical_choice(const TrainingRecord& r) {
    int psq = 0, non_pawn = 0, pawns = 0;
    TrainingData::for_each_piece(r, [&](Square s, Piece p) {
        psq += eg_value(Eval::PieceSquareTable[p][s]);
        if ((p & 7) == PAWN)
            ++pawns;
        else
            non_pawn += PIECE_VALUE_MG[p];
    });
    const int r50 = 16 + r.fifty_move_count;
    // The limit grows with the material and the fifty-move count: with non_pawn 6400 and count 0
    // the balance must exceed 682 + 100 = 782, with count 16 twice that, 1564.
    const bool large_psq = std::abs(psq) * 16 > (NETWORK_MARGIN + non_pawn / 64) * r50;
    const bool low_material = non_pawn < LOW_MATERIAL && pawns < 2;
    return large_psq || low_material;
}

// The bounds differ at equality: a score equal to max_score is kept, one equal to KNOWN_WIN_VALUE
// is dropped. The test that walks the pieces comes last.
bool RecordFilter::keep(const TrainingRecord& r) const {
    if (max_score > 0 && std::abs(int(r.score)) > max_score) return false;
    if (skip_known_wins && std::abs(int(r.score)) >= KNOWN_WIN_VALUE) return false;
    return !skip_classical || !classical_choice(r);
}

ChunkStream::ChunkStream(std::vector<Chunk> chunks, const RecordFilter& filter, std::uint64_t seed)
    : chunks_(std::move(chunks)), filter_(filter), seed_(seed) {}

ChunkStream::~ChunkStream() {
    // The background load works through this object, so it must end before the members go. A
    // future already emptied by get() may not be waited on.
    if (next_.valid()) next_.wait();
}

std::uint64_t ChunkStream::records_before_filter() const {
    std::uint64_t n = 0;
    for (const Chunk& c : chunks_) n += c.records;
    return n;
}

// Rebuilds the whole permutation of a pass on each call, so any position can be asked for in any
// order. std::shuffle's result may differ between standard libraries, and the sequence with it.
std::size_t ChunkStream::chunk_at(std::uint64_t pass, std::uint64_t index) const {
    std::vector<std::size_t> order(chunks_.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::mt19937_64 random(mix(seed_ * 0x9E3779B97F4A7C15ull + pass));
    std::shuffle(order.begin(), order.end(), random);
    return order[std::size_t(index)];
}

ChunkStream::Loaded ChunkStream::load(std::uint64_t pass, std::uint64_t index) const {
    Loaded loaded;
    const std::size_t file = chunk_at(pass, index);
    const Chunk& chunk = chunks_[file];
    std::FILE* in = std::fopen(chunk.path.c_str(), "rb");
    if (!in) {
        loaded.error = "cannot open " + chunk.path;
        return loaded;
    }
    std::vector<TrainingRecord> all(std::size_t(chunk.records));
    const std::size_t got = std::fread(all.data(), sizeof(TrainingRecord), all.size(), in);
    std::fclose(in);
    // A longer file is accepted, as only the first chunk.records records are read.
    if (got != all.size()) {
        loaded.error = chunk.path + " is shorter than when the run began";
        return loaded;
    }
    loaded.read = got;
    loaded.records.reserve(all.size());
    for (const TrainingRecord& r : all)
        if (filter_.keep(r)) loaded.records.push_back(r);
    // Seeded by file and pass, so a file is shuffled differently in each pass. Filtering comes
    // first, so a cursor's offset fits only the same filter, seed and chunk list.
    std::mt19937_64 random(mix(seed_ ^ mix(pass * 0x100000001B3ull + file + 1)));
    std::shuffle(loaded.records.begin(), loaded.records.end(), random);
    return loaded;
}

void ChunkStream::start_loading(std::uint64_t pass, std::uint64_t index) {
    // A load that is no longer wanted, as after a seek, is finished and its result dropped, so one
    // load runs at a time.
    if (next_.valid()) next_.wait();
    next_for_ = {pass, index, 0};
    next_ = std::async(std::launch::async, [this, pass, index] { return load(pass, index); });
}

bool ChunkStream::take_loaded(std::string& error) {
    // True on the first call, after a failed load, and after a seek to a chunk other than the one
    // being loaded.
    if (!next_.valid() || next_for_.pass != cursor_.pass || next_for_.chunk != cursor_.chunk)
        start_loading(cursor_.pass, cursor_.chunk);
    Loaded loaded = next_.get();
    if (!loaded.error.empty()) {
        error = loaded.error;
        return false;
    }
    current_ = std::move(loaded.records);
    current_valid_ = true;
    kept_ = current_.size();
    read_ = loaded.read;
    // An offset beyond the kept records would make the subtraction in next wrap around; limited to
    // the size, it counts as a used-up chunk.
    cursor_.offset = std::min<std::uint64_t>(cursor_.offset, current_.size());
    // The chunk after this one, read while this one is used.
    if (cursor_.chunk + 1 < chunks_.size())
        start_loading(cursor_.pass, cursor_.chunk + 1);
    else
        start_loading(cursor_.pass + 1, 0);
    return true;
}

// A request may span chunks: with 30 records left, asking for 100 takes those 30 and 70 from later
// chunks. After a failure, out keeps what was already appended.
bool ChunkStream::next(std::size_t n, std::vector<TrainingRecord>& out, std::string& error) {
    std::size_t empty_in_a_row = 0;
    while (n > 0) {
        if (chunks_.empty()) {
            error = "no training records";
            return false;
        }
        if (!current_valid_ && !take_loaded(error)) return false;
        const std::uint64_t available = current_.size() - cursor_.offset;
        if (available == 0) {
            // Only a chunk with nothing kept is counted, not a used-up one; the count ends a loop
            // that might otherwise never finish.
            if (current_.empty() && ++empty_in_a_row >= chunks_.size()) {
                error = "no training record passes the filter";
                return false;
            }
            cursor_.offset = 0;
            if (++cursor_.chunk == chunks_.size()) {
                cursor_.chunk = 0;
                ++cursor_.pass;
            }
            current_valid_ = false;
            continue;
        }
        empty_in_a_row = 0;
        const std::size_t take = std::size_t(std::min<std::uint64_t>(n, available));
        out.insert(out.end(), current_.begin() + std::ptrdiff_t(cursor_.offset),
                   current_.begin() + std::ptrdiff_t(cursor_.offset + take));
        cursor_.offset += take;
        n -= take;
    }
    return true;
}

void ChunkStream::seek(const StreamCursor& c) {
    cursor_ = c;
    current_valid_ = false;
    // Keeps the index valid for chunk_at: chunk 7 of 5 becomes 2. The offset is limited later,
    // once the chunk's kept size is known.
    if (!chunks_.empty()) cursor_.chunk %= chunks_.size();
}

} // namespace Trainer
