// Generation of the KPK bitbase by repeated passes over all positions until nothing changes.
#include "eval/kpk_bitbase.h"

#include <cstdint>
#include <vector>

#include "core/bitboard.h"

namespace Eval::KPKBitbase {

namespace {

// One bit per index: set when White wins.
std::uint32_t KPKBitbase[INDEX_COUNT / 32];

// Position classes during generation, as bits so the classes of several successors combine with OR.
enum KPKResult : unsigned { Invalid = 0, Undecided = 1, Draw = 2, Win = 4 };

// Bits 0-5 white king, 6-11 black king, 12 side to move, 13-14 pawn file (a-d), 15-17 six minus the
// pawn's rank index.
unsigned index(Color stm, Square black_king, Square white_king, Square pawn) {
    return unsigned(white_king) | (unsigned(black_king) << 6) | (unsigned(stm) << 12) |
           (unsigned(file_of(pawn)) << 13) | (unsigned(RANK_7 - rank_of(pawn)) << 15);
}

struct KPKPosition {
    Color stm;
    Square white_king, black_king, pawn;
    KPKResult result;
};

KPKPosition classify_first(unsigned idx) {
    KPKPosition p;
    p.white_king = Square(idx & 0x3F);
    p.black_king = Square((idx >> 6) & 0x3F);
    p.stm = Color((idx >> 12) & 1);
    p.pawn = make_square(File((idx >> 13) & 3), Rank(RANK_7 - int(idx >> 15)));

    const Square promotion = p.pawn + NORTH;
    const Bitboard white_king_attacks = attacks_bb<KING>(p.white_king);
    const Bitboard black_king_attacks = attacks_bb<KING>(p.black_king);

    if (p.black_king == p.pawn || p.white_king == p.pawn || distance(p.white_king, p.black_king) <= 1)
        p.result = Invalid;
    else if (p.stm == WHITE) {
        if (pawn_attacks_bb(WHITE, p.pawn) & p.black_king) p.result = Invalid;
        // The pawn promotes at once and the new queen cannot be taken.
        else if (rank_of(p.pawn) == RANK_7 && p.white_king != promotion &&
                 (distance(p.black_king, promotion) > 1 || distance(p.white_king, promotion) == 1))
            p.result = Win;
        else
            p.result = Undecided;
    } else {
        // No safe step (king and pawn alone never mate, so this is stalemate) or the pawn falls.
        if (!(black_king_attacks & ~(white_king_attacks | pawn_attacks_bb(WHITE, p.pawn))))
            p.result = Draw;
        else if ((black_king_attacks & p.pawn) && !(white_king_attacks & p.pawn))
            p.result = Draw;
        else
            p.result = Undecided;
    }
    return p;
}

KPKResult classify(const std::vector<KPKPosition>& db, const KPKPosition& p) {
    unsigned r = Invalid;
    if (p.stm == WHITE) {
        Bitboard b = attacks_bb<KING>(p.white_king);
        while (b) r |= db[index(BLACK, p.black_king, pop_lsb(b), p.pawn)].result;
        if (rank_of(p.pawn) <= RANK_6) {
            const Square push = p.pawn + NORTH;
            r |= db[index(BLACK, p.black_king, p.white_king, push)].result;
            if (rank_of(p.pawn) == RANK_2 && push != p.white_king && push != p.black_king)
                r |= db[index(BLACK, p.black_king, p.white_king, push + NORTH)].result;
        }
        return (r & Win) ? Win : (r & Undecided) ? Undecided : Draw;
    }
    Bitboard b = attacks_bb<KING>(p.black_king);
    while (b) r |= db[index(WHITE, pop_lsb(b), p.white_king, p.pawn)].result;
    return (r & Draw) ? Draw : (r & Undecided) ? Undecided : Win;
}

} // namespace

void init() {
    std::vector<KPKPosition> db(INDEX_COUNT);
    for (unsigned idx = 0; idx < unsigned(INDEX_COUNT); ++idx) db[idx] = classify_first(idx);

    // Each pass sees the results written earlier in the same pass.
    for (bool changed = true; changed;) {
        changed = false;
        for (KPKPosition& p : db)
            if (p.result == Undecided && (p.result = classify(db, p)) != Undecided) changed = true;
    }

    for (auto& word : KPKBitbase) word = 0;
    for (unsigned idx = 0; idx < unsigned(INDEX_COUNT); ++idx)
        if (db[idx].result == Win) KPKBitbase[idx / 32] |= 1u << (idx & 31);
}

bool probe(Square white_king, Square white_pawn, Square black_king, Color side_to_move) {
    if (!is_ok(white_king) || !is_ok(black_king) || !is_ok(white_pawn) || file_of(white_pawn) > FILE_D ||
        rank_of(white_pawn) < RANK_2 || rank_of(white_pawn) > RANK_7 || unsigned(side_to_move) > 1)
        return false;
    const unsigned idx = index(side_to_move, black_king, white_king, white_pawn);
    return KPKBitbase[idx / 32] & (1u << (idx & 31));
}

int win_count() {
    int n = 0;
    for (std::uint32_t word : KPKBitbase) n += __builtin_popcount(word);
    return n;
}

} // namespace Eval::KPKBitbase
