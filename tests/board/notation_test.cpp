/*
 * Checks the text forms of squares, moves, scores and win/draw/loss figures, and the reading of
 * move text back into moves. Tables of fixed cases pin the exact wording, including the two ways
 * to write castling. A seeded generator then builds random positions with castling rights, plays a
 * few random moves from each, and sends every legal move through move_text and text_to_move. The
 * notation mode given to move_text must match the one the position was set up with, since
 * text_to_move takes its mode from the position.
 */
#include "board/notation.h"

#include "board/movegen.h"
#include "board/position.h"
#include "tools/placement_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Notation, SquareText) {
    EXPECT_EQ(square_text(SQ_A1), "a1");
    EXPECT_EQ(square_text(SQ_E4), "e4");
    EXPECT_EQ(square_text(SQ_H8), "h8");
}

// A castling move stores the rook's square as its target. Standard text names the square the king
// lands on instead, so e1 with h1 becomes e1g1 and b1 with a1 becomes b1c1, while the Chess960
// text keeps the rook's square. With the king on f8 and the rook on g8 the two texts coincide.
TEST(Notation, MoveTextInBothCastlingConventions) {
    const struct {
        Move move;
        const char* standard;
        const char* chess960;
    } cases[] = {
        {NO_MOVE, "(none)", "(none)"},
        {NULL_MOVE, "0000", "0000"},
        {make_move(SQ_E2, SQ_E4), "e2e4", "e2e4"},
        {make<PROMOTION_MOVE>(SQ_E7, SQ_E8, QUEEN), "e7e8q", "e7e8q"},
        {make<PROMOTION_MOVE>(SQ_B2, SQ_A1, KNIGHT), "b2a1n", "b2a1n"},
        {make<EN_PASSANT_MOVE>(SQ_E5, SQ_D6), "e5d6", "e5d6"},
        {make<CASTLING_MOVE>(SQ_E1, SQ_H1), "e1g1", "e1h1"},
        {make<CASTLING_MOVE>(SQ_E1, SQ_A1), "e1c1", "e1a1"},
        {make<CASTLING_MOVE>(SQ_E8, SQ_H8), "e8g8", "e8h8"},
        {make<CASTLING_MOVE>(SQ_B1, SQ_A1), "b1c1", "b1a1"},
        {make<CASTLING_MOVE>(SQ_F8, SQ_G8), "f8g8", "f8g8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(move_text(c.move, false), c.standard);
        EXPECT_EQ(move_text(c.move, true), c.chess960);
    }
}

TEST(Notation, TextToMoveAcceptsOnlyLegalMovesInTheModesNotation) {
    PositionState st;
    Position pos;
    pos.set_from_fen("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1", false, &st);
    EXPECT_EQ(text_to_move(pos, "e1g1"), make<CASTLING_MOVE>(SQ_E1, SQ_H1));
    EXPECT_EQ(text_to_move(pos, "e1c1"), make<CASTLING_MOVE>(SQ_E1, SQ_A1));
    // The promotion letter may be upper case, but the squares may not: E1G1 is among the refused
    // texts below.
    EXPECT_EQ(text_to_move(pos, "b7a8Q"), make<PROMOTION_MOVE>(SQ_B7, SQ_A8, QUEEN));
    EXPECT_EQ(text_to_move(pos, "b7b8n"), make<PROMOTION_MOVE>(SQ_B7, SQ_B8, KNIGHT));
    // Refused here are the other mode's castling, a promotion with no piece or an impossible one,
    // squares off the board, and text that is too short or has trailing characters.
    for (const char* bad :
         {"e1h1", "e1a1", "E1G1", "b7b8", "b7b8k", "e1e1", "", "e1", "e1g1 ", "e1g1qq", "a1a9"})
        EXPECT_EQ(text_to_move(pos, bad), NO_MOVE) << bad;

    pos.set_from_fen("r3k2r/1P6/8/8/8/8/8/R3K2R w HAha - 0 1", true, &st);
    EXPECT_EQ(text_to_move(pos, "e1h1"), make<CASTLING_MOVE>(SQ_E1, SQ_H1));
    EXPECT_EQ(text_to_move(pos, "e1a1"), make<CASTLING_MOVE>(SQ_E1, SQ_A1));
    // In Chess960 mode this would be a plain king move of two squares, which is not legal.
    EXPECT_EQ(text_to_move(pos, "e1g1"), NO_MOVE);
}

// A position with castling rights written in one of the forms a FEN may take: kings and up to two rooks
// per side on random back-rank files, a few other pieces, and a castling field of K/Q letters, file
// letters (of outer or inner rooks, or of empty squares) or both.
std::string random_castling_fen(std::mt19937& rng) {
    // Takes the remainder of the raw engine output, which the standard fixes for mt19937. The
    // library distributions may differ between platforms and would give other positions for the
    // same seed.
    auto below = [&rng](int n) { return int(rng() % unsigned(n)); };
    char board[64];
    std::fill(std::begin(board), std::end(board), ' ');
    std::string castling;
    for (int c = 0; c < 2; ++c) {
        const int back = c == 0 ? 0 : 56;
        auto piece = [c](char p) { return c == 0 ? p : char(p - 'A' + 'a'); };
        // The e-file comes up in 5 of 12 cases (1/3 + 2/3 * 1/8), since standard chess keeps
        // castling rights only for a king on that file.
        const int king = below(3) == 0 ? 4 : below(8);
        board[back + king] = piece('K');
        for (int rooks = below(3); rooks > 0; --rooks) board[back + below(8)] = piece('R');
        // A rook may have landed on the king's square, so the king is written again. Two rooks may
        // also share a square and leave just one.
        board[back + king] = piece('K');
        for (int n = below(4); n > 0; --n) {
            const int sq = back + below(8);
            // Only empty squares are filled, so the king and rooks placed above stay.
            if (board[sq] == ' ') board[sq] = piece("NBQ"[below(3)]);
        }
        // Indexes 8 to 55 leave out both back ranks, so no pawn can stand where fen_error would
        // refuse it. Later pieces may replace earlier ones.
        for (int n = below(4); n > 0; --n) board[8 + below(48)] = piece("PNBQ"[below(4)]);
        switch (below(4)) {
        case 0:
            castling += piece('K');
            castling += piece('Q');
            break;
        case 1:
            for (int f = 0; f < 8; ++f)
                if (board[back + f] == piece('R') && below(3)) castling += piece(char('A' + f));
            break;
        case 2:
            castling += piece("KQ"[below(2)]);
            // The file is drawn without looking at the board, so the letter may name an empty
            // square.
            castling += piece(char('A' + below(8)));
            break;
        default:
            break;
        }
    }
    const std::string fen = placement_text(board, ' ');
    return fen + (below(2) ? " w " : " b ") + (castling.empty() ? "-" : castling) + " - 0 1";
}

// Every legal move's text reads back as that move, in both castling conventions: the texts of one
// position are all different, and none of them names another move. Each generated position is followed
// for a few random moves, so that castling is played and rights are lost on the way.
TEST(Notation, EveryMoveTextReadsBackAsThatMove) {
    std::mt19937 rng(20260113);
    int positions = 0, castlings[2] = {0, 0};
    while (positions < 6000) {
        const std::string fen = random_castling_fen(rng);
        for (bool chess960 : {false, true}) {
            // The same text is tried in both modes and counted once for each mode that accepts it,
            // so the total may pass 6000 by one.
            if (!fen_error(fen, chess960).empty()) continue;
            ++positions;
            // Declared before the position, so the states outlive the position that points into
            // them.
            StateHistory history(1);
            Position pos;
            pos.set_from_fen(fen, chess960, &history.back());
            for (int ply = 0; ply < 8; ++ply) {
                const MoveList moves(pos);
                // Mate or stalemate ends the line early, which also keeps the remainder below from
                // dividing by zero.
                if (moves.size() == 0) break;
                for (const ScoredMove& sm : moves) {
                    // The bool serves as the index: 0 for standard, 1 for Chess960. Castling moves
                    // are counted when listed, whether or not they are played.
                    castlings[chess960] += kind_of(sm.move) == CASTLING_MOVE;
                    const std::string text = move_text(sm.move, chess960);
                    ASSERT_EQ(text_to_move(pos, text), sm.move) << pos.to_fen() << " " << text;
                }
                // Each move gets a new state of its own at the back of the history before it is
                // made.
                history.emplace_back();
                pos.make_move(moves.begin()[rng() % moves.size()].move, history.back());
            }
        }
    }
    // Without these floors the test could pass while hardly any castling move had been read back.
    EXPECT_GT(castlings[false], 500);
    EXPECT_GT(castlings[true], 1000);
}

TEST(Notation, ScoreText) {
    // Centipawns are 100 * value / 208 cut towards zero: -200 gives -96. From 31754 upwards the
    // distance to 32000 is a number of plies, rounded up to full moves: 31997 is 3 plies, so mate
    // 2, and 31754 is 246 plies, so mate 123. Negative scores mirror this.
    const std::pair<Value, const char*> cases[] = {
        {0, "cp 0"},         {-200, "cp -96"},   {208, "cp 100"},       {31753, "cp 15265"},
        {31754, "mate 123"}, {31999, "mate 1"},  {31998, "mate 1"},     {31997, "mate 2"},
        {-31998, "mate -1"}, {-32000, "mate 0"}, {-31754, "mate -123"}, {-31753, "cp -15265"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(score_text(value), text) << value;
}

TEST(Notation, WinDrawLossFiguresAddUpToOneThousand) {
    // The order is win, draw, loss, and the three figures sum to 1000, as in 417 + 577 + 6.
    EXPECT_EQ(wdl_text(0, 0), " wdl 106 788 106");
    EXPECT_EQ(wdl_text(208, 60), " wdl 417 577 6");
    EXPECT_EQ(win_rate_per_mille(100000, 10), 1000);
    EXPECT_EQ(win_rate_per_mille(-100000, 10), 0);
    for (int ply : {0, 17, 64, 240, 500})
        for (Value v = -3000; v <= 3000; v += 37) {
            // The loss rate is the win rate of the negated score. The draw figure is what remains,
            // so two rates that rounded up past 1000 would make it negative.
            int w = win_rate_per_mille(v, ply), l = win_rate_per_mille(-v, ply);
            ASSERT_GE(1000 - w - l, 0) << v << " " << ply;
            ASSERT_LE(w, 1000);
        }
}

} // namespace
