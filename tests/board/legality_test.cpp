#include <gtest/gtest.h>

#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "tests/board/board_test_util.h"

namespace {

bool in_list(const ScoredMove* begin, const ScoredMove* end, Move m) {
    for (const ScoredMove* p = begin; p != end; ++p)
        if (p->move == m) return true;
    return false;
}

// The exchange test written plainly: the attackers are recomputed from scratch for every occupancy, where
// the engine adds the sliders uncovered behind each capture.
bool plain_exchange_at_least(const Position& pos, Move m, Value threshold) {
    if (kind_of(m) != NORMAL_MOVE) return 0 >= threshold;
    const Square from = from_square(m), to = to_square(m);
    int swap = PIECE_VALUE_MG[pos.piece_on(to)] - threshold;
    if (swap < 0) return false;
    swap = PIECE_VALUE_MG[pos.piece_on(from)] - swap;
    if (swap <= 0) return true;

    Bitboard occupied = pos.pieces() ^ from ^ to;
    Color stm = color_of(pos.piece_on(from));
    int res = 1;
    while (true) {
        stm = ~stm;
        const Bitboard attackers = pos.attackers_of(to, occupied) & occupied;
        Bitboard ours = attackers & pos.pieces(stm);
        if (pos.pinners(~stm) & occupied) ours &= ~pos.blockers_for_king(stm);
        if (!ours) break;
        res ^= 1;
        PieceType pt = PAWN;
        while (pt < KING && !(ours & pos.pieces(pt))) pt = PieceType(pt + 1);
        if (pt == KING) return (attackers & ~pos.pieces(stm)) ? res ^ 1 : res;
        if ((swap = PIECE_VALUE_MG[pt] - swap) < res) break;
        occupied ^= lsb(ours & pos.pieces(pt));
    }
    return bool(res);
}

} // namespace

TEST(Legality, PinsAndEnPassantAlongARank) {
    PositionState st;
    Position pos;
    // Knight on d2 pinned by the bishop on a5; rook on e4 pinned along the e-file by the rook on e8.
    pos.set_from_fen("4r1k1/8/8/b7/4R3/8/3N4/4K3 w - - 0 1", false, &st);
    const Move knight = make_move(SQ_D2, SQ_F3);
    EXPECT_TRUE(pos.is_pseudo_legal(knight));
    EXPECT_FALSE(pos.is_legal(knight));
    EXPECT_TRUE(pos.is_legal(make_move(SQ_E4, SQ_E8)));
    EXPECT_TRUE(pos.is_legal(make_move(SQ_E4, SQ_E6)));
    EXPECT_FALSE(pos.is_legal(make_move(SQ_E4, SQ_D4)));

    // King and enemy rook on the fifth rank with both pawns between them: en passant is illegal even
    // though nothing is pinned.
    pos.set_from_fen("8/8/8/KPp4r/8/8/8/7k w - c6 0 2", false, &st);
    ASSERT_EQ(pos.en_passant_square(), SQ_C6);
    ASSERT_EQ(pos.blockers_for_king(WHITE) & pos.pieces(WHITE), Bitboard(0));
    const Move ep = make<EN_PASSANT_MOVE>(SQ_B5, SQ_C6);
    EXPECT_TRUE(MoveList(pos).size() > 0);
    EXPECT_FALSE(pos.is_legal(ep));
    EXPECT_FALSE(MoveList(pos).contains(ep));
    // Without the rook it is legal.
    pos.set_from_fen("8/8/8/KPp5/8/8/8/7k w - c6 0 2", false, &st);
    EXPECT_TRUE(MoveList(pos).contains(ep));
}

// A rook or queen behind a castling rook that stands off its corner attacks the king's destination once
// the rook has moved. Chess960 and standard chess set up with such a rook behave alike.
TEST(Legality, CastlingWithAHiddenAttacker) {
    for (bool chess960 : {true, false}) {
        PositionState st;
        Position pos;
        pos.set_from_fen(chess960 ? "4k3/8/8/8/8/8/8/qR1K4 w B - 0 1" : "4k3/8/8/8/8/8/8/qR2K3 w Q - 0 1",
                         chess960, &st);
        const Move castle = make<CASTLING_MOVE>(pos.king_square(WHITE), SQ_B1);
        ScoredMove list[MAX_LIST_MOVES];
        ScoredMove* end = generate_moves<NON_EVASIONS>(pos, list);
        EXPECT_TRUE(in_list(list, end, castle)) << chess960;
        EXPECT_FALSE(pos.is_legal(castle)) << chess960;
        EXPECT_FALSE(MoveList(pos).contains(castle)) << chess960;
        EXPECT_FALSE(pos.is_pseudo_legal(castle)) << chess960;
    }

    PositionState st;
    Position pos;
    const Move castle = make<CASTLING_MOVE>(SQ_D1, SQ_B1);
    // A bishop behind the rook does not matter, and castling is legal.
    pos.set_from_fen("4k3/8/8/8/8/8/8/bR1K4 w B - 0 1", true, &st);
    EXPECT_TRUE(MoveList(pos).contains(castle));
    EXPECT_TRUE(pos.is_pseudo_legal(castle));
    // An attacked square on the king's path forbids castling.
    pos.set_from_fen("4k3/8/8/8/8/8/2r5/1R1K4 w B - 0 1", true, &st);
    EXPECT_FALSE(MoveList(pos).contains(castle));

    // Standard chess with both rooks off their corners: the king-side path crosses the e-file, the
    // queen-side rook hides a queen. Neither castling is legal: 19 moves.
    pos.set_from_fen("4r3/3k4/8/8/8/8/6PP/qR1K1R2 w KQ - 0 1", false, &st);
    EXPECT_EQ(MoveList(pos).size(), 19u);
    EXPECT_FALSE(MoveList(pos).contains(make<CASTLING_MOVE>(SQ_D1, SQ_F1)));
    EXPECT_FALSE(MoveList(pos).contains(make<CASTLING_MOVE>(SQ_D1, SQ_B1)));
}

TEST(Legality, CheckingCastles) {
    PositionState st;
    Position pos;
    // The rook lands on f1 facing the king on f8.
    pos.set_from_fen("5k2/8/8/8/8/8/8/4K2R w K - 0 1", false, &st);
    EXPECT_TRUE(pos.move_gives_check(make<CASTLING_MOVE>(SQ_E1, SQ_H1)));
    pos.set_from_fen("5k2/8/8/8/8/8/5P2/4K2R w K - 0 1", false, &st);
    EXPECT_FALSE(pos.move_gives_check(make<CASTLING_MOVE>(SQ_E1, SQ_H1)));
}

// Over many positions, every generated move (captures, and quiet moves onto defended squares) at
// thresholds around the usual margins: the x-ray updates of the exchange test miss no slider.
TEST(Exchange, AgreesWithRecomputedAttackers) {
    test::walk_samples(2, [&](Position& pos) {
        ScoredMove moves[MAX_LIST_MOVES];
        ScoredMove* const end = test::pseudo_legal_moves(pos, moves);
        for (const ScoredMove* p = moves; p != end; ++p)
            for (Value threshold : {-500, -100, 0, 1, 100, 500})
                ASSERT_EQ(pos.exchange_at_least(p->move, threshold),
                          plain_exchange_at_least(pos, p->move, threshold))
                    << pos.to_fen() << " " << p->move << " " << threshold;
    });
}

// Over many positions: gives-check agrees with the checkers after the move, the pseudo-legality test
// accepts exactly the generated moves, the legal list is the legal part of the pseudo-legal list, and
// the attack test of one colour agrees with the full attacker set (also with a king lifted off the board).
TEST(Legality, TestsAgreeWithGenerationAndMaking) {
    test::walk_samples(2, [&](Position& pos) {
        ScoredMove pseudo[MAX_LIST_MOVES];
        ScoredMove* const end = test::pseudo_legal_moves(pos, pseudo);
        const MoveList legal(pos);
        std::size_t legal_count = 0;
        for (const ScoredMove* p = pseudo; p != end; ++p) {
            if (pos.is_legal(p->move)) {
                ++legal_count;
                EXPECT_TRUE(legal.contains(p->move));
                EXPECT_TRUE(pos.is_pseudo_legal(p->move)) << pos.to_fen() << " " << p->move;
            }
        }
        EXPECT_EQ(legal_count, legal.size()) << pos.to_fen();

        for (Color c : {WHITE, BLACK})
            for (Bitboard occupied : {pos.pieces(), pos.pieces() ^ pos.king_square(~c)})
                for (Square s = SQ_A1; s <= SQ_H8; ++s)
                    ASSERT_EQ(pos.attacked_by(c, s, occupied),
                              (pos.attackers_of(s, occupied) & pos.pieces(c)) != 0)
                        << pos.to_fen() << " colour " << c << " square " << s;

        for (Square from = SQ_A1; from <= SQ_H8; ++from)
            for (Square to = SQ_A1; to <= SQ_H8; ++to) {
                const Move m = make_move(from, to);
                // Generated king evasions onto attacked squares fail the stricter test.
                if (pos.is_pseudo_legal(m) != in_list(pseudo, end, m)) {
                    ASSERT_TRUE(in_list(pseudo, end, m) && !pos.is_legal(m)) << pos.to_fen() << " " << m;
                }
            }

        PositionState st;
        for (const ScoredMove& sm : legal) {
            const bool check = pos.move_gives_check(sm.move);
            pos.make_move(sm.move, st);
            EXPECT_EQ(check, pos.checkers() != 0) << pos.to_fen();
            pos.unmake_move(sm.move);
        }
    });
}

TEST(Legality, PseudoLegalRejectsForeignMoves) {
    PositionState st;
    Position pos;
    pos.set_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st);
    EXPECT_FALSE(pos.is_pseudo_legal(NO_MOVE));
    EXPECT_FALSE(pos.is_pseudo_legal(NULL_MOVE));
    EXPECT_FALSE(pos.is_pseudo_legal(make_move(SQ_E7, SQ_E5)));                   // not ours
    EXPECT_FALSE(pos.is_pseudo_legal(make<PROMOTION_MOVE>(SQ_E2, SQ_E4, QUEEN))); // not in the list
    EXPECT_FALSE(pos.is_pseudo_legal(make<EN_PASSANT_MOVE>(SQ_E2, SQ_D3)));
    EXPECT_FALSE(pos.is_pseudo_legal(make<CASTLING_MOVE>(SQ_E1, SQ_H1)));
    EXPECT_FALSE(pos.is_pseudo_legal(Move(make_move(SQ_E2, SQ_E4) | (2 << 12)))); // promotion bits set
    EXPECT_TRUE(pos.is_pseudo_legal(make_move(SQ_E2, SQ_E4)));
    EXPECT_TRUE(pos.is_pseudo_legal(make_move(SQ_G1, SQ_F3)));
    EXPECT_FALSE(pos.is_pseudo_legal(make_move(SQ_F1, SQ_C4)));
}

TEST(Exchange, Thresholds) {
    struct Case {
        const char* fen;
        const char* move;
        Value threshold;
        bool expected;
    } cases[] = {
        // Pawn takes a knight defended by a pawn.
        {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0, true},
        {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 781 - 126, true},
        {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 781 - 126 + 1, false},
        // Queen takes a pawn defended by a pawn.
        {"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", "d2d5", 0, false},
        {"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", "d2d5", 126 - 2538, true},
        // Undefended rook.
        {"4k3/8/8/3r4/8/8/3Q4/4K3 w - - 0 1", "d2d5", 1276, true},
        {"4k3/8/8/3r4/8/8/3Q4/4K3 w - - 0 1", "d2d5", 1277, false},
        // A quiet move onto a square the enemy pawn attacks.
        {"4k3/8/2p5/8/8/8/8/3RK3 w - - 0 1", "d1d5", 0, false},
        {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", "d1d5", 0, true},
        // Rook x-rayed by the queen behind it wins the exchange on d5.
        {"3rk3/3r4/8/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 0, false},
        {"3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d2d5", 0, true},
        // The king captures: passes whenever the captured value reaches the threshold.
        {"4k3/8/8/8/8/2p5/3K4/8 w - - 0 1", "d2c3", 126, true},
        {"4k3/8/8/8/1b6/2p5/3K4/8 w - - 0 1", "d2c3", 126, true},
        {"4k3/8/8/8/1b6/2p5/3K4/8 w - - 0 1", "d2c3", 127, false},
        // A knight takes a pawn that only the enemy king defends, then with a second attacker.
        {"8/8/8/3k4/4p3/8/3N4/4K3 w - - 0 1", "d2e4", 0, false},
        {"8/8/8/3k4/4p3/8/3N4/4KR2 w - - 0 1", "d2e4", 0, false},
        {"8/8/8/3k4/4p3/8/3N4/4K2B w - - 0 1", "d2e4", 0, true},
        // A pinned defender does not recapture while its pinner stands.
        {"4k3/3n4/8/1B2p3/8/8/4R3/4K3 w - - 0 1", "e2e5", 0, true},
        {"4k3/3n4/8/4p3/8/8/4R3/4K3 w - - 0 1", "e2e5", 0, false},
    };
    for (const Case& c : cases) {
        PositionState st;
        Position pos;
        pos.set_from_fen(c.fen, false, &st);
        // Built from the text: a king capture onto a defended square is not legal, but has a value.
        const Move m = make_move(make_square(File(c.move[0] - 'a'), Rank(c.move[1] - '1')),
                                 make_square(File(c.move[2] - 'a'), Rank(c.move[3] - '1')));
        EXPECT_EQ(pos.exchange_at_least(m, c.threshold), c.expected)
            << c.fen << " " << c.move << " " << c.threshold;
    }

    // Promotions, en passant and castling count as an even exchange.
    PositionState st;
    Position pos;
    pos.set_from_fen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", false, &st);
    for (const char* move : {"a7a8q", "a7b8n", "a7a8r"}) {
        const Move m = test::find_move(pos, move);
        EXPECT_TRUE(pos.exchange_at_least(m, 0)) << move;
        EXPECT_FALSE(pos.exchange_at_least(m, 1)) << move;
    }
}
