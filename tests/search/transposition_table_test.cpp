#include "search/transposition_table.h"

#include <gtest/gtest.h>

#include "core/random.h"

namespace {

// At "Hash" 1 the cluster index is the top 15 bits of the key and the tag its low 16 bits.
Key key_for(std::uint64_t cluster, std::uint16_t tag, std::uint64_t middle = 0) {
    return (cluster << 49) | (middle << 16) | tag;
}

class TranspositionTableTest : public ::testing::Test {
protected:
    void SetUp() override { table.resize(1); }

    TranspositionTable table;

    HashEntry* store(Key key, Depth depth, Bound bound = LOWER_BOUND, Move move = make_move(SQ_E2, SQ_E4),
                     Value value = 17) {
        bool found;
        HashEntry* e = table.probe(key, found);
        e->save(key, value, false, bound, depth, move, 5, table.current_generation());
        return e;
    }
};

TEST_F(TranspositionTableTest, OneMegabyteHoldsClustersOfThreeEntries) {
    EXPECT_EQ(table.size(), 32768u);
    const Key key = key_for(123, 0xBEEF);
    EXPECT_EQ(table.cluster_of(key), table.cluster_of(key_for(123, 0x1234, 77)));
    EXPECT_NE(table.cluster_of(key), table.cluster_of(key_for(124, 0xBEEF)));
    EXPECT_EQ(table.cluster_of(~Key(0)), table.cluster_of(key_for(32767, 0)));
}

TEST_F(TranspositionTableTest, FreshTableFindsNothing) {
    for (Key key : {key_for(0, 0), key_for(9, 0x0000), key_for(9, 0xFFFF), key_for(32767, 42)}) {
        bool found = true;
        HashEntry* e = table.probe(key, found);
        EXPECT_FALSE(found); // a zero tag meets empty entries with the same tag
        EXPECT_EQ(e, &table.cluster_of(key)->entry[0]);
        EXPECT_EQ(e->depth(), TT_DEPTH_OFFSET);
    }
    EXPECT_EQ(table.hashfull(), 0);
}

TEST_F(TranspositionTableTest, SavedDataComesBack) {
    const Key key = key_for(500, 0x00AB, 3);
    bool found;
    table.probe(key, found)
        ->save(key, -31000, true, EXACT_BOUND, NO_DEPTH, make_move(SQ_G1, SQ_F3), -NO_VALUE,
               table.current_generation());
    HashEntry* e = table.probe(key, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(e->value(), -31000);
    EXPECT_EQ(e->static_eval(), -NO_VALUE);
    EXPECT_EQ(e->depth(), NO_DEPTH);
    EXPECT_EQ(e->bound(), EXACT_BOUND);
    EXPECT_TRUE(e->is_pv());
    EXPECT_EQ(e->move(), make_move(SQ_G1, SQ_F3));

    // Same tag in another cluster is another position.
    table.probe(key_for(501, 0x00AB), found);
    EXPECT_FALSE(found);
}

TEST_F(TranspositionTableTest, ResultWithoutMoveKeepsTheStoredMove) {
    const Key key = key_for(7, 0x7777);
    store(key, 10, LOWER_BOUND, make_move(SQ_D2, SQ_D4));
    HashEntry* e = store(key, 12, UPPER_BOUND, NO_MOVE, -3);
    EXPECT_EQ(e->move(), make_move(SQ_D2, SQ_D4));
    EXPECT_EQ(e->depth(), 12);
    EXPECT_EQ(e->value(), -3);

    // Another position's entry takes the new move even when it is none.
    const Key other = key_for(7, 0x7778);
    e->save(other, 1, false, LOWER_BOUND, 3, NO_MOVE, 0, table.current_generation());
    EXPECT_EQ(e->move(), NO_MOVE);
}

TEST_F(TranspositionTableTest, ShallowResultsKeepDeeperOnes) {
    struct Case {
        Depth stored, incoming;
        Bound bound;
        bool overwrites;
    };
    // clang-format off
    const Case cases[] = {
        {10, 7, LOWER_BOUND, true},   // 7 > 10 - 4
        {10, 6, LOWER_BOUND, false},  // 6 is not more than 10 - 4
        {10, 6, UPPER_BOUND, false},
        {10, 1, EXACT_BOUND, true},   // an exact bound always overwrites
        {10, 11, UPPER_BOUND, true},
        {0, NO_DEPTH, UPPER_BOUND, false},
        {-2, NO_DEPTH, UPPER_BOUND, false},
        {-3, NO_DEPTH, UPPER_BOUND, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        table.clear(1);
        const Key key = key_for(42, 0x4242);
        store(key, c.stored, LOWER_BOUND, make_move(SQ_A2, SQ_A3), 100);
        HashEntry* e = store(key, c.incoming, c.bound, make_move(SQ_B2, SQ_B3), 200);
        EXPECT_EQ(e->depth(), c.overwrites ? c.incoming : c.stored) << c.stored << " " << c.incoming;
        EXPECT_EQ(e->value(), c.overwrites ? 200 : 100) << c.stored << " " << c.incoming;
        EXPECT_EQ(e->move(), make_move(SQ_B2, SQ_B3)); // a move is always taken
    }
}

TEST_F(TranspositionTableTest, ReplacesTheShallowestAndOldestEntry) {
    struct Case {
        Depth depth[3];
        int age[3]; // generations since written
        int replaced;
    };
    const Case cases[] = {
        {{5, 3, 9}, {0, 0, 0}, 1},
        {{4, 4, 4}, {0, 0, 0}, 0}, // ties keep the earliest
        {{9, 4, 4}, {0, 0, 0}, 1},
        {{5, 6, 7}, {0, 1, 0}, 1},  // one generation old counts 8 less: 6 + 7 - 8 = 5 < 12
        {{5, 13, 7}, {0, 1, 0}, 0}, // 13 - 8 = 5 ties with 5: the earlier one goes
        {{20, 20, 12}, {2, 3, 0}, 1},
        {{20, 20, 12}, {31, 0, 0}, 0},
        {{20, 20, 12}, {32, 0, 0}, 2}, // the age counts modulo 32 generations
    };
    for (const Case& c : cases) {
        table.clear(1);
        const std::uint64_t cluster = 300;
        // Write each entry `age` searches before the last; the three probes fill the three slots.
        int max_age = std::max({c.age[0], c.age[1], c.age[2]});
        for (int g = max_age; g >= 0; --g) {
            for (int i = 0; i < 3; ++i)
                if (c.age[i] == g) {
                    const Key key = key_for(cluster, std::uint16_t(0x100 + i));
                    HashEntry* e = &table.cluster_of(key)->entry[i];
                    e->save(key, 0, false, LOWER_BOUND, c.depth[i], NO_MOVE, 0, table.current_generation());
                }
            if (g > 0) table.new_search();
        }
        bool found = true;
        HashEntry* victim = table.probe(key_for(cluster, 0x999), found);
        EXPECT_FALSE(found);
        EXPECT_EQ(victim - table.cluster_of(key_for(cluster, 0))->entry, c.replaced)
            << c.depth[0] << "," << c.depth[1] << "," << c.depth[2];
    }
}

TEST_F(TranspositionTableTest, AgingSurvivesTheGenerationWrap) {
    // Write a deep entry just before the generation wraps to 0; one search later it is old.
    while (table.current_generation() != 248) table.new_search();
    const std::uint64_t cluster = 77;
    store(key_for(cluster, 1), 9);
    table.new_search();
    EXPECT_EQ(table.current_generation(), 0);
    store(key_for(cluster, 2), 5);
    store(key_for(cluster, 3), 5);
    bool found;
    // worth: 16 - 8 = 8 for the old entry against 12 for the current ones.
    EXPECT_EQ(table.probe(key_for(cluster, 4), found), &table.cluster_of(key_for(cluster, 0))->entry[0]);
}

TEST_F(TranspositionTableTest, HashfullCountsCurrentSearchOnly) {
    EXPECT_EQ(table.hashfull(), 0);
    for (std::uint64_t c = 0; c < 500; ++c) store(key_for(c, 1), 4);
    EXPECT_EQ(table.hashfull(), 166); // 500 of 3000 sampled entries
    for (std::uint64_t c = 2000; c < 3000; ++c) store(key_for(c, 1), 4);
    EXPECT_EQ(table.hashfull(), 166); // outside the first 1000 clusters

    table.new_search();
    EXPECT_EQ(table.hashfull(), 0);
    bool found;
    for (std::uint64_t c = 0; c < 300; ++c) table.probe(key_for(c, 1), found);
    EXPECT_EQ(table.hashfull(), 100); // found again counts again

    table.clear(1);
    EXPECT_EQ(table.hashfull(), 0);
}

// Clearing on several threads: each takes its range, the last one the rest.
class TranspositionTableClearConcurrency : public TranspositionTableTest {};

TEST_F(TranspositionTableClearConcurrency, ClearsInRangesPerThread) {
    using Range = TranspositionTable::Range;
    const Range expected[] = {{0, 10922}, {10922, 10922}, {21844, 10924}};
    for (std::size_t i = 0; i < 3; ++i) {
        Range r = TranspositionTable::clear_range(i, 3, 32768);
        EXPECT_EQ(r.start, expected[i].start);
        EXPECT_EQ(r.length, expected[i].length);
    }
    EXPECT_EQ(TranspositionTable::clear_range(0, 1, 32768).length, 32768u);
    EXPECT_EQ(TranspositionTable::clear_range(511, 512, 1000).length, 489u); // the last takes the rest

    for (std::size_t threads : {3, 12}) {
        for (std::uint64_t c = 0; c < table.size(); c += 97) store(key_for(c, 5), 3);
        store(key_for(table.size() - 1, 5), 3);
        table.clear(threads);
        bool found;
        for (std::uint64_t c = 0; c < table.size(); c += 97) {
            table.probe(key_for(c, 5), found);
            ASSERT_FALSE(found) << threads << " " << c;
        }
        table.probe(key_for(table.size() - 1, 5), found);
        EXPECT_FALSE(found);
    }
}

TEST_F(TranspositionTableTest, ResizeKeepsTheGeneration) {
    table.new_search();
    const std::uint8_t generation = table.current_generation();
    table.resize(2);
    EXPECT_EQ(table.size(), 65536u);
    EXPECT_EQ(table.current_generation(), generation);
}

TEST(TranspositionTableDeathTest, UnallocatableSizeIsFatal) {
    TranspositionTable table;
    EXPECT_EXIT(table.resize(33554432), ::testing::ExitedWithCode(1),
                "^Failed to allocate 33554432MB for transposition table.\n$");
}

TEST(TableValues, MateAndTablebaseScoresAreRelativeToTheNode) {
    struct Case {
        Value root, ply, fifty, stored, back;
    };
    const Case cases[] = {
        {100, 10, 0, 100, 100},
        {TB_WIN_IN_MAX_PLY - 1, 10, 0, TB_WIN_IN_MAX_PLY - 1, TB_WIN_IN_MAX_PLY - 1}, // not a tablebase win
        {TB_WIN_IN_MAX_PLY, 10, 0, TB_WIN_IN_MAX_PLY + 10, TB_WIN_IN_MAX_PLY},
        {TB_LOSS_IN_MAX_PLY, 10, 0, TB_LOSS_IN_MAX_PLY - 10, TB_LOSS_IN_MAX_PLY},
        {mate_in(15), 5, 0, mate_in(10), mate_in(15)}, // mate in 10 plies from the node
        {mated_in(15), 5, 0, mated_in(10), mated_in(15)},
        {mate_in(15), 5, 89, mate_in(10), mate_in(15)},         // 10 plies, 10 left before the rule: in time
        {mate_in(15), 5, 90, mate_in(10), MATE_IN_MAX_PLY - 1}, // the rule may spoil it
        {mated_in(15), 5, 90, mated_in(10), MATED_IN_MAX_PLY + 1},
        {MATE_IN_MAX_PLY - 10, 10, 0, MATE_IN_MAX_PLY, MATE_IN_MAX_PLY - 1},      // 246 plies never fit
        {MATE_IN_MAX_PLY - 11, 10, 0, MATE_IN_MAX_PLY - 1, MATE_IN_MAX_PLY - 11}, // a tablebase win
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_to_table(c.root, c.ply), c.stored) << c.root;
        EXPECT_EQ(value_from_table(c.stored, c.ply, c.fifty), c.back) << c.root << " " << c.fifty;
    }
    EXPECT_EQ(value_from_table(NO_VALUE, 3, 0), NO_VALUE);
}

} // namespace

#include <thread>
#include <vector>

namespace {

// Threads probe and save overlapping keys at once, as search threads do. Run under the thread
// sanitizer this shows that the table's accesses are free of data races.
TEST(TranspositionTableConcurrency, ThreadsShareTheTableWithoutLocks) {
    TranspositionTable table;
    table.resize(1);
    table.new_search();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &table] {
            XorShiftRandom random(0x9E3779B97F4A7C15ull * (t + 1));
            for (int i = 0; i < 200000; ++i) {
                const Key key = random.next() & 0xFFFF00000000FFFFull; // few keys: many collisions
                bool found;
                HashEntry* e = table.probe(key, found);
                const Move move = found ? e->move() : make_move(SQ_E2, SQ_E4);
                e->save(key, Value(i & 1023), (i & 1) != 0, Bound(1 + i % 3), Depth(i % 20), move,
                        Value(-i & 511), table.current_generation());
                table.prefetch(key ^ 1);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(table.hashfull(), 0);
}

} // namespace
