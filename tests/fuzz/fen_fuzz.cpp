// The FEN reader, and on every position it accepts the position operations: the FEN written back reads
// the same, the legal moves agree with the pseudo-legal and legality tests, making and unmaking keep
// the keys, no accepted move leaves a king capturable or missing, the colour flip undoes itself, and
// the evaluation report runs.
//
// Input: one byte of flags (bit 0: Chess960), the FEN up to a newline, then one byte per move of a
// walk through the legal moves, and pairs of bytes taken as raw moves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "core/bitboard.h"
#include "eval/evaluate.h"
#include "eval/startup.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Both kings on the board, and the side that has just moved not in check.
void require_sound(const Position& pos) {
    require(popcount(pos.pieces(WHITE, KING)) == 1 && popcount(pos.pieces(BLACK, KING)) == 1);
    const Color them = ~pos.side_to_move();
    require(!(pos.attackers_of(pos.king_square(them)) & pos.pieces(pos.side_to_move())));
}

// The key kept while moving equals the key of the same position read afresh from its FEN.
void require_keys_match(const Position& pos) {
    PositionState st;
    Position fresh;
    fresh.set_from_fen(pos.to_fen(), pos.is_chess960(), &st);
    require(fresh.key() == pos.key() && fresh.pawn_key() == pos.pawn_key() &&
            fresh.material_key() == pos.material_key());
}

void check_moves(Position& pos, Move raw) {
    const MoveList legal(pos);
    for (const ScoredMove& m : legal) require(pos.is_pseudo_legal(m.move) && pos.is_legal(m.move));
    // A move from outside the generator (the table, a killer) is legal exactly when it is listed.
    require((pos.is_pseudo_legal(raw) && pos.is_legal(raw)) == legal.contains(raw));
    for (const ScoredMove& m : legal) {
        pos.exchange_at_least(m.move, 0);
        const bool check = pos.move_gives_check(m.move);
        PositionState st;
        const Key key = pos.key();
        pos.make_move(m.move, st, check);
        require(bool(pos.checkers()) == check);
        require_sound(pos);
        pos.unmake_move(m.move);
        require(pos.key() == key);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_startup_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool chess960 = data[0] & 1;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t line_end = rest.find('\n');
    const std::string fen = rest.substr(0, line_end);
    const std::string walk = line_end == std::string::npos ? std::string() : rest.substr(line_end + 1);
    if (!fen_error(fen, chess960).empty()) return 0;

    StateHistory history(1);
    Position pos;
    pos.set_from_fen(fen, chess960, &history.back());
    require_sound(pos);

    // Written back and read again, the FEN stays the same from then on.
    const std::string written = pos.to_fen();
    {
        PositionState st;
        Position again;
        again.set_from_fen(written, chess960, &st);
        require(again.to_fen() == written && again.key() == pos.key());
    }
    {
        Position flipped;
        PositionState st;
        flipped.set_from_fen(written, chess960, &st);
        flipped.mirror();
        flipped.mirror();
        require(flipped.to_fen() == written);
    }

    // Leaf counts by the bulk counter agree with generating and making every move.
    std::uint64_t leaves = 0;
    for (const ScoredMove& m : MoveList(pos)) {
        PositionState st;
        pos.make_move(m.move, st);
        leaves += MoveList(pos).size();
        pos.unmake_move(m.move);
    }
    require(perft(pos, 2) == leaves);

    for (std::size_t i = 0; i + 1 < walk.size() && i < 64; i += 2) {
        const Move raw = Move(std::uint8_t(walk[i]) | std::uint8_t(walk[i + 1]) << 8);
        check_moves(pos, raw);
        const MoveList legal(pos);
        if (legal.size() == 0) break;
        const Move m = legal.moves[std::uint8_t(walk[i]) % legal.size()].move;
        history.emplace_back();
        pos.make_move(m, history.back());
        require_sound(pos);
        require_keys_match(pos);
        pos.is_draw_by_rule(int(i / 2));
        pos.upcoming_repetition(int(i / 2));
    }
    Eval::trace(pos, chess960);
    return 0;
}
