// Speed of the network evaluation on one thread, with this build's form and with the scalar form:
// evaluations per second from scratch (both accumulators summed afresh) and along games (each position
// derived from the one before, as in a search). The seconds are the process's processor time, so that
// other programs sharing the machine slow the figures down less than they would wall-clock time. Also
// counts heap allocations while timing, which must be zero.
//   vornhelm_network_speed NETWORK_FILE [EPD_FILE] [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "core/random.h"
#include "eval/startup.h"
#include "nnue/network.h"
#include "nnue/nnue.h"
#include "tools/allocation_counter.h"

namespace {

using AllocationCounter::allocations;
using AllocationCounter::counting;
using Eval::NNUE::Network;

constexpr int GAME_PLIES = 24;

// A book position and a line of pseudo-random legal moves from it.
struct Game {
    std::string fen;
    std::vector<Move> moves;
};

std::vector<Game> read_games(const std::string& path) {
    std::vector<Game> games;
    std::ifstream in(path);
    XorShiftRandom random(0x9E3779B97F4A7C15ull);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || !fen_error(line).empty()) continue;
        Game game{line, {}};
        std::deque<PositionState> states(1);
        Position pos;
        pos.set_from_fen(line, false, &states.back());
        while (int(game.moves.size()) < GAME_PLIES) {
            const MoveList moves(pos);
            if (moves.size() == 0) break;
            const Move m = moves.begin()[random.next() % moves.size()].move;
            game.moves.push_back(m);
            states.emplace_back();
            pos.make_move(m, states.back());
        }
        games.push_back(game);
    }
    return games;
}

using Evaluate = Value (*)(const Position&, const Network&);

struct Figures {
    double per_second;
    long checksum;
};

// Every book position evaluated afresh, `rounds` times.
Figures from_scratch(const std::vector<Game>& games, const Network& network, Evaluate evaluate, int rounds) {
    std::vector<PositionState> states(games.size());
    std::deque<Position> positions(games.size());
    for (std::size_t i = 0; i < games.size(); ++i) positions[i].set_from_fen(games[i].fen, false, &states[i]);

    long checksum = 0;
    counting = true;
    const std::clock_t start = std::clock();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < games.size(); ++i) {
            states[i].accumulator.state[WHITE] = states[i].accumulator.state[BLACK] = Eval::NNUE::INIT;
            checksum += evaluate(positions[i], network);
        }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    counting = false;
    return {double(games.size()) * rounds / seconds, checksum};
}

// Every game played through, evaluating after each move and taking the moves back at the end; the time
// includes making and unmaking the moves.
Figures along_games(const std::vector<Game>& games, const Network& network, Evaluate evaluate, int rounds) {
    std::vector<PositionState> roots(games.size()), states(GAME_PLIES);
    std::deque<Position> positions(games.size());
    for (std::size_t i = 0; i < games.size(); ++i) positions[i].set_from_fen(games[i].fen, false, &roots[i]);

    long checksum = 0, count = 0;
    counting = true;
    const std::clock_t start = std::clock();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < games.size(); ++i) {
            Position& pos = positions[i];
            const std::vector<Move>& moves = games[i].moves;
            roots[i].accumulator.state[WHITE] = roots[i].accumulator.state[BLACK] = Eval::NNUE::INIT;
            checksum += evaluate(pos, network);
            for (std::size_t ply = 0; ply < moves.size(); ++ply) {
                pos.make_move(moves[ply], states[ply]);
                checksum += evaluate(pos, network);
            }
            for (std::size_t ply = moves.size(); ply > 0; --ply) pos.unmake_move(moves[ply - 1]);
            count += long(moves.size()) + 1;
        }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    counting = false;
    return {double(count) / seconds, checksum};
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s NETWORK_FILE [EPD_FILE] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string epd = argc > 2 ? argv[2] : "tests/data/eval_positions.epd";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;

    init_startup_tables();

    Network network;
    std::ifstream file(argv[1], std::ios::binary);
    if (!Eval::NNUE::load_network(file, network)) {
        std::fprintf(stderr, "Cannot load the network %s\n", argv[1]);
        return 1;
    }
    const std::vector<Game> games = read_games(epd);
    if (games.empty()) {
        std::fprintf(stderr, "No positions in %s\n", epd.c_str());
        return 1;
    }

    // One untimed pass, so that the first timed one does not pay for the first touch of the weights.
    from_scratch(games, network, Eval::NNUE::evaluate, 1);

    const Figures build_scratch = from_scratch(games, network, Eval::NNUE::evaluate, rounds);
    const Figures build_games = along_games(games, network, Eval::NNUE::evaluate, rounds);
    const Figures scalar_scratch =
        from_scratch(games, network, Eval::NNUE::evaluate_scalar, std::max(1, rounds / 10));
    const Figures scalar_games =
        along_games(games, network, Eval::NNUE::evaluate_scalar, std::max(1, rounds / 10));

    std::printf("Form:                                 %s\n", Eval::NNUE::instruction_set());
    std::printf("Positions:                            %zu (games of up to %d plies from each)\n",
                games.size(), GAME_PLIES);
    std::printf("Evaluations per second from scratch:  %.0f (scalar form %.0f)\n", build_scratch.per_second,
                scalar_scratch.per_second);
    std::printf("Evaluations per second along games:   %.0f (scalar form %.0f)\n", build_games.per_second,
                scalar_games.per_second);
    std::printf("Allocations while timing:             %ld\n", allocations.load());
    std::printf("Checksum:                             %ld %ld\n", build_scratch.checksum / rounds,
                build_games.checksum / rounds);
    const bool same = scalar_scratch.checksum / std::max(1, rounds / 10) == build_scratch.checksum / rounds &&
                      scalar_games.checksum / std::max(1, rounds / 10) == build_games.checksum / rounds;
    if (!same) std::printf("The scalar form gave other values!\n");
    return allocations.load() == 0 && same ? 0 : 1;
}
