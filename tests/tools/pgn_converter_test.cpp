/*
 * Checks how PgnData reads two kinds of text in a game record: the score in a move comment and a
 * move in short algebraic notation. Both tests walk a table of inputs and expected results,
 * refusals included, and name the failing input. Scores are also checked in a round trip, from
 * printed centipawns to a value that score_text prints alike. Moves are compared as text, so the
 * chess960 flag goes both to the position and to move_text.
 */
#include "tools/pgn/pgn_converter.h"

#include <gtest/gtest.h>

#include "board/notation.h"

namespace {

struct CommentCase {
    const char* comment;
    bool scored;
    bool mate;
    // Compared only when the comment holds a score that is not a mate; the zeros in the other rows
    // are fillers.
    Value score;
};

TEST(PgnComments, ScoresInPawnsMatesAndCommentsWithout) {
    // A point needs digits on both sides, so "+.35/4" and "+0./4" fail, and a slash needs a depth
    // after it.
    const CommentCase cases[] = {
        {"+0.35/14 0.051s", true, false, 73}, // 35 cp: the middle of 73..74, which print as 35
        {"-0.35/14 0.051s", true, false, -73},
        {"0.00/1 0.001s", true, false, 0},
        {"-0.00/9", true, false, 0},
        {"+1.5/3", true, false, 313},
        {"+1.005/3", true, false, 211},  // rounded to 101 cp
        {"+0.35 1.2s", true, false, 73}, // no depth, but signed
        {" +2.00/20", true, false, 417},
        {"+M5/20 0.2s", true, true, 0},
        {"-M1/1 0.0s", true, true, 0},
        {"+#3/4", true, true, 0},
        {"+12345678.00/4", true, false, INFINITE_VALUE}, // beyond any evaluation: a decided game
        {"0.051s", false, false, 0},
        {"0.35 0.051s", false, false, 0}, // unsigned and without depth: taken for a time
        {"book", false, false, 0},
        {"", false, false, 0},
        {"+0.35/", false, false, 0},
        {"+0.35/x", false, false, 0},
        {"+.35/4", false, false, 0},
        {"+0./4", false, false, 0},
        {"+M/4", false, false, 0},
        {"+0.3a/4", false, false, 0},
    };
    for (const CommentCase& c : cases) {
        Value score = 0;
        bool mate = false;
        EXPECT_EQ(PgnData::read_comment_score(c.comment, score, mate), c.scored) << c.comment;
        if (!c.scored) continue;
        EXPECT_EQ(mate, c.mate) << c.comment;
        if (!c.mate) {
            EXPECT_EQ(score, c.score) << c.comment;
        }
    }
    // Every score the engine prints comes back as a value that prints the same.
    for (Value v = -3000; v <= 3000; v += 7) {
        // The division truncates towards zero. The sign is written apart because abs(cp) / 100
        // loses it: cp -5 becomes "-0.05", and cp 105 needs the padding zero to give "+1.05".
        const int cp = v * 100 / PAWN_VALUE_EG;
        const std::string text = (cp < 0 ? "-" : "+") + std::to_string(std::abs(cp) / 100) + "." +
                                 (std::abs(cp) % 100 < 10 ? "0" : "") + std::to_string(std::abs(cp) % 100) +
                                 "/10";
        Value score = 0;
        bool mate = true;
        ASSERT_TRUE(PgnData::read_comment_score(text, score, mate)) << text;
        EXPECT_EQ(score_text(score), "cp " + std::to_string(cp)) << text;
    }
}

struct SanCase {
    const char* fen;
    bool chess960;
    const char* san;
    const char* move; // "" when no move or more than one fits
};

TEST(PgnMoves, StandardAlgebraicNotation) {
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char* knights = "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1";
    // Both rooks stand on the a-file, so a file letter cannot tell them apart; only the rank digit
    // can.
    const char* rooks = "3rk3/8/8/R7/8/8/8/R3K3 w - - 0 1";
    const char* promote = "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1";
    const char* castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const char* fischer = "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1";
    // The capture sign is not held against the board: Nfxd2 finds f1d2 though d2 is empty. A
    // promotion that names no piece is refused, not taken for a queen, and castling needs the
    // right as well as free squares.
    const SanCase cases[] = {
        {start, false, "e4", "e2e4"},
        {start, false, "e4!?", "e2e4"},
        {start, false, "Nf3", "g1f3"},
        {start, false, "Ngf3", "g1f3"},
        {start, false, "Ng1f3", "g1f3"},
        {start, false, "Nc4", ""},
        {start, false, "e5", ""},
        {start, false, "Ke2", ""},
        {start, false, "", ""},
        {start, false, "x", ""},
        {start, false, "e4e5", ""},
        {knights, false, "Nd2", ""},
        {knights, false, "Nbd2", "b1d2"},
        {knights, false, "Nfd2", "f1d2"},
        {knights, false, "Nfxd2", "f1d2"},
        {rooks, false, "Ra3", ""},
        {rooks, false, "R1a3", "a1a3"},
        {rooks, false, "R5a3", "a5a3"},
        {promote, false, "a8=Q", "a7a8q"},
        {promote, false, "a8Q+", "a7a8q"},
        {promote, false, "a8=n", "a7a8n"},
        {promote, false, "axb8=R", "a7b8r"},
        {promote, false, "a8", ""},
        {promote, false, "a8=K", ""},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "exd6", "e5d6"},
        {castle, false, "O-O", "e1g1"},
        {castle, false, "0-0-0", "e1c1"},
        {castle, false, "O-O-O+", "e1c1"},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", false, "O-O", ""},
        {fischer, true, "O-O", "g1h1"},
        {fischer, true, "O-O-O", "g1b1"},
        {fischer, false, "Kf1", "g1f1"},
    };
    for (const SanCase& c : cases) {
        PositionState st;
        Position pos;
        pos.set_from_fen(c.fen, c.chess960, &st);
        const Move m = PgnData::san_to_move(pos, c.san);
        // A refused move becomes an empty string, so one comparison covers both outcomes. Under
        // chess960 castling is written as the king going to its own rook, g1h1, otherwise as its
        // two-square step, e1g1.
        EXPECT_EQ(m == NO_MOVE ? std::string() : move_text(m, c.chess960), c.move) << c.fen << " " << c.san;
    }
}

} // namespace
