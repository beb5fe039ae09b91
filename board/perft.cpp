// Perft: leaf counts of the legal move tree. The last ply is not made: its legal moves are counted
// with set operations, testing only the moves that can be illegal (king moves, en passant, castling).
#include <algorithm>

#include "board/movegen.h"

namespace {

// Pawn moves of the set (promotions four times), restricted to `allowed` destinations.
template <Color Us>
int count_pawn_moves(Bitboard pawns, Bitboard occupied, Bitboard enemies, Bitboard allowed) {
    constexpr Bitboard RELATIVE_RANK_7 = Us == WHITE ? RANK_7_BB : RANK_2_BB;
    constexpr Bitboard RELATIVE_RANK_3 = Us == WHITE ? RANK_3_BB : RANK_6_BB;
    constexpr Direction UP = Us == WHITE ? NORTH : SOUTH;
    constexpr Direction UP_RIGHT = Us == WHITE ? NORTH_EAST : SOUTH_WEST;
    constexpr Direction UP_LEFT = Us == WHITE ? NORTH_WEST : SOUTH_EAST;

    const Bitboard empty = ~occupied;
    const Bitboard on_7th = pawns & RELATIVE_RANK_7, not_on_7th = pawns & ~RELATIVE_RANK_7;
    const Bitboard single = shift<UP>(not_on_7th) & empty;
    // The square passed over need only be empty, so `allowed` is applied to the destination alone
    // when counting.
    const Bitboard twice = shift<UP>(single & RELATIVE_RANK_3) & empty;
    // The two capture directions are counted apart: two pawns that can take on the same square are
    // two moves, but would be one bit in a joined set.
    const int plain = popcount(single & allowed) + popcount(twice & allowed) +
                      popcount(shift<UP_RIGHT>(not_on_7th) & enemies & allowed) +
                      popcount(shift<UP_LEFT>(not_on_7th) & enemies & allowed);
    if (!on_7th) return plain;
    return plain + 4 * (popcount(shift<UP>(on_7th) & empty & allowed) +
                        popcount(shift<UP_RIGHT>(on_7th) & enemies & allowed) +
                        popcount(shift<UP_LEFT>(on_7th) & enemies & allowed));
}

// Counts without building a list, for positions where the side to move is not in check: nothing
// here tests whether a move answers a check.
template <Color Us>
int count_legal_moves(const Position& pos) {
    constexpr Color Them = ~Us;
    const Square ksq = pos.king_square(Us);
    const Bitboard occupied = pos.pieces();
    const Bitboard enemies = pos.pieces(Them);
    const Bitboard target = ~pos.pieces(Us);
    const Bitboard pinned = pos.blockers_for_king(Us) & pos.pieces(Us);

    // A pinned piece may only move along the line through its king.
    const Bitboard pawns = pos.pieces(Us, PAWN);
    int count = count_pawn_moves<Us>(pawns & ~pinned, occupied, enemies, ALL_SQUARES);
    // Pinned pawns go one at a time, as each has its own line. The line includes the pinner, so
    // capturing it is counted.
    for (Bitboard b = pawns & pinned; b;) {
        const Square s = pop_lsb(b);
        count += count_pawn_moves<Us>(square_bb(s), occupied, enemies, line_bb(ksq, s));
    }
    if (const Square ep = pos.en_passant_square(); ep != NO_SQUARE) {
        // Tested move by move, since two pawns leave the board at once and may open a line that no
        // pin shows. The result adds 0 or 1.
        for (Bitboard b = pawns & ~(Us == WHITE ? RANK_7_BB : RANK_2_BB) & pawn_attacks_bb(Them, ep); b;)
            count += pos.is_legal(make<EN_PASSANT_MOVE>(pop_lsb(b), ep));
    }

    for (Bitboard b = pos.pieces(Us) & ~pos.pieces(PAWN, KING); b;) {
        const Square s = pop_lsb(b);
        Bitboard moves = attacks_bb(type_of(pos.piece_on(s)), s, occupied) & target;
        // A pinned knight counts nothing, as no knight move stays on a line.
        if (pinned & s) moves &= line_bb(ksq, s);
        count += popcount(moves);
    }

    // Enemy pieces are among the destinations, and the same test rejects taking a defended one.
    for (Bitboard b = attacks_bb<KING>(ksq) & target; b;)
        count += !(pos.attackers_of(pop_lsb(b), occupied ^ ksq) & enemies);

    for (CastlingRights cr : {Us & KING_SIDE, Us & QUEEN_SIDE})
        if (pos.can_castle(cr) && !pos.castling_blocked(cr))
            count += pos.is_legal(make<CASTLING_MOVE>(ksq, pos.castling_rook_square(cr)));
    return count;
}

// In check the full legal list is built instead, because the set counts do not handle evasions.
std::uint64_t legal_move_count(const Position& pos) {
    if (pos.checkers()) {
        ScoredMove list[MAX_LIST_MOVES];
        return std::uint64_t(generate_moves<LEGAL>(pos, list) - list);
    }
    return std::uint64_t(pos.side_to_move() == WHITE ? count_legal_moves<WHITE>(pos)
                                                     : count_legal_moves<BLACK>(pos));
}

// Without a flag the count never stops early. Relaxed order is enough, as nothing else is read on
// the strength of the flag.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Needs a depth of at least 2, since the recursion ends only where depth equals 2; perft calls it
// with 2 or more. One record serves all the moves of a node, because each is unmade before the
// next.
std::uint64_t count_leaves(Position& pos, int depth, const std::atomic<bool>* stop) {
    PositionState st;
    ScoredMove list[MAX_LIST_MOVES];
    ScoredMove* const end = generate_moves<LEGAL>(pos, list);
    std::uint64_t nodes = 0;
    // The flag is read once per move of a node at least three plies above the leaves: rare enough to
    // cost nothing, often enough to end within a moment.
    for (const ScoredMove* m = list; m != end && !stopped(stop); ++m) {
        // Passing true has the checkers computed for every move, which the evasion choice one ply
        // deeper depends on.
        pos.make_move(m->move, st, true);
        nodes += depth == 2 ? legal_move_count(pos) : count_leaves(pos, depth - 1, stop);
        pos.unmake_move(m->move);
    }
    // After a stop this is a partial sum, which perft discards.
    return nodes;
}

} // namespace

std::uint64_t perft(Position& pos, int depth, const std::function<void(Move, std::uint64_t)>& report,
                    const std::atomic<bool>* stop) {
    if (depth < 1) return 0;
    depth = std::min(depth, MAX_PLY_COUNT);

    PositionState st;
    std::uint64_t total = 0;
    // The list is complete before the first move is made and lives until the loop ends, so making
    // and unmaking moves does not disturb it.
    for (const ScoredMove& sm : MoveList(pos)) {
        // At depth 1 each legal move is itself a leaf. At depth 2 the starting position gives 20
        // moves with 20 replies each, 400 in total.
        std::uint64_t count = 1;
        if (depth > 1) {
            pos.make_move(sm.move, st, true);
            count = depth == 2 ? legal_move_count(pos) : count_leaves(pos, depth - 1, stop);
            pos.unmake_move(sm.move);
            // Checked after unmaking, so the position is restored even when the count breaks off.
            if (stopped(stop)) break;
        }
        total += count;
        if (report) report(sm.move, count);
    }
    return total;
}
