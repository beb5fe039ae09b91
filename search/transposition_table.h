// Shared transposition table. All threads of one search read and write it without locks; torn entries
// are tolerated because every move taken from it is validated before use. Fields are read and written
// with relaxed atomic operations: plain moves on x86-64, and no data race for the thread sanitizer.
// Each engine has its own table; its threads reach it through the pointer each of them keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace TableAccess {
template <typename T>
inline T load(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T>
inline void store(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
} // namespace TableAccess

// A non-exact result of the position an entry holds replaces it only when it is less than this many
// plies shallower than the stored one.
constexpr int TT_REPLACE_DEPTH_MARGIN = 4;

// One table record, 10 bytes without gaps. depth_byte holds depth + 7 (0 marks an empty entry);
// age_bound holds the bound in bits 0-1, the PV flag in bit 2 and the generation in bits 3-7.
class HashEntry {
public:
    Move move() const { return Move(TableAccess::load(stored_move)); }
    Value value() const { return TableAccess::load(stored_value); }
    Value static_eval() const { return TableAccess::load(stored_eval); }
    Depth depth() const { return Depth(TableAccess::load(depth_byte)) + TT_DEPTH_OFFSET; }
    Bound bound() const { return Bound(TableAccess::load(age_bound) & 3); }
    bool is_pv() const { return (TableAccess::load(age_bound) & 4) != 0; }

    // `value` is already relative to this node (value_to_table); `generation` is the table's current one.
    void save(Key key, Value value, bool pv, Bound bound, Depth depth, Move move, Value static_eval,
              std::uint8_t generation);

private:
    friend class TranspositionTable;

    std::uint16_t key_tag;
    std::uint8_t depth_byte;
    std::uint8_t age_bound;
    std::uint16_t stored_move;
    std::int16_t stored_value;
    std::int16_t stored_eval;
};

// Three 10-byte entries and 2 spare bytes: a cluster is exactly 32 bytes, so two clusters share
// one cache line and a probe touches one line.
struct HashCluster {
    HashEntry entry[3];
    std::uint8_t spare[2];
};
static_assert(sizeof(HashEntry) == 10 && sizeof(HashCluster) == 32);

class TranspositionTable {
public:
    TranspositionTable() = default;
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;
    ~TranspositionTable();

    // Reallocates the table to `megabytes` MiB (always, also for the same size) and clears it with
    // `clear_threads` threads. A size that cannot be allocated is fatal: a message on standard error and
    // exit status 1.
    void resize(std::uint64_t megabytes, std::size_t clear_threads = 1);

    // Zeroes the table with `thread_count` threads (0 counts as 1), each clearing its own range.
    void clear(std::size_t thread_count);

    void new_search() { generation = std::uint8_t(generation + 8); }

    // The slot for `key`: its own entry (found = true), an empty one, or the one to replace.
    HashEntry* probe(Key key, bool& found) const;

    // Per mille of the sampled entries written or found in the current search.
    int hashfull() const;

    // The index is the high half of the 128-bit product: uniform over any cluster count, no division.
    HashCluster* cluster_of(Key key) const {
        return &clusters[std::size_t((static_cast<unsigned __int128>(key) * cluster_count) >> 64)];
    }

    // Always inlined: GCC takes a function that only prefetches for one without effects, and drops the
    // calls it has not inlined.
    [[gnu::always_inline]] void prefetch(Key key) const { __builtin_prefetch(cluster_of(key), 0, 3); }

    std::uint64_t size() const { return cluster_count; }
    std::uint8_t current_generation() const { return generation; }

    struct Range {
        std::uint64_t start, length;
    };
    // The clusters that clearing thread `index` of `thread_count` zeroes; the last takes the rest.
    static Range clear_range(std::size_t index, std::size_t thread_count, std::uint64_t clusters);

private:
    std::uint64_t cluster_count = 0;
    HashCluster* clusters = nullptr;
    std::uint8_t generation = 0; // only bits 3-7 are used
};

inline HashEntry* TranspositionTable::probe(Key key, bool& found) const {
    using namespace TableAccess;
    HashEntry* const entries = cluster_of(key)->entry;
    const auto tag = std::uint16_t(key);

    for (int i = 0; i < 3; ++i) {
        const std::uint8_t depth_byte = load(entries[i].depth_byte);
        if (load(entries[i].key_tag) == tag || depth_byte == 0) {
            store(entries[i].age_bound, std::uint8_t((load(entries[i].age_bound) & 7) | generation));
            found = depth_byte != 0;
            return &entries[i];
        }
    }

    // Replace the least valuable entry: shallow and old. The age term is 8 per generation since the
    // entry was last written or found, modulo 32 generations; +256 keeps it positive and +7 keeps the
    // bound and PV bits from borrowing into the generation bits.
    auto worth = [this](const HashEntry& e) {
        return int(load(e.depth_byte)) - ((263 + int(generation) - int(load(e.age_bound))) & 0xF8);
    };
    HashEntry* replace = &entries[0];
    for (int i = 1; i < 3; ++i)
        if (worth(entries[i]) < worth(*replace)) replace = &entries[i];
    found = false;
    return replace;
}

inline void HashEntry::save(Key key, Value value, bool pv, Bound bound, Depth depth, Move move,
                            Value static_eval, std::uint8_t generation) {
    using namespace TableAccess;
    const auto tag = std::uint16_t(key);
    const bool other_position = tag != load(key_tag);

    // A search that found no move keeps the old move of the same position.
    if (move != NO_MOVE || other_position) store(stored_move, std::uint16_t(move));

    // A shallower non-exact result never displaces a deeper one of the same position.
    if (bound == EXACT_BOUND || other_position ||
        depth - TT_DEPTH_OFFSET > int(load(depth_byte)) - TT_REPLACE_DEPTH_MARGIN) {
        store(key_tag, tag);
        store(stored_value, std::int16_t(value));
        store(stored_eval, std::int16_t(static_eval));
        store(depth_byte, std::uint8_t(depth - TT_DEPTH_OFFSET));
        store(age_bound, std::uint8_t(generation | (pv ? 4 : 0) | bound));
    }
}

// Mate and tablebase scores are stored relative to the node, not to the root.
constexpr Value value_to_table(Value v, int ply) {
    return v >= TB_WIN_IN_MAX_PLY ? v + ply : v <= TB_LOSS_IN_MAX_PLY ? v - ply : v;
}

// The inverse of value_to_table. A stored mate that the fifty-move rule may spoil before it is
// delivered (`fifty` is the position's fifty-move counter) is downgraded to the best non-mate win.
constexpr Value value_from_table(Value v, int ply, int fifty) {
    if (v == NO_VALUE) return NO_VALUE;
    if (v >= TB_WIN_IN_MAX_PLY) {
        if (v >= MATE_IN_MAX_PLY && MATE_VALUE - v > 99 - fifty) return MATE_IN_MAX_PLY - 1;
        return v - ply;
    }
    if (v <= TB_LOSS_IN_MAX_PLY) {
        if (v <= MATED_IN_MAX_PLY && MATE_VALUE + v > 99 - fifty) return MATED_IN_MAX_PLY + 1;
        return v + ply;
    }
    return v;
}
