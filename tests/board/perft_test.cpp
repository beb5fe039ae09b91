// Perft as data: every position of the perft files, with its expected counts up to a depth limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"

namespace {

// Each pair in counts is a depth and the number of leaf nodes expected at that depth.
struct PerftCase {
    std::string id;
    std::string fen;
    std::vector<std::pair<int, std::uint64_t>> counts;
};

// Reads lines that start with a keyword: id opens a new case, and the epd and perft lines after it
// fill that case. Other lines are skipped, as are epd and perft lines before the first id. A file
// that can't be opened gives an empty list, which check_file reports through its case count.
std::vector<PerftCase> read_perft_file(const std::string& name) {
    std::ifstream in(std::string(VORNHELM_TEST_DATA) + "/perft/" + name);
    std::vector<PerftCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string word;
        ss >> word;
        if (word == "id") {
            cases.push_back({});
            // The rest of the line is taken whole, because an id or a FEN may contain spaces.
            std::getline(ss >> std::ws, cases.back().id);
        } else if (word == "epd" && !cases.empty()) {
            std::getline(ss >> std::ws, cases.back().fen);
        } else if (word == "perft" && !cases.empty()) {
            int depth;
            std::uint64_t nodes;
            ss >> depth >> nodes;
            cases.back().counts.push_back({depth, nodes});
        }
    }
    return cases;
}

// Checks every case up to max_depth, and leaves counts above max_leaves out; reports every mismatch.
void check_file(const std::string& name, bool chess960, int max_depth, std::uint64_t max_leaves,
                std::size_t expected_cases) {
    const std::vector<PerftCase> cases = read_perft_file(name);
    ASSERT_EQ(cases.size(), expected_cases) << name << " not found or incomplete";
    int checked = 0;
    for (const PerftCase& c : cases) {
        // Castling rights of a king off the e-file (X-FEN letters, or a right granted anyway) are
        // Chess960 castling: standard chess drops them.
        const bool is960 = chess960 || c.id.rfind("xfen", 0) == 0 || c.id == "asymmetrical-and-king-on-h";
        // ASSERT leaves check_file at the first refused FEN, so the later cases are not run.
        ASSERT_EQ(fen_error(c.fen, is960), "") << c.id << ": " << c.fen;
        for (const auto& [depth, nodes] : c.counts) {
            // Either limit is enough to drop a count, so the run time stays bounded for positions
            // with many moves.
            if (depth > max_depth || nodes > max_leaves) continue;
            PositionState st;
            Position pos;
            pos.set_from_fen(c.fen, is960, &st);
            EXPECT_EQ(perft(pos, depth), nodes) << c.id << " depth " << depth << ": " << c.fen;
            // Perft must take back each move it made. The comparison is with a fresh reading, not
            // with the file's text, since to_fen may write the same position in another form.
            EXPECT_EQ(pos.to_fen(), Position().set_from_fen(c.fen, is960, &st).to_fen());
            ++checked;
        }
    }
    // Fails if the limits filtered out every count, which would otherwise look like a pass.
    EXPECT_GT(checked, 0);
}

} // namespace

TEST(Perft, StartPosition) {
    PositionState st;
    Position pos;
    pos.set_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st);
    // Indexed by depth. Depth 0 counts no nodes here, and a negative depth gives 0 as well.
    const std::uint64_t expected[] = {0, 20, 400, 8902, 197281, 4865609};
    for (int depth = 0; depth <= 5; ++depth) EXPECT_EQ(perft(pos, depth), expected[depth]) << depth;
    EXPECT_EQ(perft(pos, -3), 0u);
}

TEST(Perft, RootReportsEachMoveInGenerationOrder) {
    PositionState st;
    Position pos;
    pos.set_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st);
    std::vector<std::pair<Move, std::uint64_t>> reported;
    // The callback gets each root move with the size of its subtree, which at depth 1 is the move
    // itself.
    const std::uint64_t total = perft(pos, 1, [&](Move m, std::uint64_t n) { reported.push_back({m, n}); });
    EXPECT_EQ(total, 20u);
    ASSERT_EQ(reported.size(), 20u);
    const MoveList legal(pos);
    for (std::size_t i = 0; i < reported.size(); ++i) {
        EXPECT_EQ(reported[i].first, legal.moves[i].move);
        EXPECT_EQ(reported[i].second, 1u);
    }
    std::uint64_t sum = 0;
    perft(pos, 3, [&](Move, std::uint64_t n) { sum += n; });
    // The subtree counts of the root moves add up to the full depth 3 count.
    EXPECT_EQ(sum, 8902u);
}

TEST(Perft, TrickyPositions) { check_file("tricky.perft", false, 5, 5000000, 19); }

// The shallow depth and the cap of 100000 nodes for one count keep 960 positions affordable in the
// normal run.
TEST(Perft, Chess960Positions) { check_file("chess960.perft", true, 3, 100000, 960); }

// Deeper counts for the whole Chess960 file; too slow for the sanitizer build.
TEST(PerftSlow, Chess960PositionsDepth4) { check_file("chess960.perft", true, 4, 2000000, 960); }
