// The endgame evaluators and their registry.
#include "eval/endgame.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "board/movegen.h"
#include "board/position.h"
#include "core/bitboard.h"
#include "eval/kpk_bitbase.h"

namespace Eval {

namespace {

// The largest score KAnyK may return. It stays one below TB_WIN_IN_MAX_PLY so that a heuristic win
// is never mistaken for a score in the tablebase range.
constexpr Value KNOWN_WIN_CAP = TB_WIN_IN_MAX_PLY - 1;
constexpr Value QUEEN_MINUS_PAWN = QUEEN_VALUE_EG - PAWN_VALUE_EG; // 2474
constexpr Value QUEEN_MINUS_ROOK = QUEEN_VALUE_EG - ROOK_VALUE_EG; // 1302
// Changing the endgame values of queen, rook or pawn stops the build here, because KQKP and KQKR
// are built on these two differences.
static_assert(QUEEN_MINUS_PAWN == 2474 && QUEEN_MINUS_ROOK == 1302);

// The square of the only piece of its kind; the material key guarantees there is one.
Square square_of(const Position& pos, Color c, PieceType pt) { return lsb(pos.pieces(c, pt)); }

// File plus rank has a fixed parity on each square colour, so an odd total over both squares means
// different colours. For a1 and h1 the sum is 0+0+7+0 = 7, hence opposite; for a1 and h8 it is 14,
// hence the same.
bool opposite_colors(Square a, Square b) {
    return ((file_of(a) + rank_of(a) + file_of(b) + rank_of(b)) & 1) != 0;
}

// Only enemy pawns inside the span count; a friendly pawn further up the file does not stop a pawn
// from being passed here.
bool is_passed(const Position& pos, Color c, Square s) {
    return !(pos.pieces(~c, PAWN) & passed_pawn_span(c, s));
}

// Mirrors a square so that the strong side plays upwards with its pawn on files a-d.
Square normalize(const Position& pos, Color strong, Square s) {
    // The pawn decides the flip, not the square passed in, so all squares of one position are
    // mirrored alike and their distances survive. The strong side must have a pawn. With Black
    // strong and a pawn on g5, g5 becomes b5 and then b4, and a king on e6 becomes d3.
    if (file_of(square_of(pos, strong, PAWN)) >= FILE_E) s = flip_file(s);
    return strong == WHITE ? s : flip_rank(s);
}

// Turns a score from the strong side's view into one for the side to move, the view that every
// value evaluator returns.
Value for_side_to_move(const Position& pos, Color strong, Value result) {
    return pos.side_to_move() == strong ? result : -result;
}

} // namespace

// Grows as the king nears the rim and most in a corner: 90 on a1, 90 - 0 - 31 = 59 on a4, and 90 -
// 31 - 31 = 28 on d4. Each half is divided separately, so 63 / 2 rounds down to 31.
int to_edge_bonus(Square s) {
    const int fd = edge_distance(file_of(s)), rd = edge_distance(rank_of(s));
    return 90 - 7 * fd * fd / 2 - 7 * rd * rd / 2;
}

// Value evaluators: R is computed from the strong side's view.

template <>
Value Endgame<KNNK>::evaluate(const Position&) const {
    // Two knights cannot force mate against a bare king, so neither the squares nor the side to
    // move matter.
    return DRAW_VALUE;
}

// The doubled edge bonus runs from 56 in the centre to 180 in a corner and outweighs the pawn
// term. That term counts ranks from zero, so it takes off 10 for a pawn on its second rank and 60
// for one on its seventh.
template <>
Value Endgame<KNNKP>::evaluate(const Position& pos) const {
    const Value r = PAWN_VALUE_EG + 2 * to_edge_bonus(pos.king_square(weakColor)) -
                    10 * relative_rank(weakColor, square_of(pos, weakColor, PAWN));
    return for_side_to_move(pos, strongColor, r);
}

// Enough material against a bare king: drive the king to the edge and close in.
template <>
Value Endgame<KAnyK>::evaluate(const Position& pos) const {
    // Tested before any material is counted, since the large winning score would otherwise hide a
    // stalemate. The side to move is checked first, so moves are generated only when the weak side
    // is to move.
    if (pos.side_to_move() == weakColor && MoveList(pos).size() == 0) return DRAW_VALUE;

    const Square strong_king = pos.king_square(strongColor), weak_king = pos.king_square(weakColor);
    // Material alone would be the same for every king placement. The two king terms give the
    // search a slope to follow towards mate.
    Value r = PAWN_VALUE_EG * pos.count<PAWN>(strongColor) + pos.non_pawn_material(strongColor) +
              to_edge_bonus(weak_king) + closeness_bonus(distance(strong_king, weak_king));

    const Bitboard bishops = pos.pieces(strongColor, BISHOP);
    // The win bonus needs material that can force mate: a queen or rook, bishop and knight, or
    // bishops on both square colours. Two bishops on the same colour, or knights alone, keep the
    // plain sum. The cap matters because many extra pieces could otherwise push the total into the
    // tablebase range.
    if (pos.pieces(strongColor, QUEEN, ROOK) || (bishops && pos.pieces(strongColor, KNIGHT)) ||
        ((bishops & DARK_SQUARES) && (bishops & ~DARK_SQUARES)))
        r = std::min(r + KNOWN_WIN_VALUE, KNOWN_WIN_CAP);
    return for_side_to_move(pos, strongColor, r);
}

// Drive the weak king into a corner of the bishop's colour.
template <>
Value Endgame<KBNK>::evaluate(const Position& pos) const {
    const Square strong_king = pos.king_square(strongColor);
    Square weak_king = pos.king_square(weakColor);
    // The formula below rewards a1 and h8, the dark corners. For a light-squared bishop the king's
    // file is mirrored, so that h1 and a8 take their place.
    if (!(pos.pieces(strongColor, BISHOP) & DARK_SQUARES)) weak_king = flip_file(weak_king);
    // The corner term is 420 * 7 = 2940 on a1 or h8 and 0 anywhere on the diagonal from a8 to h1.
    // The king distance uses the unmirrored weak king, because the strong king was not mirrored
    // either.
    const Value r = 13660 + 420 * std::abs(7 - rank_of(weak_king) - file_of(weak_king)) -
                    20 * distance(strong_king, pos.king_square(weakColor));
    return for_side_to_move(pos, strongColor, r);
}

template <>
Value Endgame<KPK>::evaluate(const Position& pos) const {
    const Square strong_king = normalize(pos, strongColor, pos.king_square(strongColor));
    const Square weak_king = normalize(pos, strongColor, pos.king_square(weakColor));
    const Square pawn = normalize(pos, strongColor, square_of(pos, strongColor, PAWN));
    // After normalisation the strong side plays as White, so the side to move has to be translated
    // into the same terms for the bitbase.
    const Color us = pos.side_to_move() == strongColor ? WHITE : BLACK;

    if (!KPKBitbase::probe(strong_king, pawn, weak_king, us)) return DRAW_VALUE;
    // The pawn's rank adds one point per step, so that among won positions the search prefers
    // those with the pawn further advanced.
    return for_side_to_move(pos, strongColor, KNOWN_WIN_VALUE + PAWN_VALUE_EG + rank_of(pawn));
}

template <>
Value Endgame<KRKP>::evaluate(const Position& pos) const {
    const Square strong_king = pos.king_square(strongColor), weak_king = pos.king_square(weakColor);
    const Square rook = square_of(pos, strongColor, ROOK), pawn = square_of(pos, weakColor, PAWN);
    // The square the pawn steps to next. The race in the last branch below is measured to this
    // square rather than to the pawn itself.
    const Square push = pawn + pawn_push(weakColor);
    const Square queening = make_square(file_of(pawn), relative_rank(weakColor, RANK_8));
    const int weak_to_move = pos.side_to_move() == weakColor, strong_to_move = !weak_to_move;

    Value r;
    // The cases run from clear wins to the open race. First the strong king stands in the pawn's
    // path, then the weak king is too far from both pawn and rook, with one more step required if
    // it is to move. Both score nearly a full rook. Third, an advanced pawn with its king beside
    // it and a distant strong king is close to a draw: at distance 5 it gives 80 - 40 = 40. In the
    // remaining race, distances 2, 4 and 3 give 200 - 8 * (2 - 4 - 3) = 240.
    if (forward_file_bb(strongColor, strong_king) & pawn)
        r = ROOK_VALUE_EG - distance(strong_king, pawn);
    else if (distance(weak_king, pawn) >= 3 + weak_to_move && distance(weak_king, rook) >= 3)
        r = ROOK_VALUE_EG - distance(strong_king, pawn);
    else if (relative_rank(strongColor, weak_king) <= RANK_3 && distance(weak_king, pawn) == 1 &&
             relative_rank(strongColor, strong_king) >= RANK_4 &&
             distance(strong_king, pawn) > 2 + strong_to_move)
        r = 80 - 8 * distance(strong_king, pawn);
    else
        r = 200 - 8 * (distance(strong_king, push) - distance(weak_king, push) - distance(pawn, queening));
    return for_side_to_move(pos, strongColor, r);
}

template <>
Value Endgame<KRKB>::evaluate(const Position& pos) const {
    // No material is counted, so the score stays between 28 and 90: a rook against a bishop is
    // usually a draw, and only a king near the edge offers chances.
    return for_side_to_move(pos, strongColor, to_edge_bonus(pos.king_square(weakColor)));
}

// As with the bishop, the rook's extra material is left out. Besides the edge, the score looks at
// how far the knight stands from its king, since a separated knight is easier to win.
template <>
Value Endgame<KRKN>::evaluate(const Position& pos) const {
    const Square weak_king = pos.king_square(weakColor);
    const Value r =
        to_edge_bonus(weak_king) + apart_bonus(distance(weak_king, square_of(pos, weakColor, KNIGHT)));
    return for_side_to_move(pos, strongColor, r);
}

// A pawn on its seventh rank on a rook or bishop file, with its king next to it, often draws.
template <>
Value Endgame<KQKP>::evaluate(const Position& pos) const {
    const Square strong_king = pos.king_square(strongColor), weak_king = pos.king_square(weakColor);
    const Square pawn = square_of(pos, weakColor, PAWN);
    // The queen's advantage of 2474 is added unless all three drawing conditions hold. A black
    // pawn on c2 with its king on b2 leaves only the closeness bonus, while the same set-up with
    // the pawn on d2 gets the full amount.
    Value r = closeness_bonus(distance(strong_king, weak_king));
    if (relative_rank(weakColor, pawn) != RANK_7 || distance(weak_king, pawn) != 1 ||
        !((FILE_A_BB | FILE_C_BB | FILE_F_BB | FILE_H_BB) & pawn))
        r += QUEEN_MINUS_PAWN;
    return for_side_to_move(pos, strongColor, r);
}

// Normally a win, so the material difference of 1302 is the base, and the king terms reward
// pushing the weak king to the rim with the strong king close by.
template <>
Value Endgame<KQKR>::evaluate(const Position& pos) const {
    const Square strong_king = pos.king_square(strongColor), weak_king = pos.king_square(weakColor);
    const Value r =
        QUEEN_MINUS_ROOK + to_edge_bonus(weak_king) + closeness_bonus(distance(strong_king, weak_king));
    return for_side_to_move(pos, strongColor, r);
}

// Scaling functions: the result applies to the strong side's advantage.

// Wrong-coloured bishop with rook pawns, and blocked b- or g-file pawns.
template <>
ScaleFactor Endgame<KBPnK>::evaluate(const Position& pos) const {
    const Bitboard strong_pawns = pos.pieces(strongColor, PAWN);
    const Bitboard all_pawns = pos.pieces(PAWN);
    const Square bishop = square_of(pos, strongColor, BISHOP);
    const Square weak_king = pos.king_square(weakColor);

    // Each half holds only if all strong pawns share that one rook file, so the file of any of
    // them gives the queening square. With a white pawn on a5 and a bishop on c1, a8 is light and
    // the bishop dark. A black king on b7 can then not be driven out of the corner.
    if (!(strong_pawns & ~FILE_A_BB) || !(strong_pawns & ~FILE_H_BB)) {
        const Square queening = relative_square(strongColor, make_square(file_of(lsb(strong_pawns)), RANK_8));
        if (opposite_colors(queening, bishop) && distance(queening, weak_king) <= 1) return ScaleDraw;
    }

    // Pawns of both colours must stand on the one file. The count keeps the set passed to
    // frontmost_square from being empty.
    if ((!(all_pawns & ~FILE_B_BB) || !(all_pawns & ~FILE_G_BB)) && pos.non_pawn_material(weakColor) == 0 &&
        pos.count<PAWN>(weakColor) >= 1) {
        // Frontmost from the strong side's view means the weak pawn that has moved least, the one
        // that may still be on its starting square.
        const Square weak_pawn = frontmost_square(strongColor, pos.pieces(weakColor, PAWN));
        // The weak pawn is at home and directly blocked by a strong pawn, for example b7 against
        // b6. The bishop either cannot attack b7 because of its colour, or could only be given up
        // for it with a single pawn left.
        if (relative_rank(strongColor, weak_pawn) == RANK_7 &&
            (strong_pawns & (weak_pawn + pawn_push(weakColor))) &&
            (opposite_colors(bishop, weak_pawn) || pos.count<PAWN>(strongColor) == 1)) {
            const int weak_king_distance = distance(weak_king, weak_pawn);
            // The weak king must hold its last two ranks and be no further from its pawn than the
            // strong king, and at most two steps away. With pawn b7, a king on c8 is 1 away and a
            // strong king on c5 is 2 away, so the position is a draw.
            if (relative_rank(strongColor, weak_king) >= RANK_7 &&
                weak_king_distance <= std::min(distance(pos.king_square(strongColor), weak_pawn), 2))
                return ScaleDraw;
        }
    }
    return ScaleNone;
}

// The rook defended by a pawn on its third rank, with the king behind: a fortress.
template <>
ScaleFactor Endgame<KQKRPn>::evaluate(const Position& pos) const {
    const Square weak_king = pos.king_square(weakColor);
    const Square rook = square_of(pos, weakColor, ROOK);
    // Seen from the weak side, its king is on the first two ranks, the strong king is kept beyond
    // the rook's rank, and one pawn must both touch the king and protect the rook. Black with king
    // g8, pawn g7 and rook f6 meets this when White's king is no higher than the fifth rank.
    if (relative_rank(weakColor, weak_king) <= RANK_2 &&
        relative_rank(weakColor, pos.king_square(strongColor)) >= RANK_4 &&
        relative_rank(weakColor, rook) == RANK_3 &&
        (pos.pieces(weakColor, PAWN) & attacks_bb<KING>(weak_king) & pawn_attacks_bb(strongColor, rook)))
        return ScaleDraw;
    return ScaleNone;
}

template <>
ScaleFactor Endgame<KRPKR>::evaluate(const Position& pos) const {
    // Everything below works on normalised squares: the strong side is White, its pawn is on files
    // a to d, and plain rank and square comparisons are valid. A raw square mixed into these tests
    // would break them for Black or for a pawn on the king's side.
    const Square strong_king = normalize(pos, strongColor, pos.king_square(strongColor));
    const Square strong_rook = normalize(pos, strongColor, square_of(pos, strongColor, ROOK));
    const Square pawn = normalize(pos, strongColor, square_of(pos, strongColor, PAWN));
    const Square weak_king = normalize(pos, strongColor, pos.king_square(weakColor));
    const Square weak_rook = normalize(pos, strongColor, square_of(pos, weakColor, ROOK));

    const File f = file_of(pawn);
    const Rank r = rank_of(pawn);
    const Square queening = make_square(f, RANK_8);
    const Square push = pawn + NORTH;
    // One if the strong side is to move, counted as a king step already gained. The patterns below
    // are tried in order and the first match returns, so the draws come before the rules that
    // scale a likely win.
    const int tempo = pos.side_to_move() == strongColor;

    // Philidor: the defending king in front of the pawn, the rook cutting off the attacking king.
    if (r <= RANK_5 && distance(weak_king, queening) <= 1 && strong_king <= SQ_H5 &&
        (rank_of(weak_rook) == RANK_6 || (r <= RANK_3 && rank_of(strong_rook) != RANK_6)))
        return ScaleDraw;

    // The pawn on the sixth with the defending rook checking from behind.
    if (r == RANK_6 && distance(weak_king, queening) <= 1 && rank_of(strong_king) + tempo <= RANK_6 &&
        (rank_of(weak_rook) == RANK_1 || (!tempo && file_distance(weak_rook, pawn) >= 3)))
        return ScaleDraw;

    // The weak king sits on the queening square while its rook has the whole first rank for checks
    // from behind. It holds if the strong side is not to move or its king is at least two steps
    // from the pawn.
    if (r >= RANK_6 && weak_king == queening && rank_of(weak_rook) == RANK_1 &&
        (!tempo || distance(strong_king, pawn) >= 2))
        return ScaleDraw;

    // Rook pawn on the seventh with the rook in front of it.
    if (pawn == SQ_A7 && strong_rook == SQ_A8 && (weak_king == SQ_H7 || weak_king == SQ_G7) &&
        file_of(weak_rook) == FILE_A &&
        (rank_of(weak_rook) <= RANK_3 || file_of(strong_king) >= FILE_D || rank_of(strong_king) <= RANK_5))
        return ScaleDraw;

    // The defending king blocks the pawn and the attacking king is far away.
    if (r <= RANK_5 && weak_king == push && distance(strong_king, pawn) - tempo >= 2 &&
        distance(strong_king, weak_rook) - tempo >= 2)
        return ScaleDraw;

    // The pawn on the seventh supported by the rook from behind, the attacking king near the queening square.
    if (r == RANK_7 && f != FILE_A && file_of(strong_rook) == f && strong_rook != queening &&
        distance(strong_king, queening) < distance(weak_king, queening) - 2 + tempo &&
        distance(strong_king, queening) < distance(weak_king, strong_rook) + tempo)
        return ScaleFactor(ScaleMax - 2 * distance(strong_king, queening));

    // The rook behind the pawn and the attacking king ahead of the defending one.
    if (f != FILE_A && file_of(strong_rook) == f && strong_rook < pawn &&
        distance(strong_king, queening) < distance(weak_king, queening) - 2 + tempo &&
        distance(strong_king, push) < distance(weak_king, push) - 2 + tempo &&
        (distance(weak_king, strong_rook) + tempo >= 3 ||
         (distance(strong_king, queening) < distance(weak_king, strong_rook) + tempo &&
          distance(strong_king, push) < distance(weak_king, pawn) + tempo)))
        return ScaleFactor(ScaleMax - 8 * distance(pawn, queening) - 2 * distance(strong_king, queening));

    // The defending king in front of a pawn that is still far back.
    if (r <= RANK_4 && weak_king > pawn) {
        // A king directly in the pawn's way leaves only a small part of the advantage, whatever
        // the strong king does.
        if (file_of(weak_king) == f) return ScaleFactor(10);
        // On a neighbouring file the strong king must be more than two steps from the weak king.
        // The factor falls with that distance, from 24 - 6 = 18 at three steps to 24 - 14 = 10 at
        // seven.
        if (file_distance(weak_king, pawn) == 1 && distance(strong_king, weak_king) > 2)
            return ScaleFactor(24 - 2 * distance(strong_king, weak_king));
    }
    return ScaleNone;
}

// Rook pawns against a bishop.
template <>
ScaleFactor Endgame<KRPKB>::evaluate(const Position& pos) const {
    // The patterns below apply to a- and h-pawns only; with any other pawn the function gives no
    // verdict.
    if (!(pos.pieces(PAWN) & (FILE_A_BB | FILE_H_BB))) return ScaleNone;

    const Square weak_king = pos.king_square(weakColor);
    const Square bishop = square_of(pos, weakColor, BISHOP);
    const Square pawn = square_of(pos, strongColor, PAWN);
    const Rank r = relative_rank(strongColor, pawn);
    const Direction push = pawn_push(strongColor);

    if (r == RANK_5 && !opposite_colors(bishop, pawn)) {
        // From the fifth rank three steps reach the queening square, so this stays on the board
        // and d is the weak king's distance to it.
        const int d = distance(pawn + 3 * push, weak_king);
        // A weak king within two steps of the corner halves the factor from 48 to 24. The
        // exception is a king in the corner with the strong king two squares straight below it, as
        // with a8 against a6: that keeps 48.
        if (d <= 2 && !(d == 0 && int(weak_king) == int(pos.king_square(strongColor)) + 2 * int(push)))
            return ScaleFactor(24);
        return ScaleFactor(48);
    }

    // The bishop guards the square in front of the pawn from a distance. With a white pawn on h6,
    // a black bishop on e4 covers h7 from three files away and a king on g8 is next to h8, so the
    // factor is 8. The bishop's lines are taken on an empty board.
    if (r == RANK_6 && distance(pawn + 2 * push, weak_king) <= 1 &&
        (attacks_bb<BISHOP>(bishop) & (pawn + push)) && file_distance(bishop, pawn) >= 2)
        return ScaleFactor(8);
    return ScaleNone;
}

// Two unpassed pawns with the defending king in front of both.
template <>
ScaleFactor Endgame<KRPPKRP>::evaluate(const Position& pos) const {
    const Bitboard pawns = pos.pieces(strongColor, PAWN);
    // The strong side has exactly two pawns here, so the lowest and the highest set bit are the
    // two of them.
    const Square pawn1 = lsb(pawns), pawn2 = msb(pawns);
    if (is_passed(pos, strongColor, pawn1) || is_passed(pos, strongColor, pawn2)) return ScaleNone;

    const Square weak_king = pos.king_square(weakColor);
    // The rank of the more advanced pawn, counted from zero. The weak king must be ahead of it to
    // be in front of both, and the factor grows with it: 7 on the second rank, 28 on the fifth.
    const int r = std::max(relative_rank(strongColor, pawn1), relative_rank(strongColor, pawn2));
    if (file_distance(weak_king, pawn1) <= 1 && file_distance(weak_king, pawn2) <= 1 &&
        relative_rank(strongColor, weak_king) > r)
        return ScaleFactor(7 * r);
    return ScaleNone;
}

// Rook pawns only, all in front of the defending king.
template <>
ScaleFactor Endgame<KPnK>::evaluate(const Position& pos) const {
    const Bitboard pawns = pos.pieces(strongColor, PAWN);
    // The span in front of the weak king covers its own and the neighbouring files. It can
    // therefore never contain an a-pawn and an h-pawn at once, and pawns on both wings are not
    // called a draw.
    if (!(pawns & ~(FILE_A_BB | FILE_H_BB)) &&
        !(pawns & ~passed_pawn_span(weakColor, pos.king_square(weakColor))))
        return ScaleDraw;
    return ScaleNone;
}

template <>
ScaleFactor Endgame<KBPKB>::evaluate(const Position& pos) const {
    const Square pawn = square_of(pos, strongColor, PAWN);
    const Square strong_bishop = square_of(pos, strongColor, BISHOP);
    const Square weak_bishop = square_of(pos, weakColor, BISHOP);
    const Square weak_king = pos.king_square(weakColor);

    // The defending king on the pawn's path, on a square the bishop cannot attack or far enough back.
    if ((forward_file_bb(strongColor, pawn) & weak_king) &&
        (opposite_colors(weak_king, strong_bishop) || relative_rank(strongColor, weak_king) <= RANK_6))
        return ScaleDraw;
    // With a single pawn, opposite-coloured bishops are enough for a draw, because the weak bishop
    // can fight for a square on the pawn's path that the strong bishop cannot contest.
    if (opposite_colors(strong_bishop, weak_bishop)) return ScaleDraw;
    return ScaleNone;
}

// Opposite bishops with two pawns: draws when the defending king and bishop blockade them.
template <>
ScaleFactor Endgame<KBPPKB>::evaluate(const Position& pos) const {
    const Square strong_bishop = square_of(pos, strongColor, BISHOP);
    const Square weak_bishop = square_of(pos, weakColor, BISHOP);
    // Everything below relies on squares the strong bishop can never attack, so bishops of the
    // same colour give no verdict.
    if (!opposite_colors(strong_bishop, weak_bishop)) return ScaleNone;

    const Square weak_king = pos.king_square(weakColor);
    const Bitboard pawns = pos.pieces(strongColor, PAWN);
    const Square pawn1 = lsb(pawns), pawn2 = msb(pawns);
    const bool first_ahead = relative_rank(strongColor, pawn1) > relative_rank(strongColor, pawn2);
    const Square front = first_ahead ? pawn1 : pawn2, other = first_ahead ? pawn2 : pawn1;
    // The first blocking square is straight ahead of the leading pawn, the second is on the other
    // pawn's file level with the leader. White pawns on d5 and e4 give d6 and e5.
    const Square block1 = front + pawn_push(strongColor);
    const Square block2 = make_square(file_of(other), rank_of(front));
    const Bitboard weak_bishops = pos.pieces(weakColor, BISHOP);

    switch (file_distance(pawn1, pawn2)) {
    case 0:
        // Doubled pawns are held by the king alone, anywhere on their file ahead of the leader,
        // provided the strong bishop cannot attack its square.
        if (file_of(weak_king) == file_of(block1) &&
            relative_rank(strongColor, weak_king) >= relative_rank(strongColor, block1) &&
            opposite_colors(weak_king, strong_bishop))
            return ScaleDraw;
        return ScaleNone;
    case 1:
        // The king takes the first blocking square and the bishop stands on or attacks the second.
        // With pawns d5 and e4, a black king on d6 and a bishop on g7 hold against a light-squared
        // bishop. If the pawns are two or more ranks apart, the king's post is enough.
        if (weak_king == block1 && opposite_colors(weak_king, strong_bishop) &&
            (weak_bishop == block2 || (attacks_bb<BISHOP>(block2, pos.pieces()) & weak_bishops) ||
             rank_distance(pawn1, pawn2) >= 2))
            return ScaleDraw;
        // The same blockade with the roles exchanged: the king on the second square, the bishop on
        // or aiming at the first. Here the rank gap between the pawns does not help.
        if (weak_king == block2 && opposite_colors(weak_king, strong_bishop) &&
            (weak_bishop == block1 || (attacks_bb<BISHOP>(block1, pos.pieces()) & weak_bishops)))
            return ScaleDraw;
        return ScaleNone;
    // Pawns two or more files apart stretch king and bishop too far for a simple blockade, so the
    // normal evaluation stands.
    default:
        return ScaleNone;
    }
}

template <>
ScaleFactor Endgame<KBPKN>::evaluate(const Position& pos) const {
    const Square pawn = square_of(pos, strongColor, PAWN);
    const Square bishop = square_of(pos, strongColor, BISHOP);
    const Square weak_king = pos.king_square(weakColor);
    // The same king blockade as in KBPKB. A king on the seventh or eighth rank counts only if the
    // bishop cannot drive it off its square; from the sixth rank down its colour does not matter.
    if (file_of(weak_king) == file_of(pawn) &&
        relative_rank(strongColor, pawn) < relative_rank(strongColor, weak_king) &&
        (opposite_colors(weak_king, bishop) || relative_rank(strongColor, weak_king) <= RANK_6))
        return ScaleDraw;
    return ScaleNone;
}

// One pawn each: keep the evaluation only where the pawn alone would win against the bare king.
template <>
ScaleFactor Endgame<KPKP>::evaluate(const Position& pos) const {
    const Square strong_king = normalize(pos, strongColor, pos.king_square(strongColor));
    const Square weak_king = normalize(pos, strongColor, pos.king_square(weakColor));
    const Square pawn = normalize(pos, strongColor, square_of(pos, strongColor, PAWN));
    const Color us = pos.side_to_move() == strongColor ? WHITE : BLACK;

    // The weak pawn is left out of the bitbase probe, which becomes less reliable as the strong
    // pawn advances. From the fifth rank on the evaluation is therefore kept, except for a rook
    // pawn, which normalisation has always put on the a-file.
    if (rank_of(pawn) >= RANK_5 && file_of(pawn) != FILE_A) return ScaleNone;
    return KPKBitbase::probe(strong_king, pawn, weak_king, us) ? ScaleNone : ScaleDraw;
}

// The registry and the generic evaluators come after the evaluators they instantiate.

const Endgame<KAnyK> KANYK_EVALUATORS[COLOR_NB] = {Endgame<KAnyK>(WHITE), Endgame<KAnyK>(BLACK)};
// These evaluators, one per strong colour, are not entered by init(), so a material key probe does
// not find them. Callers have to recognise the material themselves and pick the entry by colour.
const Endgame<KBPnK> KBPNK_EVALUATORS[COLOR_NB] = {Endgame<KBPnK>(WHITE), Endgame<KBPnK>(BLACK)};
const Endgame<KQKRPn> KQKRPN_EVALUATORS[COLOR_NB] = {Endgame<KQKRPn>(WHITE), Endgame<KQKRPn>(BLACK)};
const Endgame<KPnK> KPNK_EVALUATORS[COLOR_NB] = {Endgame<KPnK>(WHITE), Endgame<KPnK>(BLACK)};
const Endgame<KPKP> KPKP_EVALUATORS[COLOR_NB] = {Endgame<KPKP>(WHITE), Endgame<KPKP>(BLACK)};

namespace {

// The maps own their evaluators; inserting under a present key replaces the old one.
template <typename T>
using EvaluatorMap = std::unordered_map<Key, std::unique_ptr<EndgameBase<T>>>;

// Filled by init() and empty before it. The probes hand out plain pointers into these maps, which
// stay valid until an entry is replaced or the map is destroyed.
EvaluatorMap<Value> value_map;
EvaluatorMap<ScaleFactor> scale_map;

// Chooses the map by result type, so that add() can serve value evaluators and scaling functions
// with one body.
template <typename T>
EvaluatorMap<T>& map_of();
template <>
EvaluatorMap<Value>& map_of<Value>() {
    return value_map;
}
template <>
EvaluatorMap<ScaleFactor>& map_of<ScaleFactor>() {
    return scale_map;
}

template <EndgameCode C>
void add(const std::string& code) {
    // Each code is entered twice, since the material key depends on which colour has the stronger
    // side. The same colour goes to the position and to the evaluator, and the two must agree or a
    // probe would return an evaluator that looks for the wrong side's pieces.
    for (Color c : {WHITE, BLACK}) {
        PositionState st{};
        Position pos;
        // The position exists only to produce the key; it and its state are dropped at the end of
        // each pass.
        const Key key = pos.set_from_endgame_code(code, c, &st).material_key();
        map_of<EndgameResult<C>>()[key] = std::make_unique<Endgame<C>>(c);
    }
}

} // namespace

namespace EndgameRegistry {

// Has to run before the first probe, or every lookup returns null. A second run would replace each
// evaluator and leave earlier pointers dangling.
void init() {
    value_map.max_load_factor(1.0f);
    scale_map.max_load_factor(1.0f);

    add<KPK>("KPK");
    add<KNNK>("KNNK");
    add<KBNK>("KBNK");
    add<KRKP>("KRKP");
    add<KRKB>("KRKB");
    add<KRKN>("KRKN");
    add<KQKP>("KQKP");
    add<KQKR>("KQKR");
    add<KNNKP>("KNNKP");

    // Scaling functions from here on. The target map follows from the code's result type, not from
    // the place in this list.
    add<KRPKR>("KRPKR");
    add<KRPKB>("KRPKB");
    add<KBPKB>("KBPKB");
    add<KBPKN>("KBPKN");
    add<KBPPKB>("KBPPKB");
    add<KRPPKRP>("KRPPKRP");
}

// Returns null if no evaluator is registered for this material. The map keeps ownership, so the
// caller must not delete the result.
const EndgameBase<Value>* probe_value(Key material_key) {
    auto it = value_map.find(material_key);
    return it == value_map.end() ? nullptr : it->second.get();
}

const EndgameBase<ScaleFactor>* probe_scale(Key material_key) {
    auto it = scale_map.find(material_key);
    return it == scale_map.end() ? nullptr : it->second.get();
}

// Counts entries per colour, not per code: the nine value codes make 18 if no two keys coincide,
// and the six scaling codes make 12.
int value_count() { return int(value_map.size()); }
int scale_count() { return int(scale_map.size()); }

} // namespace EndgameRegistry

} // namespace Eval
