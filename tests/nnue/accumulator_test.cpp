// The accumulator: along random games with every kind of move, null moves and take-backs, the
// incrementally kept sums equal a full recomputation at every evaluated node, for the scalar form and
// this build's form alike; and each update takes the path it should (incremental from the right earlier
// record, or a refresh), shown by planting known values in the earlier record.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../board/board_test_util.h"
#include "board/movegen.h"
#include "board/position.h"
#include "core/random.h"
#include "nnue/feature_transformer.h"
#include "nnue/nnue.h"
#include "nnue/simd/simd.h"
#include "nnue_test_util.h"

using namespace Eval::NNUE;
using NnueTest::test_network;

namespace {

// A number in [0, n), for the walks' choices.
int below(XorShiftRandom& random, int n) { return int(random.next() % std::uint64_t(n)); }

// One position and its own records; the tests walk two of them in step, one per form.
struct Walker {
    // The deque starts with one record because the position needs somewhere to keep its root
    // state. Each move then adds one, so states.back() is the record of the current position.
    Walker(const std::string& fen, bool chess960) : states(1) {
        pos.set_from_fen(fen, chess960, &states.back());
    }
    // The new record goes to the back before the move is made, as the position writes its new
    // state there and keeps using it until the move is taken back.
    void make(Move m) {
        states.emplace_back();
        if (m == NULL_MOVE)
            pos.make_null_move(states.back());
        else
            pos.make_move(m, states.back());
    }
    // m must be the last move still made, with a null move undone by its own function. The walks
    // keep their own list of moves for this.
    void unmake(Move m) {
        if (m == NULL_MOVE)
            pos.unmake_null_move();
        else
            pos.unmake_move(m);
        // Dropped only after the position has stepped back to the record before; popping first
        // would destroy the state it is still standing on.
        states.pop_back();
    }
    // A vector would move the records when it grows, leaving the position with pointers to freed
    // ones. A deque keeps its elements in place when it grows or shrinks at the back.
    std::deque<PositionState> states; // elements never move
    Position pos;
};

// 512 bytes are the 256 sums of 16 bits of one perspective, and the match must be exact.
bool same_accumulation(const std::int16_t* a, const std::int16_t* b) { return std::memcmp(a, b, 512) == 0; }

// Added up over all walks of one network, so that the test can show at the end that the random
// choices reached each kind of change.
struct WalkCounts {
    int evaluated = 0, castlings = 0, en_passant = 0, promotion_captures = 0, king_moves = 0, null_moves = 0,
        take_backs = 0;
};

// Random games from the position, `steps` moves or take-backs long, evaluating about every other node.
void walk_and_check(const NnueTest::TestNetwork& net, const std::string& fen, bool chess960,
                    std::uint64_t seed, int steps, WalkCounts& counts) {
    // Each form has its own position and records, so neither can build on sums the other has
    // computed and an error in one stays visible.
    Walker build(fen, chess960), scalar(fen, chess960);
    std::vector<Move> line;
    // The + 1 keeps the state nonzero even for seed 0; a xorshift generator started from zero
    // would yield only zeros.
    XorShiftRandom random{seed * 0x9E3779B97F4A7C15ull + 1};
    int failures = 0;

    // Five failures end the walk, since one wrong sum tends to spoil the nodes built on it and
    // would flood the log.
    for (int step = 0; step < steps && failures < 5; ++step) {
        // A reference, so it follows the moves made below. The move list and the counters describe
        // the position before the move.
        const Position& pos = build.pos;
        MoveList moves(pos);
        // Taken back when there is no legal move, otherwise by a chance of 1 in 10, or when the
        // line has passed 150 moves. With an empty line there is nothing to take back.
        const bool take_back =
            !line.empty() && (moves.size() == 0 || below(random, 10) == 0 || line.size() > 150);
        if (take_back) {
            // Goes back one to three moves but stops at the starting position. The next move then
            // branches off from a record that may already hold computed sums.
            for (int n = 1 + below(random, 3); n > 0 && !line.empty(); --n) {
                build.unmake(line.back());
                scalar.unmake(line.back());
                line.pop_back();
            }
            ++counts.take_backs;
        } else if (moves.size() == 0) {
            // Reached only with an empty line, that is, when the starting position itself has no
            // legal move.
            break;
        } else {
            Move m;
            // A null move is illegal in check, as the king could then be captured. It is also
            // never the first move of the line nor directly after another null move.
            if (!pos.checkers() && line.size() && line.back() != NULL_MOVE && below(random, 12) == 0) {
                m = NULL_MOVE;
                ++counts.null_moves;
            } else {
                // Castling, en passant and promotions are chosen most often, then captures and king moves.
                std::vector<Move> rare, special;
                // Sorts the moves by what they do to the accumulator; quiet moves of other pieces
                // go in neither list.
                for (const ScoredMove& sm : moves) {
                    if (kind_of(sm.move) != NORMAL_MOVE)
                        rare.push_back(sm.move);
                    else if (pos.is_capture(sm.move) || type_of(pos.moved_piece(sm.move)) == KING)
                        special.push_back(sm.move);
                }
                // With both lists filled, a rare move is drawn with chance 2/3, a special one with
                // 1/6, and with the last 1/6 any legal move, which may again be a rare or special
                // one.
                if (!rare.empty() && below(random, 3))
                    m = rare[below(random, int(rare.size()))];
                else if (!special.empty() && below(random, 2))
                    m = special[below(random, int(special.size()))];
                else
                    m = moves.moves[below(random, int(moves.size()))].move;
                // Counted before the move is made, because is_capture and moved_piece look at the
                // board as it stands with the piece still on its origin square.
                counts.castlings += kind_of(m) == CASTLING_MOVE;
                counts.en_passant += kind_of(m) == EN_PASSANT_MOVE;
                counts.promotion_captures += kind_of(m) == PROMOTION_MOVE && pos.is_capture(m);
                counts.king_moves += type_of(pos.moved_piece(m)) == KING;
            }
            build.make(m);
            scalar.make(m);
            line.push_back(m);
        }

        // Skipped nodes leave records without sums, so a later evaluation has to reach back over
        // several moves instead of always finding its direct predecessor computed.
        if (below(random, 2)) continue;
        ++counts.evaluated;
        // Both evaluations must run before the sums are compared below, since they are what brings
        // the current records up to date.
        const Value fast = evaluate(build.pos, net.network);
        const Value plain = evaluate_scalar(scalar.pos, net.network);
        const Value expected = NnueTest::reference_evaluate(net.file, build.pos);
        bool ok = fast == expected && plain == expected;
        // Checks the sums as well as the value, because a wrong sum can still lead to the right
        // value.
        for (Color p : {WHITE, BLACK}) {
            std::int16_t recomputed[256];
            NnueTest::reference_accumulation(net.file, build.pos, p, recomputed);
            ok = ok && same_accumulation(build.pos.state()->accumulator.accumulation[p], recomputed) &&
                 same_accumulation(scalar.pos.state()->accumulator.accumulation[p], recomputed);
        }
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "step " << step << " at " << build.pos.to_fen() << ": " << BuildForm::NAME << " "
                          << fast << ", scalar " << plain << ", recomputed " << expected;
        }
    }
}

// Rows of features, for the planted-value tests.
void add_row(std::int16_t* acc, const TransformerParameters& t, std::uint32_t feature, int sign) {
    // Adds in int and then wraps to 16 bits as the accumulator does, so 32767 + 1 becomes -32768.
    // A sign of -1 takes the row away.
    for (int i = 0; i < 256; ++i) acc[i] = std::int16_t(std::uint16_t(acc[i] + sign * t.row(feature)[i]));
}

// Plants a known pattern in the record's accumulator (both perspectives) and marks it computed.
void plant(PositionState& st, std::int16_t* pattern) {
    // The values run from 1000 to 2785 and are not the true sums of the position. A result built
    // on them therefore differs from a refreshed one, which shows the path the update took.
    for (int i = 0; i < 256; ++i) pattern[i] = std::int16_t(1000 + 7 * i);
    for (Color p : {WHITE, BLACK}) {
        std::memcpy(st.accumulator.accumulation[p], pattern, 512);
        st.accumulator.state[p] = COMPUTED;
    }
}

// A walker whose root record holds the planted pattern, followed by the given moves with nothing
// evaluated. The root is thus the one computed record an update can start from.
struct Planted {
    Planted(const std::string& fen, const std::vector<std::string>& moves, bool chess960 = false)
        : walker(fen, chess960) {
        // Must come before the moves, while the last record is still the root.
        plant(walker.states.back(), pattern);
        for (const std::string& text : moves) {
            // Each move is looked up in the position reached so far, so the texts must be in
            // playing order. "null" is no move in the list and is handled apart.
            const Move m = text == "null" ? NULL_MOVE : test::find_move(walker.pos, text);
            EXPECT_NE(m, NO_MOVE) << text;
            walker.make(m);
        }
    }
    Walker walker;
    std::int16_t pattern[256];
};

// The sums of the current record, which mean something only once an update or evaluation has been
// run on the position.
const std::int16_t* current(const Walker& w, Color p) { return w.pos.state()->accumulator.accumulation[p]; }

} // namespace

TEST(Accumulator, IncrementalEqualsRecomputedAlongRandomGames) {
    const struct {
        const char* fen;
        bool chess960;
    } starts[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
        {"rnbqk1nr/bb3p1p/1q2r3/2pPp3/3P4/7P/1PP1NpPP/R1BQKBNR w KQkq c6 0 1", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true},
        {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 0 1", true},
        {"r1k1r2q/p1ppp1pp/8/8/8/8/P1PPP1PP/R1K1R2Q w KQkq - 0 1", true},
    };
    for (const auto& [kind, seed] :
         {std::pair<const char*, int>{"random", 1}, {"saturated", 2}, {"wrapping", 3}}) {
        SCOPED_TRACE(kind);
        const NnueTest::TestNetwork& net = test_network(kind, seed);
        // New for each network, so every network's walks must reach all the kinds of change on
        // their own.
        WalkCounts counts;
        bool chess960_castled = false;
        for (const auto& start : starts) {
            SCOPED_TRACE(start.fen);
            // The counter covers all starts, so the difference tells whether this start's games
            // castled.
            const int castlings_before = counts.castlings;
            // Seeds are 10 to 13, 20 to 23 and 30 to 33, so no two networks share a walk. Eight
            // starts of 4 games and 220 steps make 7,040 steps, about half of them evaluated, well
            // above the 2,000 asked for below.
            for (std::uint64_t game = 0; game < 4; ++game)
                walk_and_check(net, start.fen, start.chess960, game + 10 * seed, 220, counts);
            chess960_castled |= start.chess960 && counts.castlings > castlings_before;
        }
        // The walks reached every kind of change they are meant to test.
        EXPECT_GT(counts.evaluated, 2000);
        EXPECT_GT(counts.castlings, 10);
        EXPECT_TRUE(chess960_castled);
        EXPECT_GT(counts.en_passant, 0);
        EXPECT_GT(counts.promotion_captures, 10);
        EXPECT_GT(counts.king_moves, 100);
        EXPECT_GT(counts.null_moves, 50);
        EXPECT_GT(counts.take_backs, 100);
    }
}

TEST(Accumulator, SetUpRecordIsRefreshedAtItsFirstEvaluation) {
    const NnueTest::TestNetwork& net = test_network("random", 1);
    // Once on the set-up record itself and once a move later, where the search for a computed
    // record ends at the set-up record without finding one.
    for (const std::vector<std::string>& moves : {std::vector<std::string>{}, {"e2e4"}}) {
        Walker w("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false);
        ASSERT_EQ(w.pos.state()->accumulator.state[WHITE], INIT);
        for (const std::string& text : moves) w.make(test::find_move(w.pos, text));
        FeatureIndexList active;
        append_active_features(w.pos, WHITE, active);
        // 32 pieces less the two kings, which are no features; e2e4 captures nothing, so the count
        // is the same in both rounds.
        EXPECT_EQ(active.count, 30);
        evaluate(w.pos, net.network);
        for (Color p : {WHITE, BLACK}) {
            std::int16_t recomputed[256];
            NnueTest::reference_accumulation(net.file, w.pos, p, recomputed);
            EXPECT_TRUE(same_accumulation(current(w, p), recomputed));
        }
    }
}

TEST(Accumulator, UpdatesFromTheEarlierRecordWithTheMovesChanges) {
    const TransformerParameters& t = test_network("random", 1).network.transformer();
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

    // 1. e2e4: White (king e1) loses 2577 and gains 2593, Black (king e8) loses 2039 and gains 2023.
    Planted e4(start, {"e2e4"});
    // Calls the update itself, one perspective at a time, so that its choice of path is tested
    // without the rest of the evaluation.
    update_accumulator<BuildForm>(e4.walker.pos, WHITE, t);
    update_accumulator<BuildForm>(e4.walker.pos, BLACK, t);
    std::int16_t white[256], black[256];
    std::memcpy(white, e4.pattern, 512);
    std::memcpy(black, e4.pattern, 512);
    // An index is 641 × king square + the piece's offset + its square. For White that is 641 × 4 +
    // 1 + 12 = 2577 for e2. Black sees the board turned round, with its king on 3 and e2 on 51:
    // 641 × 3 + 65 + 51 = 2039.
    add_row(white, t, 2577, -1);
    add_row(white, t, 2593, +1);
    add_row(black, t, 2039, -1);
    add_row(black, t, 2023, +1);
    EXPECT_TRUE(same_accumulation(current(e4.walker, WHITE), white));
    EXPECT_TRUE(same_accumulation(current(e4.walker, BLACK), black));

    // Three moves back at once: the records in between stay uncomputed, the one right after the
    // computed record keeps its step.
    Planted three(start, {"g1f3", "g8f6", "b1c3"});
    update_accumulator<BuildForm>(three.walker.pos, WHITE, t);
    std::int16_t after_first[256], after_all[256];
    // states[0] is the planted record, so this is what states[1] should hold after g1f3 alone.
    std::memcpy(after_first, three.pattern, 512);
    add_row(after_first, t, feature_index(WHITE, SQ_E1, W_KNIGHT, SQ_G1), -1);
    add_row(after_first, t, feature_index(WHITE, SQ_E1, W_KNIGHT, SQ_F3), +1);
    std::memcpy(after_all, after_first, 512);
    // Black's knight counts too: a perspective has features for the pieces of both sides, and only
    // the king square is its own.
    add_row(after_all, t, feature_index(WHITE, SQ_E1, B_KNIGHT, SQ_G8), -1);
    add_row(after_all, t, feature_index(WHITE, SQ_E1, B_KNIGHT, SQ_F6), +1);
    add_row(after_all, t, feature_index(WHITE, SQ_E1, W_KNIGHT, SQ_B1), -1);
    add_row(after_all, t, feature_index(WHITE, SQ_E1, W_KNIGHT, SQ_C3), +1);
    EXPECT_TRUE(same_accumulation(current(three.walker, WHITE), after_all));
    EXPECT_TRUE(same_accumulation(three.walker.states[1].accumulator.accumulation[WHITE], after_first));
    EXPECT_EQ(three.walker.states[1].accumulator.state[WHITE], COMPUTED);
    // The changes of the last two moves are added in one go, so the record between them gets no
    // sums. Black's side was never asked for and stays empty as well.
    EXPECT_EQ(three.walker.states[2].accumulator.state[WHITE], EMPTY);
    EXPECT_EQ(three.walker.states[1].accumulator.state[BLACK], EMPTY);
}

TEST(Accumulator, KingMovesCastlingAndPromotionCaptures) {
    const NnueTest::TestNetwork& net = test_network("random", 1);
    const TransformerParameters& t = net.network.transformer();
    // A perspective derived from the planted pattern would carry its made-up values, so equality
    // with the recomputed sums proves a refresh.
    auto expect_refreshed = [&net](const Walker& w, Color p) {
        std::int16_t recomputed[256];
        NnueTest::reference_accumulation(net.file, w.pos, p, recomputed);
        EXPECT_TRUE(same_accumulation(current(w, p), recomputed))
            << "perspective " << p << " was not refreshed";
    };

    // A white king move refreshes White's perspective; Black's is derived and, as the king is no
    // feature, keeps the planted values.
    Planted king("4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", {"e1f1"});
    // Each feature index contains the square of the perspective's own king. Once that king moves,
    // all of its rows change and the earlier sums are of no use.
    update_accumulator<BuildForm>(king.walker.pos, WHITE, t);
    update_accumulator<BuildForm>(king.walker.pos, BLACK, t);
    expect_refreshed(king.walker, WHITE);
    EXPECT_TRUE(same_accumulation(current(king.walker, BLACK), king.pattern));

    // Castling (standard and Chess960): the castling side refreshes, the other sees only the rook move.
    for (const auto& [fen, move, chess960, rook_from, rook_to] :
         {std::tuple<const char*, const char*, bool, Square, Square>{"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
                                                                     "e1g1", false, SQ_H1, SQ_F1},
          {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "e1b1", true, SQ_B1, SQ_D1}}) {
        SCOPED_TRACE(fen);
        // The Chess960 move is written as the king taking its own rook: after e1b1 the king stands
        // on c1 and the rook has gone from b1 to d1.
        Planted castle(fen, {move}, chess960);
        // King and rook are both listed as changed, although the king gives no feature row.
        ASSERT_EQ(castle.walker.pos.state()->piece_delta.count, 2);
        update_accumulator<BuildForm>(castle.walker.pos, WHITE, t);
        update_accumulator<BuildForm>(castle.walker.pos, BLACK, t);
        expect_refreshed(castle.walker, WHITE);
        std::int16_t black[256];
        std::memcpy(black, castle.pattern, 512);
        add_row(black, t, feature_index(BLACK, SQ_E8, W_ROOK, rook_from), -1);
        add_row(black, t, feature_index(BLACK, SQ_E8, W_ROOK, rook_to), +1);
        EXPECT_TRUE(same_accumulation(current(castle.walker, BLACK), black));
    }

    // A capture with promotion: the pawn and the captured piece leave, the new piece arrives.
    Planted promotion("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7b8q"});
    FeatureIndexList removed, added;
    // Looks at the lists themselves rather than the sums, so the order is fixed too: the pawn that
    // moved comes before the captured rook.
    append_changed_features(promotion.walker.pos, promotion.walker.pos.state()->piece_delta, WHITE, removed,
                            added);
    ASSERT_EQ(removed.count, 2);
    ASSERT_EQ(added.count, 1);
    EXPECT_EQ(removed.values[0], feature_index(WHITE, SQ_E1, W_PAWN, SQ_A7));
    EXPECT_EQ(removed.values[1], feature_index(WHITE, SQ_E1, B_ROOK, SQ_B8));
    EXPECT_EQ(added.values[0], feature_index(WHITE, SQ_E1, W_QUEEN, SQ_B8));
}

TEST(Accumulator, WalksBackOnlyWithinTheBudget) {
    const NnueTest::TestNetwork& net = test_network("random", 1);
    const TransformerParameters& t = net.network.transformer();
    // Four pieces, so a refresh adds two rows: the walk may spend 2. One null move costs 1 and is walked
    // over; two null moves and a quiet move cost 4, and the update refreshes instead.
    const std::string fen = "4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1";
    // A null move changes no feature, so the planted values must arrive unchanged; a refresh would
    // have replaced them.
    Planted one_null(fen, {"null"});
    update_accumulator<BuildForm>(one_null.walker.pos, WHITE, t);
    EXPECT_TRUE(same_accumulation(current(one_null.walker, WHITE), one_null.pattern));

    // The costs are 1 + 1 + 2 = 4, as d2d3 removes one row and adds one. That is beyond the 2
    // allowed, although a computed record does lie at the end of the chain.
    Planted long_chain(fen, {"null", "null", "d2d3"});
    update_accumulator<BuildForm>(long_chain.walker.pos, WHITE, t);
    std::int16_t recomputed[256];
    NnueTest::reference_accumulation(net.file, long_chain.walker.pos, WHITE, recomputed);
    EXPECT_TRUE(same_accumulation(current(long_chain.walker, WHITE), recomputed));
}

TEST(Accumulator, SamePositionThroughAnyPathEvaluatesAlike) {
    const NnueTest::TestNetwork& net = test_network("random", 1);
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    // After four knight moves, the last two walkers are back at the starting placement with White
    // to move, so all three must give the same value.
    Walker direct(start, false), round_trip(start, false), transposed(start, false);
    // Evaluated after every move, so from the second move on each update can build on the record
    // just before it.
    for (const char* text : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
        round_trip.make(test::find_move(round_trip.pos, text));
        evaluate(round_trip.pos, net.network);
    }
    // Nothing is evaluated on the way, so the single evaluation at the end meets four records
    // without sums and a set-up record that has none either.
    for (const char* text : {"b1c3", "b8c6", "c3b1", "c6b8"})
        transposed.make(test::find_move(transposed.pos, text));
    const Value v = evaluate(direct.pos, net.network);
    EXPECT_EQ(evaluate(round_trip.pos, net.network), v);
    EXPECT_EQ(evaluate(transposed.pos, net.network), v);
}
