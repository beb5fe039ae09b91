/*
 * Tests how positions are read, written, checked, mirrored and displayed, along with the hash key,
 * cuckoo and piece-square tables they rest on. Much of it works by round trip: a FEN is read into
 * a Position and written again, and the text shows which fields were kept, dropped or normalised.
 * Tables of cases pin the rules for en passant, castling letters, counters and the errors of
 * fen_error. The last test mutates sample FENs at random and puts the accepted ones through
 * generation, writing and mirroring. Each Position works on a PositionState owned by the test, so
 * that state has to live as long as the position is used.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "core/random.h"
#include "eval/psqt.h"
#include "tests/board/board_test_util.h"

namespace {

const std::string START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace

TEST(Position, StartPositionKeyAndDisplay) {
    PositionState st;
    Position pos;
    pos.set_from_fen(START_FEN, false, &st);
    // Fixes the hash keys themselves: a change in how the random keys are drawn, or in their
    // order, shows up here.
    EXPECT_EQ(pos.key(), 0x8F8F01D4562F59FBULL);
    EXPECT_EQ(pos.to_fen(), START_FEN);
    EXPECT_EQ(pos.game_ply(), 0);
    // The two armies mirror each other and black's table entries are negated, so the sum cancels
    // out.
    EXPECT_EQ(pos.psq_score(), SCORE_ZERO);
    std::ostringstream os;
    write_position_display(os, pos);
    EXPECT_NE(os.str().find("\nKey: 8F8F01D4562F59FB\nCheckers: "), std::string::npos);
    // The top border is 36 characters: two newlines, one space and 33 for eight cells with their
    // edges.
    EXPECT_EQ(os.str().substr(0, 36), "\n +---+---+---+---+---+---+---+---+\n");
}

// Every reversible move of a piece other than a pawn is in the cuckoo tables exactly once, in one of the
// two slots of its key, and the key is the one that move makes.
TEST(Position, CuckooTablesHoldEveryReversibleMoveOnce) {
    int stored = 0;
    for (int i = 0; i < CUCKOO_SIZE; ++i) {
        const Move m = CuckooMoves[i];
        if (m == NO_MOVE) {
            // An unused slot holds key 0 together with NO_MOVE.
            EXPECT_EQ(CuckooKeys[i], Key(0));
            continue;
        }
        ++stored;
        const Key key = CuckooKeys[i];
        // An entry may sit in either of its two slots, so a lookup has to try both.
        EXPECT_TRUE(cuckoo_slot1(key) == i || cuckoo_slot2(key) == i) << i;
        const Square s1 = from_square(m), s2 = to_square(m);
        // A move and its reverse have the same key, since XOR doesn't depend on order. Each pair
        // of squares is therefore stored once, from the lower square.
        EXPECT_LT(s1, s2);
        // Counts the pieces that could have made this entry: the key must match, and the piece
        // must reach s2 from s1 on an empty board. Exactly one match also shows that no two pieces
        // share a key.
        int makers = 0;
        for (Piece pc :
             {W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING})
            makers += (PieceSquareKeys[pc][s1] ^ PieceSquareKeys[pc][s2] ^ SideKey) == key &&
                      (PseudoAttacks[type_of(pc)][s1] & s2);
        EXPECT_EQ(makers, 1) << i;
    }
    // On an empty board the square pairs are 168 for knights, 280 for bishops, 448 for rooks, 728
    // for queens and 210 for kings. That makes 1834 for each colour and 3668 for both.
    EXPECT_EQ(stored, 3668);
}

TEST(PieceSquareTable, Entries) {
    using Eval::PieceSquareTable;
    EXPECT_EQ(PieceSquareTable[W_KNIGHT][SQ_A1], make_score(606, 758));
    // Black's entry is white's for the square mirrored by rank, with the sign changed, so scores
    // are from white's side.
    EXPECT_EQ(PieceSquareTable[B_KNIGHT][SQ_A8], make_score(-606, -758));
    EXPECT_EQ(PieceSquareTable[W_KING][SQ_E1], make_score(198, 76));
    EXPECT_EQ(PieceSquareTable[W_PAWN][SQ_D4], make_score(146, 204));
    EXPECT_EQ(PieceSquareTable[W_PAWN][SQ_E4], make_score(166, 195));
    EXPECT_EQ(PieceSquareTable[W_PAWN][SQ_A2], make_score(129, 198));
    EXPECT_EQ(PieceSquareTable[W_BISHOP][SQ_C1], make_score(819, 889));
    EXPECT_EQ(PieceSquareTable[W_QUEEN][SQ_D1], make_score(2542, 2656));
    EXPECT_EQ(PieceSquareTable[W_ROOK][SQ_H1], make_score(1245, 1371));
    EXPECT_EQ(PieceSquareTable[W_ROOK][SQ_A1], PieceSquareTable[W_ROOK][SQ_H1]);
    // These indexes belong to no piece and must score zero.
    for (int pc : {0, 7, 8, 15})
        for (Square s = SQ_A1; s <= SQ_H8; ++s) EXPECT_EQ(PieceSquareTable[pc][s], SCORE_ZERO);
    for (int pc = W_PAWN; pc <= W_KING; ++pc)
        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            // Black pieces sit 8 above the white ones, so pc + 8 is the same type in the other
            // colour.
            EXPECT_EQ(PieceSquareTable[pc + 8][flip_rank(s)], -PieceSquareTable[pc][s]);
            // Pawns are left out because their values differ between the two wings: d4 holds (146,
            // 204) and e4 (166, 195).
            if (pc != W_PAWN) {
                EXPECT_EQ(PieceSquareTable[pc][flip_file(s)], PieceSquareTable[pc][s]);
            }
        }
}

namespace {

// Reads a FEN and writes it again in the same castling mode, so the result shows how the position
// understood the text.
std::string round_trip(const std::string& fen, bool chess960 = false) {
    PositionState st;
    Position pos;
    return pos.set_from_fen(fen, chess960, &st).to_fen();
}

} // namespace

// These texts are already in the form to_fen writes, so they must come back unchanged, including
// the counters 37 and 80.
TEST(Position, FenRoundTrip) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 3",
        "4k3/8/8/8/8/8/8/4K2R b K - 37 80",
    };
    for (const char* fen : fens) EXPECT_EQ(round_trip(fen), fen);
}

// An en passant square that can't be used is dropped without an error. Otherwise one position
// could have two texts, depending on whether the last move was a double push.
TEST(Position, EnPassantFieldKeptOnlyWhenACaptureIsPossible) {
    struct Case {
        const char* fen;
        const char* written;
    } cases[] = {
        // Wrong rank for the side to move.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - e3 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
        // Capturable: white pawn e5, black pawn d5, d6 and d7 empty.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"},
        // No white pawn beside it.
        {"4k3/8/8/3p4/8/8/8/4K3 w - d6 0 1", "4k3/8/8/3p4/8/8/8/4K3 w - - 0 1"},
        // d7 occupied: the black pawn cannot have come from there.
        {"4k3/3n4/8/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/3n4/8/3pP3/8/8/8/4K3 w - - 0 1"},
        // Off the board or truncated.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - i6 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d9 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(round_trip(c.fen), c.written) << c.fen;
}

TEST(Position, MissingAndOutOfRangeCounters) {
    PositionState st;
    Position pos;
    pos.set_from_fen("4k3/8/8/8/8/8/8/4K3 b - -", false, &st);
    EXPECT_EQ(pos.fifty_move_count(), 0);
    // A missing move number counts as 1. The ply is 2 * (move - 1), plus 1 with black to move,
    // hence 1 here.
    EXPECT_EQ(pos.game_ply(), 1);
    pos.set_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 2000000000", false, &st);
    // The move number is capped at 1000000 before it is doubled. Doubling 2000000000 directly
    // would overflow a 32-bit int.
    EXPECT_GT(pos.game_ply(), 0);
    EXPECT_EQ(pos.game_ply(), 2 * (1000000 - 1));
    pos.set_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 -7", false, &st);
    // The text has too many digits for an integer type, and the count ends at its cap of 1000. The
    // move number -7 is raised so that the ply is 0.
    EXPECT_EQ(pos.fifty_move_count(), 1000);
    EXPECT_EQ(pos.game_ply(), 0);
    pos.set_from_fen("4k3/8/8/8/8/8/8/4K3 w - - -5 10", false, &st);
    EXPECT_EQ(pos.fifty_move_count(), 0);
    // A negative fifty-move count becomes 0, and the field after it is still read: 2 * (10 - 1) =
    // 18.
    EXPECT_EQ(pos.game_ply(), 18);
}

// Reading accepts K/Q and file letters in both modes. Writing uses file letters in Chess960 and
// K/Q in standard chess where the rook is the outermost one, so the written text may differ from
// the one read.
TEST(Position, CastlingLetters) {
    struct Case {
        const char* fen;
        bool chess960;
        const char* written;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", true, "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"},
        // Inner rooks named by file; K/Q take the outermost rook.
        {"1r2k1r1/8/8/8/8/8/8/RR2K1RR w GBgb - 0 1", true, "1r2k1r1/8/8/8/8/8/8/RR2K1RR w GBgb - 0 1"},
        {"1r2k1r1/8/8/8/8/8/8/RR2K1RR w KQ - 0 1", true, "1r2k1r1/8/8/8/8/8/8/RR2K1RR w HA - 0 1"},
        // Standard chess writes K/Q only for the outermost rook: an inner rook's right keeps its file,
        // or the text would read back as another position (the search's copies of the root are read so).
        {"1r2k1r1/8/8/8/8/8/8/RR2K1RR w GBgb - 0 1", false, "1r2k1r1/8/8/8/8/8/8/RR2K1RR w GBkq - 0 1"},
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", false, "4k3/8/8/8/8/8/8/4K1RR w G - 0 1"},
        // A letter without its rook, a scan that finds no rook, a king off its first rank: no right.
        {"4k3/8/8/8/8/8/8/4K3 w A - 0 1", false, "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", false, "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/4K3/R7 w Q - 0 1", false, "4k3/8/8/8/8/8/4K3/R7 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/r3K3 w Q - 0 1", false, "4k3/8/8/8/8/8/8/r3K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/R3K3 w Qx- - 0 1", false, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"},
        // Standard chess castles only a king on e1 or e8; Chess960 any king between its rooks.
        {"2rkr3/2p1p3/8/8/8/8/8/R1K5 w Q - 0 1", false, "2rkr3/2p1p3/8/8/8/8/8/R1K5 w - - 0 1"},
        {"2rkr3/2p1p3/8/8/8/8/8/R1K5 w Q - 0 1", true, "2rkr3/2p1p3/8/8/8/8/8/R1K5 w A - 0 1"},
        {"r2k3r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", false, "r2k3r/8/8/8/8/8/8/R2K3R w - - 0 1"},
        {"r2k3r/8/8/8/8/8/8/R3K2R b HAha - 0 1", false, "r2k3r/8/8/8/8/8/8/R3K2R b KQ - 0 1"},
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", false,
         "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w - - 0 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(round_trip(c.fen, c.chess960), c.written) << c.fen;

    PositionState st;
    Position pos;
    pos.set_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", true, &st);
    EXPECT_EQ(pos.castling_rook_square(WHITE_KING_SIDE), SQ_H1);
    EXPECT_EQ(pos.castling_rook_square(WHITE_QUEEN_SIDE), SQ_A1);
    EXPECT_EQ(pos.castling_rook_square(BLACK_KING_SIDE), SQ_H8);
    EXPECT_EQ(pos.castling_rook_square(BLACK_QUEEN_SIDE), SQ_A8);
    // The squares b1, c1 and d1 are empty, so the queen side is free. In the next position a
    // knight on b1 stands between rook and king and blocks it, although the right itself remains.
    EXPECT_FALSE(pos.castling_blocked(WHITE_QUEEN_SIDE));
    pos.set_from_fen("r3k2r/8/8/8/8/8/8/RN2K2R w HAha - 0 1", true, &st);
    EXPECT_TRUE(pos.castling_blocked(WHITE_QUEEN_SIDE));
}

TEST(Position, FlipTwiceRestoresTheFen) {
    for (const std::string& fen : test::sample_fens()) {
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, false, &st);
        const std::string original = pos.to_fen();
        pos.mirror();
        // Mirroring passes the move to the other side, so the text changes even for a symmetrical
        // placement.
        EXPECT_NE(pos.to_fen(), original);
        pos.mirror();
        EXPECT_EQ(pos.to_fen(), original);
    }
    PositionState st;
    Position pos;
    pos.set_from_fen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false, &st);
    pos.mirror();
    // Ranks are reversed and colours swapped, while files stay: the en passant square f6 becomes
    // f3. The castling field stays KQkq because both sides had both rights, and the counters are
    // kept.
    EXPECT_EQ(pos.to_fen(), "rnbqkbnr/pppp1ppp/8/8/3PpP2/8/PPP1P1PP/RNBQKBNR b KQkq f3 0 3");
}

TEST(Position, DisplayListsEveryChecker) {
    PositionState st;
    Position pos;
    pos.set_from_fen("4k3/8/5N2/8/8/8/8/4R1K1 b - - 0 1", false, &st);
    std::ostringstream os;
    write_position_display(os, pos);
    const std::string text = os.str();
    // The rook gives check along the open e-file and the knight from f6. Checkers are listed in
    // square order, each followed by a space, and no newline ends the text. The expected tail is
    // 17 characters long.
    EXPECT_EQ(text.substr(text.size() - 17), "\nCheckers: e1 f6 ");
}

// The code names the strong side's pieces first, then the other side's from the second K on, and
// the v between them is optional. The strong side is placed on the second rank and the weak side
// on the seventh, whatever the colours, and white is to move.
TEST(Position, EndgameCodes) {
    struct Case {
        const char* code;
        Color strong;
        const char* fen;
    } cases[] = {
        {"KBPKN", WHITE, "8/kn6/8/8/8/8/KBP5/8 w - - 0 10"},
        {"KBPKN", BLACK, "8/KN6/8/8/8/8/kbp5/8 w - - 0 10"},
        {"KRvK", WHITE, "8/k7/8/8/8/8/KR6/8 w - - 0 10"},
        {"KQQQvKRR", WHITE, "8/krr5/8/8/8/8/KQQQ4/8 w - - 0 10"},
    };
    for (const Case& c : cases) {
        PositionState st;
        Position pos;
        EXPECT_EQ(pos.set_from_endgame_code(c.code, c.strong, &st).to_fen(), c.fen) << c.code;
        PositionState st2;
        Position same;
        same.set_from_fen(c.fen, false, &st2);
        // The material key must not depend on the way the position was set up, or a lookup by a
        // code's key would miss positions from play.
        EXPECT_EQ(pos.material_key(), same.material_key());
    }
}

TEST(Position, FenCheckRefusesWhatCannotBeALegalPosition) {
    // The last text is at the limit: black has 16 pieces, and eight of the nine queens account for
    // the eight missing pawns. Its black king is in check from h7, which is allowed because black
    // is to move.
    const char* good[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "4k3/8/8/8/8/8/8/4K3 w - -",
        "k7/pp6/8/8/8/8/8/QQQQQQQK w - - 0 1", // seven queens, no pawns
        "8/6kR/8/8/8/bq6/1rqqqqqq/K1nqnbrq b - -",
    };
    for (const char* fen : good) EXPECT_EQ(fen_error(fen), "") << fen;

    // Some texts break more than one rule, so the table also fixes which error comes first. The
    // empty board lacks both kings but names the white one, and sixteen queens and a king fail on
    // the piece count before the promotion count. Ten queens alone pass the piece count but need
    // nine promotions from eight pawns.
    struct Bad {
        const char* fen;
        const char* error;
    } bad[] = {
        {"", "fewer than 8 ranks"},
        {"8/8/8/8/8/8/8/8 w - - 0 1", "not exactly one white king"},
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", "not exactly one white king"},
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "not exactly one white king"},
        {"4k2k/8/8/8/8/8/8/4K3 w - - 0 1", "not exactly one black king"},
        {"rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rank 8 runs off the board"},
        {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rank 7 runs off the board"},
        {"9/4k3/8/8/8/8/8/4K3 w - - 0 1", "rank 8 runs off the board"},
        {"4k3/7/8/8/8/8/8/4K3 w - - 0 1", "rank 7 does not hold 8 squares"},
        {"8/8/8/8/8/8/8/8/K6k w - - 0 1", "more than 8 ranks"},
        {"4k3/8/8/8/8/8/8/4K3/ w - - 0 1", "more than 8 ranks"},
        {"4k2P/8/8/8/8/8/8/4K3 w - - 0 1", "pawn on the first or last rank"},
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", "pawn on the first or last rank"},
        {"4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1", "more than 8 black pawns"},
        {"QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K6k w - - 0 1", "more than 16 white pieces"},
        {"QQQQQQQQ/QQ6/8/8/8/8/8/K6k w - - 0 1", "more promoted white pieces than missing pawns"},
        {"4k3/8/8/8/8/8/PPPPPPPP/RRRK4 w - - 0 1", "more promoted white pieces than missing pawns"},
        {"4k3/8/8/8/8/8/8/4QK2 w - - 0 1", "the side not to move is in check"},
        {"4k3/8/8/8/8/8/3p4/4K3 b - - 0 1", "the side not to move is in check"},
    };
    for (const Bad& b : bad) EXPECT_EQ(fen_error(b.fen), b.error) << b.fen;
}

TEST(Position, MalformedPlacementIsReadSafely) {
    // Refused by fen_error, but reading such text must still stay inside the board.
    const char* fens[] = {"rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "8/8/8/8/8/8/8/8/K6k/pppp w - - 0 1", "99999999/k w", "K/////////////// w"};
    for (const char* fen : fens) {
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, false, &st);
        // Overlong ranks and surplus ranks must not leave more pieces counted than the board has
        // squares.
        EXPECT_LE(pos.count_all(), 64);
    }
}

// Mutated FENs: whatever fen_error accepts stands up to generation, making moves, writing and flipping.
TEST(Position, AcceptedMutatedFensAreSafe) {
    // Besides pieces and digits it holds separators, castling and en passant characters, and the
    // digits 9 and 0, so mutations reach each field and also produce invalid rank lengths.
    const std::string alphabet = "KQRBNPkqrbnp12345678/ -wb0abcdefgh9";
    // The fixed seed makes a failure repeat with the same texts.
    XorShiftRandom rng(20261220);
    int accepted = 0;
    for (int n = 0; n < 3000; ++n) {
        const std::vector<std::string>& fens = test::sample_fens();
        std::string fen = fens[rng.next() % fens.size()];
        // One to three edits are applied in turn, each a replacement, an insertion or a deletion
        // at a random place.
        for (int k = 1 + int(rng.next() % 3); k > 0; --k) {
            const std::size_t i = rng.next() % fen.size();
            const char c = alphabet[rng.next() % alphabet.size()];
            switch (rng.next() % 3) {
            case 0:
                fen[i] = c;
                break;
            case 1:
                fen.insert(fen.begin() + std::ptrdiff_t(i), c);
                break;
            default:
                // The last character is never deleted, since an empty text would make the next
                // remainder divide by zero.
                if (fen.size() > 1) fen.erase(i, 1);
            }
        }
        const bool chess960 = rng.next() % 2;
        // Refused texts are skipped and not counted, so the promises below hold just for what
        // fen_error lets through in the same mode.
        if (!fen_error(fen, chess960).empty()) continue;
        ++accepted;
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, chess960, &st);
        ASSERT_TRUE(pos.is_consistent()) << fen;
        const std::string written = pos.to_fen();
        // What to_fen writes must be acceptable input again in the same mode.
        EXPECT_EQ(fen_error(written, chess960), "") << fen;
        // No count is known for a random position, so the result is ignored. The call runs
        // generation, making and unmaking, and the next check shows that the position came back
        // unchanged.
        perft(pos, 2);
        EXPECT_EQ(pos.to_fen(), written);
        pos.mirror();
        // Checked between the two mirrors as well, because a fault in the mirrored state could
        // cancel out on the way back.
        ASSERT_TRUE(pos.is_consistent()) << fen;
        pos.mirror();
        EXPECT_EQ(pos.to_fen(), written) << fen;
    }
    // Guards against a fen_error so strict that hardly any mutated text would reach the checks
    // above.
    EXPECT_GT(accepted, 300);
}
