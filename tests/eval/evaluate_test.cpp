// The evaluation entry (fifty-move damping, clamping, value evaluators), the "eval" report, and the
// colour symmetry of the classical evaluation over positions from real games.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "classical_fixture.h"
#include "core/random.h"
#include "eval/evaluate.h"

using EvalTest::Evaluated;
using EvalTest::Owned;

namespace {

// A position owned by the test tables, for the public entry points.
Value white_view(const Position& pos, Value v) { return pos.side_to_move() == WHITE ? v : -v; }

} // namespace

TEST(EvaluateEntry, FiftyMoveDampingAndClamp) {
    const std::string placement = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - ";
    const Value classical = Eval::classical_value(Owned(placement + "0 4").pos);
    ASSERT_NE(classical, 0);

    struct Case {
        int counter;
        Value expected;
    };
    const Case cases[] = {
        {0, classical},
        {50, classical * 50 / 100},
        {99, classical * 1 / 100},
        {100, 0},
        // Counters past 100 are clamped: the value never changes sign.
        {150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        EXPECT_EQ(Eval::evaluate(Owned(placement + std::to_string(c.counter) + " 60").pos), c.expected);
    }
}

TEST(EvaluateEntry, ValueEvaluatorsAndClamp) {
    // King and queen against king: the endgame evaluator's value, with no tempo and no rounding.
    EXPECT_EQ(Eval::classical_value(Owned("4k3/8/8/8/8/8/8/3QK3 w - - 0 1").pos), 12597);
    EXPECT_EQ(Eval::evaluate(Owned("4k3/8/8/8/8/8/8/3QK3 b - - 0 1").pos), -12597);
    // A counter of 150 must not flip the sign of a won position.
    EXPECT_EQ(Eval::evaluate(Owned("4k3/8/8/8/8/8/8/3QK3 w - - 150 80").pos), 0);

    // Nine queens against a bare king would exceed the tablebase range: the value stops at 31507.
    EXPECT_EQ(Eval::evaluate(Owned("8/8/8/6k1/QQ6/QQ6/QQQ5/QQ5K w - - 0 1").pos), 31507);
    EXPECT_EQ(Eval::evaluate(Owned("8/8/8/6k1/QQ6/QQ6/QQQ5/QQ5K b - - 0 1").pos), -31507);
}

TEST(EvaluateEntry, TraceText) {
    EXPECT_EQ(Eval::trace(Owned("4k3/8/8/8/8/8/8/4RK2 b - - 0 1").pos, false),
              "Final evaluation: none (in check)");

    // A value evaluator leaves every row at zero; both lines show its value.
    const std::string kqk = Eval::trace(Owned("4k3/8/8/8/8/8/8/3QK3 w - - 0 1").pos, false);
    EXPECT_NE(kqk.find("       Pawns |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"), std::string::npos) << kqk;
    EXPECT_NE(kqk.find("       Total |  ----  ---- |  ----  ---- |  0.00  0.00\n"), std::string::npos) << kqk;
    EXPECT_NE(kqk.find("\nClassical evaluation: 60.56 (white side)\n"), std::string::npos) << kqk;
    EXPECT_NE(kqk.find("\nFinal evaluation:     60.56 (white side)\n"), std::string::npos) << kqk;

    // The trace computes exactly what the evaluation computes, from White's side.
    for (const char* fen : {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 4",
                            "8/5pk1/6p1/8/3P4/6P1/5PK1/8 w - - 12 50"}) {
        const Owned o(fen);
        std::ostringstream expected;
        expected.setf(std::ios::fixed);
        expected.precision(2);
        expected << "\nClassical evaluation: "
                 << Eval::to_pawns(white_view(o.pos, Eval::classical_value(o.pos)))
                 << " (white side)\n\nFinal evaluation:     "
                 << Eval::to_pawns(white_view(o.pos, Eval::evaluate(o.pos))) << " (white side)\n";
        const std::string text = Eval::trace(o.pos, false);
        ASSERT_GT(text.size(), expected.str().size());
        EXPECT_EQ(text.substr(text.size() - expected.str().size()), expected.str()) << text;
    }
}

namespace {

// FENs of an EPD or perft file: the first four or six fields of every line with a placement.
std::vector<std::string> read_fens(const std::string& path, std::size_t limit) {
    std::vector<std::string> fens;
    std::ifstream in(path);
    std::string line;
    while (fens.size() < limit && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("epd ", 0) == 0) line = line.substr(4);
        if (line.empty() || line[0] == '#' || line.find('/') == std::string::npos) continue;
        std::istringstream words(line);
        std::string word, fen;
        for (int i = 0; i < 6 && words >> word; ++i) {
            if (i >= 4 && word.find_first_not_of("0123456789") != std::string::npos) break;
            fen += (i ? " " : "") + word;
        }
        fens.push_back(fen);
    }
    return fens;
}

std::string text(Score s) {
    return "(" + std::to_string(mg_value(s)) + ", " + std::to_string(eg_value(s)) + ")";
}

// Checks one position and its colour flip: the value is negated, each term's White and Black entries
// swap (White-only rows are negated), and in both the rows add up to the total. Returns false (with a
// failure) on a mismatch.
bool symmetric(const std::string& fen, bool chess960) {
    Evaluated original(fen, chess960);
    const Value white = white_view(original.pos, original.value);
    original.pos.mirror();
    const Evaluated flipped(original.pos.to_fen(), chess960);
    const Value flipped_white = white_view(flipped.pos, flipped.value);
    if (flipped_white != -white) {
        ADD_FAILURE() << fen << ": " << white << " from White's view, flipped " << flipped_white;
        return false;
    }

    const int sided[] = {PAWN,
                         KNIGHT,
                         BISHOP,
                         ROOK,
                         QUEEN,
                         KING,
                         Eval::TERM_MOBILITY,
                         Eval::TERM_THREAT,
                         Eval::TERM_PASSED,
                         Eval::TERM_SPACE};
    const int white_only[] = {Eval::TERM_MATERIAL, Eval::TERM_IMBALANCE, Eval::TERM_WINNABLE,
                              Eval::TERM_TOTAL};
    for (const Evaluated* e : {static_cast<const Evaluated*>(&original), &flipped}) {
        Score rows = SCORE_ZERO;
        for (int t : sided) rows += e->term(t, WHITE) - e->term(t, BLACK);
        rows += e->term(Eval::TERM_MATERIAL, WHITE) + e->term(Eval::TERM_IMBALANCE, WHITE);
        if (e->term(Eval::TERM_TOTAL, WHITE) != rows + e->term(Eval::TERM_WINNABLE, WHITE)) {
            ADD_FAILURE() << fen << ": the rows add up to " << text(rows)
                          << " before winnability, the total is " << text(e->term(Eval::TERM_TOTAL, WHITE));
            return false;
        }
    }
    for (int t : sided)
        if (flipped.term(t, BLACK) != original.term(t, WHITE) ||
            flipped.term(t, WHITE) != original.term(t, BLACK)) {
            ADD_FAILURE() << fen << ": term " << t << " is " << text(original.term(t, WHITE)) << " / "
                          << text(original.term(t, BLACK)) << ", flipped " << text(flipped.term(t, WHITE))
                          << " / " << text(flipped.term(t, BLACK));
            return false;
        }
    for (int t : white_only)
        if (flipped.term(t, WHITE) != -original.term(t, WHITE)) {
            ADD_FAILURE() << fen << ": term " << t << " is " << text(original.term(t, WHITE)) << ", flipped "
                          << text(flipped.term(t, WHITE));
            return false;
        }
    return true;
}

// Plays pseudo-random legal moves from each position and checks the symmetry at every ply, so that
// endgames, promotions and unusual material are covered too.
int check_symmetry(const std::vector<std::string>& fens, bool chess960, int plies, long* checked = nullptr) {
    XorShiftRandom random(0x9E3779B97F4A7C15ULL);
    int failures = 0;
    for (const std::string& fen : fens) {
        std::vector<PositionState> states(plies + 1);
        Owned game(fen, chess960);
        for (int ply = 0; ply <= plies && failures < 10; ++ply) {
            if (!symmetric(game.pos.to_fen(), chess960)) ++failures;
            if (checked) ++*checked;
            const MoveList moves(game.pos);
            if (moves.size() == 0 || ply == plies) break;
            game.pos.make_move(moves.begin()[random.next() % moves.size()].move, states[ply]);
        }
    }
    return failures;
}

std::string data_path(const char* name) { return std::string(VORNHELM_TEST_DATA) + "/" + name; }

} // namespace

TEST(EvaluateSymmetry, BookAndPerftPositions) {
    const std::vector<std::string> book = read_fens(data_path("eval_positions.epd"), 300);
    ASSERT_EQ(book.size(), 300u);
    EXPECT_EQ(check_symmetry(book, false, 60), 0);

    const std::vector<std::string> tricky = read_fens(data_path("perft/tricky.perft"), 100);
    ASSERT_FALSE(tricky.empty());
    EXPECT_EQ(check_symmetry(tricky, true, 40), 0);

    const std::vector<std::string> chess960 = read_fens(data_path("perft/chess960.perft"), 100);
    ASSERT_FALSE(chess960.empty());
    EXPECT_EQ(check_symmetry(chess960, true, 40), 0);
}

// Every position of the files named in VORNHELM_SYMMETRY_FILES (separated by ':', a "960:" prefix for
// Chess960 files); run by scripts/eval_symmetry.sh, skipped otherwise.
TEST(EvaluateSymmetrySlow, FilesFromEnvironment) {
    const char* files = std::getenv("VORNHELM_SYMMETRY_FILES");
    if (!files) GTEST_SKIP() << "VORNHELM_SYMMETRY_FILES is not set";
    std::istringstream list(files);
    std::string path;
    while (std::getline(list, path, ':')) {
        const bool chess960 = path == "960";
        if (chess960 && !std::getline(list, path, ':')) break;
        const std::vector<std::string> fens = read_fens(path, SIZE_MAX);
        ASSERT_FALSE(fens.empty()) << path;
        long checked = 0;
        EXPECT_EQ(check_symmetry(fens, chess960, 60, &checked), 0) << path;
        std::printf("%s: %zu positions and up to 60 random plies from each, %ld positions checked\n",
                    path.c_str(), fens.size(), checked);
    }
}
