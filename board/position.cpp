// Position set-up: hashing keys and cuckoo tables, FEN reading and writing, the derived state computed
// from scratch, the endgame-code positions, the display and the colour flip.
#include "board/position.h"
#include "board/notation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

#include "core/random.h"

// Turns text into a complete position and back, and fills the key tables that the hashing relies
// on. The keys must be filled before the first set-up, because set_state mixes them into the
// record. set_from_fen is the central path: it clears the position, places pieces, reads the
// remaining fields and ends with set_state, which derives keys, checks and pins from the
// placement. set_from_endgame_code and mirror build a FEN and go through it, and fen_error runs a
// scratch position through it for its last test. is_consistent calls set_state again to compare
// the record with a fresh computation.
Key PieceSquareKeys[PIECE_NB][SQUARE_NB];
Key EnPassantFileKeys[FILE_NB];
// Indexed by the whole set of rights, so a combination has a key of its own instead of the XOR of
// its single rights.
Key CastlingKeys[CASTLING_RIGHT_NB];
Key SideKey;
// Starting value of the pawn key, so a position without pawns hashes to this number.
Key NoPawnsKey;

// CuckooKeys[i] and CuckooMoves[i] describe one entry and must be written together.
Key CuckooKeys[CUCKOO_SIZE];
Move CuckooMoves[CUCKOO_SIZE];

namespace Eval {
// put_piece adds these entries to the running score, so the table has to be filled before a
// position is set up; a later fill would leave psq out of step with the board.
Score PieceSquareTable[PIECE_NB][SQUARE_NB];
} // namespace Eval

namespace {

// Leaves out the codes that name no piece. The order also decides which random number goes to
// which piece key.
constexpr Piece ALL_PIECE_CODES[] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
                                     B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING};

int piece_from_char(char c) {
    // strchr also matches the terminating zero of the string, so a zero character is turned away
    // first. The index of a match is the piece code itself.
    const char* p = c ? std::strchr(PIECE_CHARS, c) : nullptr;
    if (!p || c == ' ') return NO_PIECE;
    return int(p - PIECE_CHARS);
}

// Reads an optionally signed decimal number, saturating far outside any counter's range.
bool read_number(const std::string& text, std::size_t& i, long long& value) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Parsing runs on a copy of the index. When no digit follows, value stays untouched and the
    // caller's default holds.
    std::size_t j = i;
    bool negative = false;
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) negative = text[j++] == '-';
    if (j >= text.size() || !std::isdigit(static_cast<unsigned char>(text[j]))) return false;
    long long v = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
        // Digits stop counting once v reaches 1000000000, so v never exceeds 9999999999 and cannot
        // overflow. A text of 12345678901234 gives 1234567890; the remaining digits are still
        // consumed.
        if (v < 1000000000LL) v = v * 10 + (text[j] - '0');
        ++j;
    }
    i = j;
    value = negative ? -v : v;
    return true;
}

// The cast matters: isspace is undefined for negative values, which a plain char above 127 can
// have.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

} // namespace

// Draws the hashing keys in a fixed order, then enters the reversible moves into the cuckoo tables
// under the key change they cause. The second half reads PseudoAttacks and the piece keys, so both
// must be ready by then.
void init_position_keys() {
    XorShiftRandom rng(1070372);
    for (Piece pc : ALL_PIECE_CODES)
        for (Square s = SQ_A1; s <= SQ_H8; ++s) PieceSquareKeys[pc][s] = rng.next();
    for (File f = FILE_A; f <= FILE_H; ++f) EnPassantFileKeys[f] = rng.next();
    for (int cr = NO_CASTLING; cr <= ANY_CASTLING; ++cr) CastlingKeys[cr] = rng.next();
    SideKey = rng.next();
    NoPawnsKey = rng.next();

    // An empty slot is recognised by NO_MOVE, so the tables have to be cleared before the
    // insertions, also when the function runs again.
    std::memset(CuckooKeys, 0, sizeof(CuckooKeys));
    std::memset(CuckooMoves, 0, sizeof(CuckooMoves));
    for (Piece pc : ALL_PIECE_CODES) {
        // A pawn move cannot be taken back, so it has no place among the reversible moves.
        if (type_of(pc) == PAWN) continue;
        for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1)
            for (Square s2 = Square(s1 + 1); s2 <= SQ_H8; ++s2) {
                // Taking s2 above s1 enters a pair of squares once. That is enough, because the
                // XOR below is the same for both directions of the move.
                if (!(PseudoAttacks[type_of(pc)][s1] & s2)) continue;
                Move move = make_move(s1, s2);
                // Equals the difference between the position keys before and after the move: the
                // piece leaves one square, enters the other, and the side changes.
                Key key = PieceSquareKeys[pc][s1] ^ PieceSquareKeys[pc][s2] ^ SideKey;
                int i = cuckoo_slot1(key);
                // Cuckoo insertion: the entry in hand takes the slot and the old occupant is
                // picked up. If that was empty the work is done; otherwise the displaced entry
                // goes to the other of its two slots, perhaps displacing another.
                while (true) {
                    std::swap(CuckooKeys[i], key);
                    std::swap(CuckooMoves[i], move);
                    if (move == NO_MOVE) break;
                    i = i == cuckoo_slot1(key) ? cuckoo_slot2(key) : cuckoo_slot1(key);
                }
            }
    }
}

// Fields are read left to right with one index, and missing ones fall back to defaults. Malformed
// parts are skipped rather than reported, so fen_error is the place to learn why a text is
// unusable. new_st may be the record already in use, as mirror does.
Position& Position::set_from_fen(const std::string& fen, bool is960, PositionState* new_st,
                                 PositionOwner* owner) {
    // put_piece adds to sets, counts and score, so leftovers from an earlier position would be
    // counted in.
    std::fill(std::begin(board), std::end(board), NO_PIECE);
    std::fill(std::begin(by_type), std::end(by_type), Bitboard(0));
    std::fill(std::begin(by_color), std::end(by_color), Bitboard(0));
    std::fill(std::begin(piece_count), std::end(piece_count), 0);
    std::fill(std::begin(castling_rights_mask), std::end(castling_rights_mask), 0);
    std::fill(std::begin(castling_rook), std::end(castling_rook), SQ_A1);
    std::fill(std::begin(castling_path), std::end(castling_path), Bitboard(0));
    ply = 0;
    side = WHITE;
    psq = SCORE_ZERO;
    // Clearing also sets the previous link to null, so the new position starts without history.
    std::memset(static_cast<void*>(new_st), 0, sizeof(PositionState));
    st = new_st;

    std::size_t i = 0;
    const std::size_t n = fen.size();

    // Placement; squares outside the board are never written (such text is refused by fen_error).
    int sq = SQ_A8;
    // sq walks the board from a8 (56). After eight files it stands at 64, and the slash takes it
    // back 16 to 48, which is a7.
    for (; i < n && !is_space(fen[i]); ++i) {
        const char c = fen[i];
        if (c >= '0' && c <= '9')
            sq += c - '0';
        else if (c == '/')
            sq -= 16;
        else if (const int pc = piece_from_char(c); pc != NO_PIECE) {
            // A second piece on an occupied square is ignored; placing it would leave the first
            // one in the sets and counts.
            if (sq >= 0 && sq < SQUARE_NB && board[sq] == NO_PIECE) put_piece(Piece(pc), Square(sq));
            ++sq;
        }
    }
    if (i < n) ++i; // the blank that ended the placement

    // Side to move, then its separator.
    if (i < n)
        side = fen[i++] == 'w' ? WHITE : BLACK;
    else
        side = BLACK;
    if (i < n) ++i;

    // Castling rights.
    for (; i < n && !is_space(fen[i]); ++i) {
        // The letter's case gives the colour. K and Q search from the h- or a-file for the first
        // own rook, while A to H name the rook's file directly. A dash matches none of these and
        // is dropped below.
        const char token = fen[i];
        const Color c = std::islower(static_cast<unsigned char>(token)) ? BLACK : WHITE;
        const char upper = char(std::toupper(static_cast<unsigned char>(token)));
        const Rank back = relative_rank(c, RANK_1);
        Square rook = NO_SQUARE;
        if (upper == 'K') {
            for (File f = FILE_H; f >= FILE_A; --f)
                if (piece_on(make_square(f, back)) == make_piece(c, ROOK)) {
                    rook = make_square(f, back);
                    break;
                }
        } else if (upper == 'Q') {
            for (File f = FILE_A; f <= FILE_H; ++f)
                if (piece_on(make_square(f, back)) == make_piece(c, ROOK)) {
                    rook = make_square(f, back);
                    break;
                }
        } else if (upper >= 'A' && upper <= 'H') {
            rook = make_square(File(upper - 'A'), back);
        }
        // The test for NO_SQUARE must come first, since piece_on would otherwise index past the
        // board.
        if (rook == NO_SQUARE || piece_on(rook) != make_piece(c, ROOK)) continue;
        // king_square takes the lowest bit of the king set, so the king's existence is tested
        // before it is asked for.
        if (!pieces(c, KING) || rank_of(king_square(c)) != back) continue;
        // Standard chess writes castling as the king's two-square step, which only a king on the e-file
        // can make unmistakably: from d1, "d1c1" would also be the plain king step. Such a right (a
        // Chess960 FEN read in standard mode) is dropped.
        if (!is960 && file_of(king_square(c)) != FILE_E) continue;
        add_castling_right(c, rook);
    }
    if (i < n) ++i; // the blank that ended the castling field

    // En passant square, kept only when a capture there is possible.
    st->en_passant_square = NO_SQUARE;
    // A dash fails the letter test and leaves the square unset; the loop before the counters then
    // skips it.
    if (i < n && fen[i] >= 'a' && fen[i] <= 'h' && i + 1 < n) {
        const char file_char = fen[i], rank_char = fen[i + 1];
        i += 2;
        if (rank_char == (side == WHITE ? '6' : '3')) {
            const Square ep = make_square(File(file_char - 'a'), side == WHITE ? RANK_6 : RANK_3);
            const Direction up = pawn_push(side);
            // For e6 with White to move, a white pawn must stand on d5 or f5, a black pawn on e5,
            // and e6 and e7 must be empty. The square enters the key, so keeping a useless one
            // would give equal positions different keys. A pin on the capturing pawn is not
            // considered.
            if ((pawn_attacks_bb(~side, ep) & pieces(side, PAWN)) && (pieces(~side, PAWN) & (ep - up)) &&
                !(pieces() & (square_bb(ep) | square_bb(ep + up))))
                st->en_passant_square = ep;
        }
    }

    // Counters, clamped so that no later arithmetic on them can overflow.
    while (i < n && !is_space(fen[i])) ++i;
    long long fifty = 0, full_move = 0;
    // The second number is tried only after the first was read; otherwise both keep their zero.
    if (read_number(fen, i, fifty)) read_number(fen, i, full_move);
    st->fifty_move_count = int(std::clamp(fifty, 0LL, 1000LL));
    full_move = std::clamp(full_move, 0LL, 1000000LL);
    // Counts half-moves from zero: move 1 gives 0 for White and 1 for Black, move 10 with White to
    // move gives 18. A move number of 0 is treated like 1.
    ply = int(std::max(2 * (full_move - 1), 0LL)) + (side == BLACK);

    chess960 = is960;
    owner_record = owner;
    // Must follow the side, castling rights and en passant square, since all three go into the
    // key.
    set_state();
    st->accumulator.state[WHITE] = Eval::NNUE::INIT;
    st->accumulator.state[BLACK] = Eval::NNUE::INIT;
    return *this;
}

// Whether the right is king-side or queen-side follows from the squares of king and rook, not from
// the letter in the FEN. The king must already stand on its square.
void Position::add_castling_right(Color c, Square rook_from) {
    const Square king_from = king_square(c);
    const CastlingRights cr = c & (king_from < rook_from ? KING_SIDE : QUEEN_SIDE);
    st->castling_rights = st->castling_rights | cr;
    // The masks are combined with OR because both rights of a colour share the king's square. With
    // rooks on a1 and h1, e1 holds both white rights and each rook square one.
    castling_rights_mask[king_from] |= cr;
    castling_rights_mask[rook_from] |= cr;
    castling_rook[cr] = rook_from;

    const Square king_to = castling_king_to(c, king_from, rook_from);
    const Square rook_to = castling_rook_to(c, king_from, rook_from);
    // The squares that must be empty: both paths and both destinations, without the two castling
    // pieces themselves. For e1 and a1 this gives b1, c1 and d1; b1 matters only for the rook.
    castling_path[cr] =
        (between_bb(rook_from, rook_to) | between_bb(king_from, king_to) | king_to | rook_to) &
        ~(square_bb(king_from) | square_bb(rook_from));
}

// Being const, it changes only the record behind st. A missing king is tolerated because
// king_square has no meaning for an empty set.
void Position::set_check_info() const {
    st->blockers_for_king[WHITE] =
        pieces(WHITE, KING) ? find_slider_blockers(pieces(BLACK), king_square(WHITE), st->pinners[BLACK]) : 0;
    st->blockers_for_king[BLACK] =
        pieces(BLACK, KING) ? find_slider_blockers(pieces(WHITE), king_square(BLACK), st->pinners[WHITE]) : 0;

    st->check_info_ready = true;
    if (!pieces(~side, KING)) {
        std::fill(std::begin(st->check_squares), std::end(st->check_squares), Bitboard(0));
        return;
    }
    // Check squares are found by looking outward from the enemy king: a piece type attacks the
    // king from exactly the squares it would reach from there.
    const Square k = king_square(~side);
    // Pawns are not symmetric, so the enemy colour's attacks are used. With White to move and the
    // king on e8, this gives d7 and f7, from where a white pawn attacks e8.
    st->check_squares[PAWN] = pawn_attacks_bb(~side, k);
    st->check_squares[KNIGHT] = attacks_bb<KNIGHT>(k);
    st->check_squares[BISHOP] = attacks_bb<BISHOP>(k, pieces());
    st->check_squares[ROOK] = attacks_bb<ROOK>(k, pieces());
    st->check_squares[QUEEN] = st->check_squares[BISHOP] | st->check_squares[ROOK];
    // A king never gives check by its own attack; it can only uncover one.
    st->check_squares[KING] = 0;
}

// Recomputes the derived fields of the current record from the placement, the side, the castling
// rights and the en passant square. It reads the last two from the record and leaves them and the
// counters alone.
void Position::set_state() {
    st->key = st->material_key = 0;
    st->non_pawn_material[WHITE] = st->non_pawn_material[BLACK] = 0;
    st->pawn_key = NoPawnsKey;
    st->checkers = pieces(side, KING) ? attackers_of(king_square(side)) & pieces(~side) : 0;
    set_check_info();

    for (Bitboard b = pieces(); b;) {
        const Square s = pop_lsb(b);
        const Piece pc = piece_on(s);
        st->key ^= PieceSquareKeys[pc][s];
        if (type_of(pc) == PAWN)
            st->pawn_key ^= PieceSquareKeys[pc][s];
        else if (type_of(pc) != KING)
            st->non_pawn_material[color_of(pc)] += PIECE_VALUE_MG[pc];
    }
    if (st->en_passant_square != NO_SQUARE) st->key ^= EnPassantFileKeys[file_of(st->en_passant_square)];
    if (side == BLACK) st->key ^= SideKey;
    st->key ^= CastlingKeys[st->castling_rights];

    // The square index serves as a counter here: two white knights contribute their entries 0 and
    // 1. The key thus depends on how many pieces of a kind there are, not on where they stand.
    for (Piece pc : ALL_PIECE_CODES)
        for (int cnt = 0; cnt < piece_count[pc]; ++cnt) st->material_key ^= PieceSquareKeys[pc][cnt];
}

// Finds the pieces of either colour that alone stand between s and one of the given sliders. A
// slider counts as a pinner only if the blocker has the colour of the piece on s, so s should be
// occupied.
Bitboard Position::find_slider_blockers(Bitboard sliders, Square s, Bitboard& pinners_out) const {
    Bitboard blockers = 0;
    pinners_out = 0;
    // Sliders that would reach s on an empty board; what stands between is examined one by one
    // below.
    Bitboard snipers =
        ((attacks_bb<ROOK>(s) & pieces(QUEEN, ROOK)) | (attacks_bb<BISHOP>(s) & pieces(QUEEN, BISHOP))) &
        sliders;
    // Snipers are lifted off the board so that one standing in front of another on the same line
    // is not taken for a blocker.
    const Bitboard occupancy = pieces() ^ snipers;
    while (snipers) {
        const Square sniper = pop_lsb(snipers);
        const Bitboard b = between_bb(s, sniper) & occupancy;
        if (b && !more_than_one(b)) {
            blockers |= b;
            if (b & pieces(color_of(piece_on(s)))) pinners_out |= sniper;
        }
    }
    return blockers;
}

// Splits a code such as KBPKN at the second K into KBP and KN and sets the first side up for
// colour c. With White as c the text becomes 8/kn6/8/8/8/8/KBP5/8. The ranks used are the second
// and seventh, so pawns stay off the outer ranks.
Position& Position::set_from_endgame_code(const std::string& code, Color c, PositionState* new_st) {
    const std::size_t second_king = code.find('K', 1);
    std::string weak = second_king == std::string::npos ? "K" : code.substr(second_king);
    // A v between the sides, as in KRvK, ends the first part early. When neither v nor a second K
    // is found, the whole code is the strong side.
    std::string strong = code.substr(0, std::min(code.find('v'), second_king));
    // Eight pieces fill a rank; more would make the digit computed below meaningless.
    if (weak.size() > 8) weak.resize(8);
    if (strong.size() > 8) strong.resize(8);
    std::string* sides[2] = {&weak, &strong};
    // Lower case means Black, and index 0 is White: for White the weak side is lowered, for Black
    // the strong one.
    for (char& ch : *sides[c]) ch = char(std::tolower(static_cast<unsigned char>(ch)));

    std::string fen = "8/" + weak;
    if (weak.size() < 8) fen += char('0' + 8 - weak.size());
    fen += "/8/8/8/8/" + strong;
    if (strong.size() < 8) fen += char('0' + 8 - strong.size());
    fen += "/8 w - - 0 10";
    return set_from_fen(fen, false, new_st, nullptr);
}

// Writes text that set_from_fen can read back, which is why rights of inner rooks and the move
// number get special care.
std::string Position::to_fen() const {
    std::string fen;
    for (Rank r = RANK_8; r >= RANK_1; --r) {
        for (File f = FILE_A; f <= FILE_H; ++f) {
            int empty_count = 0;
            // The inner loop moves the file of the outer one. After trailing empty squares it
            // stands past the h-file, hence the test before a piece is written.
            for (; f <= FILE_H && empty(make_square(f, r)); ++f) ++empty_count;
            if (empty_count) fen += char('0' + empty_count);
            if (f <= FILE_H) fen += PIECE_CHARS[piece_on(make_square(f, r))];
        }
        if (r > RANK_1) fen += '/';
    }
    fen += side == WHITE ? " w " : " b ";

    const struct {
        CastlingRights right;
        char letter;
    } rights[] = {
        {WHITE_KING_SIDE, 'K'}, {WHITE_QUEEN_SIDE, 'Q'}, {BLACK_KING_SIDE, 'k'}, {BLACK_QUEEN_SIDE, 'q'}};
    for (const auto& r : rights) {
        if (!can_castle(r.right)) continue;
        // K and Q stand for the outermost rook on their side. A right of an inner rook (possible in
        // standard chess too) is written with its file, so that the text reads back as this position.
        const Square rook = castling_rook_square(r.right);
        const Piece own_rook = make_piece((r.right & BLACK_CASTLING) ? BLACK : WHITE, ROOK);
        bool outermost = true;
        // Walks from the rook to the edge of its side. With rooks on f1 and h1 and the right on
        // f1, it meets h1 and the right is written as F; a rook already on the edge never enters
        // the loop.
        for (File f = file_of(rook); outermost && f != ((r.right & KING_SIDE) ? FILE_H : FILE_A);) {
            f = (r.right & KING_SIDE) ? File(f + 1) : File(f - 1);
            outermost = piece_on(make_square(f, rank_of(rook))) != own_rook;
        }
        if (chess960 || !outermost) {
            const char file_letter = char('A' + file_of(rook));
            fen += (r.right & BLACK_CASTLING) ? char(std::tolower(file_letter)) : file_letter;
        } else {
            fen += r.letter;
        }
    }
    if (!can_castle(ANY_CASTLING)) fen += '-';

    fen += en_passant_square() == NO_SQUARE ? " - " : " " + square_text(en_passant_square()) + " ";
    // Reverses the ply computation of set_from_fen: ply 18 with White to move and ply 19 with
    // Black both give move 10.
    fen += std::to_string(st->fifty_move_count) + " " + std::to_string(1 + (ply - (side == BLACK)) / 2);
    return fen;
}

// Swaps the colours by editing the FEN: ranks in reverse order, letter case exchanged, other side
// to move. The text is complete before set_from_fen clears the record, and the link to earlier
// records is lost, while the owner and the castling mode are kept.
void Position::mirror() {
    const std::string fen = to_fen();
    std::istringstream ss(fen);
    std::string placement, side_field, castling, ep, rest;
    ss >> placement >> side_field >> castling >> ep;
    // Holds the counters with their leading blank, so it can be appended unchanged.
    std::getline(ss, rest);

    std::string ranks[RANK_NB];
    int r = 0;
    for (char c : placement) {
        if (c == '/')
            ++r;
        else
            ranks[r] += c;
    }
    std::string flipped;
    for (int k = RANK_NB - 1; k >= 0; --k) {
        flipped += ranks[k];
        if (k) flipped += '/';
    }
    // Written in upper case on purpose: the case exchange below turns B into the b that the FEN
    // needs.
    flipped += side_field == "w" ? " B " : " W ";
    flipped += castling + " ";
    for (char& c : flipped) {
        if (std::islower(static_cast<unsigned char>(c)))
            c = char(std::toupper(static_cast<unsigned char>(c)));
        else if (std::isupper(static_cast<unsigned char>(c)))
            c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    // Only the rank changes, so e3 becomes e6. The square is appended after the case exchange
    // because its file letter must stay lower case.
    if (ep != "-" && ep.size() == 2) ep[1] = ep[1] == '3' ? '6' : '3';
    flipped += ep + rest;
    set_from_fen(flipped, chess960, st, owner_record);
}

void write_position_display(std::ostream& os, const Position& pos) {
    const char* separator = "\n +---+---+---+---+---+---+---+---+\n";
    os << separator;
    for (Rank r = RANK_8; r >= RANK_1; --r) {
        for (File f = FILE_A; f <= FILE_H; ++f) os << " | " << PIECE_CHARS[pos.piece_on(make_square(f, r))];
        os << " | " << (1 + r) << separator;
    }
    os << "   a   b   c   d   e   f   g   h\n";
    // Sixteen hexadecimal digits and the terminating zero.
    char key[17];
    std::snprintf(key, sizeof(key), "%016llX", static_cast<unsigned long long>(pos.key()));
    os << "\nFen: " << pos.to_fen() << "\nKey: " << key << "\nCheckers: ";
    for (Bitboard b = pos.checkers(); b;) os << square_text(pop_lsb(b)) << " ";
}

// Checks the placement text first and the resulting position last, because the final test needs
// exactly one king of each colour. The first problem found is returned.
std::string fen_error(const std::string& fen, bool chess960) {
    std::size_t i = 0;
    while (i < fen.size() && !is_space(fen[i])) ++i;
    const std::string placement = fen.substr(0, i);

    // ranks counts from the top of the board, so the rank being read is 9 - ranks: the first is
    // rank 8.
    int ranks = 1, squares = 0;
    int counts[PIECE_NB] = {};
    for (std::size_t k = 0; k < placement.size(); ++k) {
        const char c = placement[k];
        if (c == '/') {
            if (squares != 8) return "rank " + std::to_string(9 - ranks) + " does not hold 8 squares";
            if (++ranks > 8) return "more than 8 ranks";
            squares = 0;
        } else if (c >= '0' && c <= '9') {
            squares += c - '0';
            if (squares > 8) return "rank " + std::to_string(9 - ranks) + " runs off the board";
        } else if (const int pc = piece_from_char(c); pc != NO_PIECE) {
            if (++squares > 8) return "rank " + std::to_string(9 - ranks) + " runs off the board";
            if (type_of(Piece(pc)) == PAWN && (ranks == 1 || ranks == 8))
                return "pawn on the first or last rank";
            ++counts[pc];
        }
    }
    if (ranks != 8) return "fewer than 8 ranks";
    // The last rank has no slash after it, so its length is tested here.
    if (squares != 8) return "rank 1 does not hold 8 squares";

    for (Color c : {WHITE, BLACK}) {
        const char* name = c == WHITE ? "white" : "black";
        auto n = [&](PieceType pt) { return counts[make_piece(c, pt)]; };
        if (n(KING) != 1) return std::string("not exactly one ") + name + " king";
        if (n(PAWN) > 8) return std::string("more than 8 ") + name + " pawns";
        if (n(PAWN) + n(KNIGHT) + n(BISHOP) + n(ROOK) + n(QUEEN) + n(KING) > 16)
            return std::string("more than 16 ") + name + " pieces";
        // Pieces beyond the initial set must have been pawns. Three knights and two queens make
        // two promotions, which leaves room for at most six pawns.
        const int promoted = std::max(n(KNIGHT) - 2, 0) + std::max(n(BISHOP) - 2, 0) +
                             std::max(n(ROOK) - 2, 0) + std::max(n(QUEEN) - 1, 0);
        if (promoted > 8 - n(PAWN))
            return std::string("more promoted ") + name + " pieces than missing pawns";
    }

    PositionState scratch_state;
    Position scratch;
    scratch.set_from_fen(fen, chess960, &scratch_state);
    const Color them = ~scratch.side_to_move();
    if (scratch.attackers_of(scratch.king_square(them)) & scratch.pieces(scratch.side_to_move()))
        return "the side not to move is in check";
    return "";
}

// Compares the placement forms with one another first, then the running sums, and finally the
// record with a recomputation that builds on them.
bool Position::is_consistent() const {
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        const Piece pc = board[s];
        if (pc == NO_PIECE) {
            if (pieces() & s) return false;
        } else if (!(pieces(color_of(pc), type_of(pc)) & s) || !(pieces() & s)) {
            return false;
        }
    }
    // A square claimed by both colours, or by one colour but not by the full set, would pass the
    // loop above.
    if ((pieces(WHITE) & pieces(BLACK)) || (pieces(WHITE) | pieces(BLACK)) != pieces()) return false;
    Score sum = SCORE_ZERO;
    int counts[PIECE_NB] = {};
    for (Square s = SQ_A1; s <= SQ_H8; ++s)
        if (board[s] != NO_PIECE) {
            sum += Eval::PieceSquareTable[board[s]][s];
            ++counts[board[s]];
            // put_piece also keeps a total per colour in the ALL_PIECES row, so it has to be
            // counted here for the comparison to match.
            ++counts[make_piece(color_of(board[s]), ALL_PIECES)];
        }
    if (sum != psq) return false;
    for (int pc = 0; pc < PIECE_NB; ++pc)
        if (counts[pc] != piece_count[pc]) return false;

    // The incremental state against a recomputation from scratch.
    check_info();
    PositionState fresh;
    // The copy supplies the castling rights and en passant square, which set_state reads but does
    // not derive.
    std::memcpy(static_cast<void*>(&fresh), st, sizeof(PositionState));
    Position& self = const_cast<Position&>(*this);
    PositionState* const current = st;
    // The position points to the local record only during set_state. The old pointer must be
    // restored before returning, and nothing else may use the position meanwhile.
    self.st = &fresh;
    self.set_state();
    self.st = current;
    return fresh.key == st->key && fresh.pawn_key == st->pawn_key && fresh.material_key == st->material_key &&
           fresh.non_pawn_material[WHITE] == st->non_pawn_material[WHITE] &&
           fresh.non_pawn_material[BLACK] == st->non_pawn_material[BLACK] && fresh.checkers == st->checkers &&
           std::memcmp(fresh.blockers_for_king, st->blockers_for_king, sizeof(fresh.blockers_for_king)) ==
               0 &&
           std::memcmp(fresh.pinners, st->pinners, sizeof(fresh.pinners)) == 0 &&
           std::memcmp(fresh.check_squares, st->check_squares, sizeof(fresh.check_squares)) == 0;
}
