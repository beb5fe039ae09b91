// Helpers shared by the board tests: moves from coordinate text and a walk over all positions of a tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"

namespace test {

// The legal move written as origin and destination (king to its destination or onto the rook for
// castling) plus an optional promotion letter; NO_MOVE when there is none.
inline Move find_move(const Position& pos, const std::string& text) {
    for (const ScoredMove& sm : MoveList(pos)) {
        const Move m = sm.move;
        const Square from = from_square(m);
        Square to = to_square(m);
        std::string name = {char('a' + file_of(from)), char('1' + rank_of(from)), char('a' + file_of(to)),
                            char('1' + rank_of(to))};
        if (kind_of(m) == PROMOTION_MOVE) name += " pnbrqk"[promotion_type(m)];
        if (name == text) return m;
        if (kind_of(m) == CASTLING_MOVE) {
            to = castling_king_to(pos.side_to_move(), from, to);
            name = {char('a' + file_of(from)), char('1' + rank_of(from)), char('a' + file_of(to)),
                    char('1' + rank_of(to))};
            if (name == text) return m;
        }
    }
    return NO_MOVE;
}

// Plays the moves (coordinate text) into the history; stops the test at an illegal one.
inline bool play(Position& pos, StateHistory& history, const std::vector<std::string>& moves) {
    for (const std::string& text : moves) {
        const Move m = find_move(pos, text);
        if (m == NO_MOVE) return false;
        history.emplace_back();
        pos.make_move(m, history.back());
    }
    return true;
}

// Calls visit on every position of the legal tree below (and including) the root, to the depth.
inline void walk(Position& pos, int depth, const std::function<void(Position&)>& visit) {
    visit(pos);
    if (depth == 0) return;
    PositionState st;
    for (const ScoredMove& sm : MoveList(pos)) {
        pos.make_move(sm.move, st);
        walk(pos, depth - 1, visit);
        pos.unmake_move(sm.move);
    }
}

// Positions rich in castling, en passant, promotions, pins and checks (standard chess).
inline const std::vector<std::string>& sample_fens() {
    static const std::vector<std::string> fens = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 3",
        "4k3/8/8/KPp4r/8/8/8/8 w - c6 0 2",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    };
    return fens;
}

// Calls visit on every position of the legal tree to the depth below each sample position.
inline void walk_samples(int depth, const std::function<void(Position&)>& visit) {
    for (const std::string& fen : sample_fens()) {
        PositionState root_st;
        Position root;
        root.set_from_fen(fen, false, &root_st);
        walk(root, depth, visit);
    }
}

// The pseudo-legal moves of the position (evasions when in check); returns the end of the list.
inline ScoredMove* pseudo_legal_moves(const Position& pos, ScoredMove* out) {
    return pos.checkers() ? generate_moves<EVASIONS>(pos, out) : generate_moves<NON_EVASIONS>(pos, out);
}

} // namespace test
