/*
 * Checks the list of UCI commands that Bench::build_bench_commands makes from a bench argument
 * line and the FEN of the current position. Each test feeds the line through a string stream and
 * compares the resulting commands, whole or at chosen places. The fixed order is what matters:
 * thread count and hash size first, then "ucinewgame", then the commands of each position, and
 * last a line that turns the network evaluation back on. No search runs here; the commands are
 * only text.
 */
#include "frontend/bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The FEN matters only when the arguments ask for "current"; with the built-in positions or a file
// it does not show up in the commands.
std::vector<std::string> commands_for(const std::string& args,
                                      const std::string& fen = "8/8/8/8/8/8/8/K6k w - - 0 1") {
    std::istringstream in(args);
    return Bench::build_bench_commands(fen, in);
}

long count_starting(const std::vector<std::string>& commands, const std::string& prefix) {
    // Searching backwards from index 0 can match only at index 0, so this is a prefix test that
    // does not scan the rest of the string.
    return std::count_if(commands.begin(), commands.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

TEST(BenchCommands, DefaultsRunTheBuiltInPositionsToDepthThirteen) {
    const auto commands = commands_for("");
    // Three setup commands, three UCI_Chess960 switches (off, on, off), three commands for each of
    // 47 positions and one closing option: 3 + 3 + 141 + 1 = 148. This must be an ASSERT, since
    // the fixed indices below need a list that long.
    ASSERT_EQ(commands.size(), 3u + 3 + 47 * 3 + 1);
    EXPECT_EQ(commands[0], "setoption name Threads value 1");
    EXPECT_EQ(commands[1], "setoption name Hash value 16");
    EXPECT_EQ(commands[2], "ucinewgame");
    EXPECT_EQ(commands[3], "setoption name UCI_Chess960 value false");
    // The first position runs with the classical evaluation, the second with the network.
    EXPECT_EQ(commands[4], "setoption name Use NNUE value false");
    EXPECT_EQ(commands[5], "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(commands[6], "go depth 13");
    EXPECT_EQ(commands[7], "setoption name Use NNUE value true");
    EXPECT_EQ(count_starting(commands, "go depth 13"), 47);
    // The evaluation alternates from classical, so positions 1, 3, ... 47 use it: 24 of the 47.
    EXPECT_EQ(count_starting(commands, "setoption name Use NNUE value false"), 24);

    // Chess960 is switched on for the last position only, and everything ends as it started.
    const auto end = commands.end();
    EXPECT_EQ(end[-6], "setoption name UCI_Chess960 value true");
    EXPECT_EQ(end[-4],
              "position fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3 d7d5 d2d4 "
              "c8h3 c1g5 e8d6 g5e7 f7f6");
    EXPECT_EQ(end[-2], "setoption name UCI_Chess960 value false");
    EXPECT_EQ(end[-1], "setoption name Use NNUE value true");
}

TEST(BenchCommands, ArgumentsArePositional) {
    const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
    // The order is hash, threads, limit, position source, limit type, evaluation. With the last
    // left out, a single position counts as the first of the alternation and so runs classical.
    const std::vector<std::string> perft = {
        "setoption name Threads value 1",      "setoption name Hash value 16", "ucinewgame",
        "setoption name Use NNUE value false", "position fen " + fen,          "go perft 1",
        "setoption name Use NNUE value true"};
    EXPECT_EQ(commands_for("16 1 1 current perft", fen), perft);

    const auto eval = commands_for("64 4 0 default eval NNUE");
    EXPECT_EQ(eval[0], "setoption name Threads value 4");
    EXPECT_EQ(eval[1], "setoption name Hash value 64");
    EXPECT_EQ(count_starting(eval, "eval"), 47);
    // One for each of the 47 positions, plus the closing line.
    EXPECT_EQ(count_starting(eval, "setoption name Use NNUE value true"), 48);

    const auto nodes = commands_for("8 2 5000 current nodes classical", fen);
    EXPECT_EQ(nodes[3], "setoption name Use NNUE value false");
    EXPECT_EQ(nodes[5], "go nodes 5000");

    // An unknown evaluation type sets nothing before the positions.
    const auto other = commands_for("16 1 3 current movetime other", fen);
    // Three setup commands, the position, the go command and the closing evaluation option, which
    // is sent even though nothing switched the evaluation before.
    EXPECT_EQ(other.size(), 6u);
    EXPECT_EQ(other[4], "go movetime 3");
}

TEST(BenchCommands, PositionFileSkipsBlankLinesAndRunsOptionLines) {
    const std::string path = testing::TempDir() + "bench_positions.txt";
    {
        // The inner scope closes the stream, so the text is on disk before the builder opens the
        // file.
        std::ofstream file(path);
        file << "8/8/8/8/8/8/8/K6k w - - 0 1\n\nsetoption name Contempt value 0\n\n"
                "8/8/8/8/8/8/8/K5k1 b - - 0 1 moves g1g2\n";
    }
    const auto commands = commands_for("16 1 2 " + path);
    const std::vector<std::string> expected = {"setoption name Threads value 1",
                                               "setoption name Hash value 16",
                                               "ucinewgame",
                                               "setoption name Use NNUE value false",
                                               "position fen 8/8/8/8/8/8/8/K6k w - - 0 1",
                                               "go depth 2",
                                               "setoption name Contempt value 0",
                                               "setoption name Use NNUE value true",
                                               "position fen 8/8/8/8/8/8/8/K5k1 b - - 0 1 moves g1g2",
                                               "go depth 2",
                                               "setoption name Use NNUE value true"};
    // The option line passes through unchanged and does not take a turn in the alternation: the
    // position before it is classical and the one after it uses the network.
    EXPECT_EQ(commands, expected);
    std::remove(path.c_str());
}

TEST(BenchCommandsDeathTest, MissingFileIsFatal) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program, and
    // matches the message against the child's standard error.
    EXPECT_EXIT(commands_for("16 1 13 /nonexistent/positions.epd"), ::testing::ExitedWithCode(1),
                "Unable to open file /nonexistent/positions.epd");
}

} // namespace
