/*
 * Checks two pieces of the opening generator: the numbering of the Chess960 start positions and
 * the reading of a request line. The first test walks through all 960 numbers and holds each
 * position to the rules of Chess960, while a set shows that none repeats. The second runs a table
 * of argument lines through Genfens::parse_request, which reports a refusal as a non-empty error
 * text.
 */
#include "frontend/genfens.h"

#include <gtest/gtest.h>

#include <set>

#include "board/position.h"

namespace {

TEST(GenfensChess960, NumbersGiveEveryStartPositionOnce) {
    // Number 518 is the orthodox start position.
    EXPECT_EQ(Genfens::chess960_start_fen(518), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(Genfens::chess960_start_fen(0), "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1");
    std::set<std::string> seen;
    for (int n = 0; n < 960; ++n) {
        const std::string fen = Genfens::chess960_start_fen(n);
        ASSERT_EQ(fen_error(fen, true), "") << fen;
        const std::string back = fen.substr(0, 8);
        // The first and last occurrence give the two bishops and the two rooks. For number 0,
        // "bbqnnrkr", the bishops stand on files 0 and 1, so on opposite colours, and the king on
        // file 6 lies between rooks on 5 and 7.
        const auto b1 = back.find('b'), b2 = back.rfind('b'), r1 = back.find('r'), r2 = back.rfind('r');
        EXPECT_NE(b1 % 2, b2 % 2) << fen;
        EXPECT_TRUE(r1 < back.find('k') && back.find('k') < r2) << fen;
        // "KQkq" names the outermost rooks, which here are the only ones: all four rights hold.
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, true, &st);
        for (CastlingRights cr : {WHITE_KING_SIDE, WHITE_QUEEN_SIDE, BLACK_KING_SIDE, BLACK_QUEEN_SIDE})
            EXPECT_TRUE(pos.can_castle(cr)) << fen;
        seen.insert(back);
    }
    // 960 numbers giving 960 different back ranks means that no two numbers share one.
    EXPECT_EQ(seen.size(), 960u);
}

// For a refused line only args and usable count. A plies of -1 means that the line gave no number.
struct RequestCase {
    const char* args;
    bool usable;
    std::int64_t count;
    std::uint64_t seed;
    const char* book;
    int plies;
};

TEST(GenfensRequest, ArgumentsInTheFrameworksOrder) {
    // The limits are tested on both sides: a count of 100000000 passes and one more fails, plies
    // of 100 pass and 101 fail. A negative seed is refused rather than wrapped round, and of
    // several trailing numbers the first one counts.
    const RequestCase cases[] = {
        {"4 seed 9 book None", true, 4, 9, "", -1},
        {"100 seed 18446744073709551615 book Books/UHO.epd 6", true, 100, 18446744073709551615ull,
         "Books/UHO.epd", 6},
        {"0 seed 0 book none 0", true, 0, 0, "", 0},
        {"4 seed 9 book None 100", true, 4, 9, "", 100},
        {"4 seed 9 book None 101", false, 0, 0, "", 0},
        {"4 seed 9 book None -1", false, 0, 0, "", 0},
        {"4 seed 9 book None 2 3", true, 4, 9, "", 2},
        {"4 seed 9 book None randomplies 6", true, 4, 9, "", 6},
        {"4 seed 9 book None randomplies=6 other=2", true, 4, 9, "", 6},
        {"4 seed 9 book None words but no number", true, 4, 9, "", -1},
        {"4 seed 9 book None plies=200", false, 0, 0, "", 0},
        {"-4 seed 9 book None", false, 0, 0, "", 0},
        {"100000000 seed 9 book None", true, 100000000, 9, "", -1},
        {"100000001 seed 9 book None", false, 0, 0, "", 0},
        {"99999999999999999999 seed 9 book None", false, 0, 0, "", 0},
        {"4 seed -9 book None", false, 0, 0, "", 0},
        {"4 seed 9x book None", false, 0, 0, "", 0},
        {"4 book None seed 9", false, 0, 0, "", 0},
        {"4 seed 9 book", false, 0, 0, "", 0},
        {"", false, 0, 0, "", 0},
    };
    for (const RequestCase& c : cases) {
        std::istringstream args(c.args);
        Genfens::Request request;
        const std::string error = Genfens::parse_request(args, request);
        EXPECT_EQ(error.empty(), c.usable) << c.args << ": " << error;
        // After a refusal, expected or not, the request has nothing worth comparing; an unexpected
        // one has already been reported above.
        if (!c.usable || !error.empty()) continue;
        EXPECT_EQ(request.count, c.count) << c.args;
        EXPECT_EQ(request.seed, c.seed) << c.args;
        EXPECT_EQ(request.book, c.book) << c.args;
        EXPECT_EQ(request.random_plies, c.plies) << c.args;
    }
}

} // namespace
