// One table lookup: the position is normalised the way its table was built (colours, board
// symmetries, piece order), turned into an index and decompressed. Captures, en passant and the
// side to move's alternatives are the caller's business.
#include "board/position.h"
#include "tablebase/table.h"

namespace Tablebases {

namespace {

// Indexed by wdl + 2. The draw entry is a filler, since probe_dtz returns before asking for a
// distance when the result is a draw.
constexpr int WDL_TO_MAP_SLOT[5] = {1, 3, 0, 2, 0}; // loss, blessed loss, -, cursed win, win

int square_rank(int sq) { return sq >> 3; }
int square_file(int sq) { return sq & 7; }
// Swaps rank and file: square 10 (rank 1, file 2) gives 1 | 80 = 81, and the mask cuts that to 17
// (rank 2, file 1).
int transpose(int sq) { return ((sq >> 3) | (sq << 3)) & 63; }

// Insertion sort of squares[first, last) by key; stable, at most 7 items.
template <typename KeyOf>
void sort_squares(int* squares, int first, int last, KeyOf key_of) {
    for (int i = first + 1; i < last; ++i) {
        int s = squares[i], j = i;
        for (; j > first && key_of(squares[j - 1]) > key_of(s); --j) squares[j] = squares[j - 1];
        squares[j] = s;
    }
}

} // namespace

// Writes state only on failure or for the wrong side to move, so the caller must set it to
// PROBE_OK first. WDL results run from -2 to 2; distances come back unsigned, and probe_dtz adds
// the sign.
int probe_table(const Position& pos, TableKind kind, WdlScore wdl, ProbeState* state) {
    if (pos.count(WHITE) + pos.count(BLACK) == 2) return 0;

    const RegistryEntry* entry = find_tables(pos.material_key());
    if (!entry) {
        *state = PROBE_FAILED;
        return 0;
    }
    TablebaseTable& t = kind == WDL ? *entry->wdl : *entry->dtz;
    // The count check also keeps the fill loops below within their seven entries.
    if (pos.count(WHITE) + pos.count(BLACK) != t.piece_count || !map_table(t) ||
        t.broken.load(std::memory_order_relaxed)) {
        *state = PROBE_FAILED;
        return 0;
    }

    // The table sees its own first side as White, and symmetric material with White to move.
    const bool flip = pos.material_key() != t.key || (t.key == t.key2 && pos.side_to_move() == BLACK);
    // Xor with 56 reverses the ranks and keeps the file: 12 becomes 52.
    const int square_flip = flip ? 56 : 0;
    const int colour_flip = flip ? 8 : 0;

    int squares[MAX_TB_PIECES] = {}, pieces[MAX_TB_PIECES] = {};
    int size = 0, lead_pawns = 0, file = 0;
    Bitboard lead_pawns_bb = 0;

    if (t.has_pawns) {
        // The leading pawns come first; the one furthest along the pawn order leads and picks the file.
        Piece lead = Piece(t.info[0][0].piece_order[0] ^ colour_flip);
        lead_pawns_bb = pos.pieces(color_of(lead), PAWN);
        for (Bitboard b = lead_pawns_bb; b;) {
            squares[size] = pop_lsb(b) ^ square_flip;
            pieces[size++] = lead ^ colour_flip;
        }
        lead_pawns = size;
        int best = 0;
        for (int i = 1; i < lead_pawns; ++i)
            if (pawn_square_order[squares[i]] > pawn_square_order[squares[best]]) best = i;
        std::swap(squares[0], squares[best]);
        // Mirrored files share one record, so file 6 folds to 1.
        file = std::min(square_file(squares[0]), 7 - square_file(squares[0]));
    }
    for (Bitboard b = pos.pieces() ^ lead_pawns_bb; b;) {
        Square s = pop_lsb(b);
        squares[size] = s ^ square_flip;
        pieces[size++] = pos.piece_on(s) ^ colour_flip;
    }

    const int stm = pos.side_to_move() ^ (flip ? 1 : 0);
    const EncodingInfo& e = kind == WDL ? t.info[t.sides() == 2 ? stm : 0][file] : t.info[0][file];
    // FLAG_STM is bit 0, so the masked flag compares directly with stm. The 0 returned here is no
    // distance: probe_dtz sees the state and searches one ply deeper.
    if (kind == DTZ && stm != (e.flags & FLAG_STM) && (t.key != t.key2 || t.has_pawns)) {
        *state = PROBE_OPPONENT_SIDE;
        return 0;
    }

    // Pieces into the table's order.
    for (int i = lead_pawns; i < size - 1; ++i)
        for (int j = i + 1; j < size; ++j)
            if (pieces[j] == e.piece_order[i]) {
                // Both arrays must be swapped together, or a piece would lose its square.
                std::swap(pieces[i], pieces[j]);
                std::swap(squares[i], squares[j]);
                break;
            }

    if (square_file(squares[0]) > 3)
        for (int i = 0; i < size; ++i) squares[i] ^= 7;

    std::uint64_t idx;
    if (t.has_pawns) {
        idx = std::uint64_t(lead_pawn_index[lead_pawns][squares[0]]);
        // Starts at 1 to keep the leading pawn in front. Sorting makes the index independent of
        // the order in which equal pawns were collected.
        sort_squares(squares, 1, lead_pawns, [](int s) { return pawn_square_order[s]; });
        for (int i = 1; i < lead_pawns; ++i) idx += std::uint64_t(binomial[i][pawn_square_order[squares[i]]]);
    } else {
        // Only pawnless tables may reverse ranks here, because pawns have a direction.
        if (squares[0] > 31)
            for (int i = 0; i < size; ++i) squares[i] ^= 56;
        // The first leading piece off the diagonal decides whether to transpose. Those before it
        // lie on the diagonal, which transposing leaves unchanged.
        for (int i = 0; i < e.group_size[0]; ++i) {
            if (square_rank(squares[i]) == square_file(squares[i])) continue;
            if (square_rank(squares[i]) > square_file(squares[i]))
                for (int j = i; j < size; ++j) squares[j] = transpose(squares[j]);
            break;
        }
        const int s0 = squares[0], s1 = squares[1], s2 = squares[2];
        if (!t.has_unique_pieces)
            idx = std::uint64_t(king_pair_index[triangle_index[s0]][s1]);
        else {
            // These close the gaps left by occupied squares: with s0 = 1, s1 = 10 and s2 = 20, a1
            // is 1 and a2 is 2, giving 9 and 18.
            const int a1 = s1 > s0, a2 = (s2 > s0) + (s2 > s1);
            const bool d0 = square_rank(s0) == square_file(s0), d1 = square_rank(s1) == square_file(s1),
                       d2 = square_rank(s2) == square_file(s2);
            // The four cases take consecutive ranges: 6 * 63 * 62 = 23436 numbers, then 4 * 28 *
            // 62 = 6944 up to 30380, then 4 * 7 * 28 = 784 up to 31164.
            if (!d0)
                idx = std::uint64_t((triangle_index[s0] * 63 + s1 - a1) * 62 + s2 - a2);
            else if (!d1)
                idx = std::uint64_t((378 + square_rank(s0) * 28 + below_diagonal_index[s1]) * 62 + s2 - a2);
            else if (!d2)
                idx = std::uint64_t(30380 + square_rank(s0) * 196 + (square_rank(s1) - a1) * 28 +
                                    below_diagonal_index[s2]);
            else
                idx = std::uint64_t(31164 + square_rank(s0) * 42 + (square_rank(s1) - a1) * 6 +
                                    square_rank(s2) - a2);
        }
    }
    idx *= e.group_factor[0];

    // The other groups: combinations of their squares among the squares still free.
    int done = e.group_size[0];
    // A zero size ends the list, which is why group_size has one slot more than the piece limit.
    for (int g = 1; e.group_size[g] != 0; ++g) {
        const int count = e.group_size[g];
        sort_squares(squares, done, done + count, [](int s) { return s; });
        // The other side's pawns cannot stand on the first eight squares, so their numbering
        // starts at square 8.
        const int offset = g == 1 && t.has_pawns && t.pawn_count[1] > 0 ? 8 : 0;
        std::uint64_t n = 0;
        for (int i = 0; i < count; ++i) {
            const int s = squares[done + i];
            int smaller = 0;
            for (int j = 0; j < done; ++j) smaller += squares[j] < s;
            const int place = s - smaller - offset;
            // A negative place would read before the start of the binomial row.
            if (place < 0) {
                *state = PROBE_FAILED;
                return 0;
            }
            n += std::uint64_t(binomial[i + 1][place]);
        }
        idx += n * e.group_factor[g];
        done += count;
    }

    int value;
    // The range check must come first so that decompression never sees an index past the table.
    if (idx >= e.table_size || !decompress_value(t, e, idx, &value)) {
        report_broken(t);
        *state = PROBE_FAILED;
        return 0;
    }

    if (kind == WDL) {
        if (value > 4) {
            report_broken(t);
            *state = PROBE_FAILED;
            return 0;
        }
        return value - 2;
    }

    if (e.flags & FLAG_MAPPED) {
        const int slot = WDL_TO_MAP_SLOT[wdl + 2];
        if (value >= e.dtz_map_length[slot]) {
            report_broken(t);
            *state = PROBE_FAILED;
            return 0;
        }
        // Counts entries, not bytes: in a wide map entry 3 occupies bytes 6 and 7, low byte first.
        const int at = e.dtz_map_offset[slot] + value;
        value = e.flags & FLAG_WIDE_MAP ? t.dtz_map[2 * at] | t.dtz_map[2 * at + 1] << 8 : t.dtz_map[at];
    }
    // Distances not stored in plies are doubled: a stored 4 becomes 8, and 9 is returned. The
    // added one keeps a decisive result from looking like a draw's 0.
    if ((wdl == WDL_WIN && !(e.flags & FLAG_WIN_PLIES)) ||
        (wdl == WDL_LOSS && !(e.flags & FLAG_LOSS_PLIES)) || wdl == WDL_CURSED_WIN || wdl == WDL_BLESSED_LOSS)
        value *= 2;
    return value + 1;
}

} // namespace Tablebases
