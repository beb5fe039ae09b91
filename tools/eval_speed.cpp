// Speed of the classical evaluation: evaluates a fixed list of positions many times on one thread
// with one thread's material and pawn tables, and prints evaluations per second. It also counts heap
// allocations made while evaluating, which must be zero.
//   vornhelm_eval_speed [EPD_FILE] [ROUNDS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/startup.h"
#include "eval/thread_tables.h"
#include "tools/allocation_counter.h"

namespace {

using AllocationCounter::allocations;
using AllocationCounter::counting;

struct Slot {
    PositionState st{};
    Position pos;
};

} // namespace

int main(int argc, char* argv[]) {
    const std::string path = argc > 1 ? argv[1] : "tests/data/eval_positions.epd";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    init_startup_tables();

    const auto tables = std::make_unique<Eval::ThreadTables>();
    PositionOwner owner;
    Eval::attach_tables(owner, *tables);

    std::deque<Slot> slots;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || !fen_error(line).empty()) continue;
        slots.emplace_back();
        slots.back().pos.set_from_fen(line, false, &slots.back().st, &owner);
    }
    if (slots.empty()) {
        std::fprintf(stderr, "No positions in %s\n", path.c_str());
        return 1;
    }

    // One untimed pass fills the tables, as a search's tables are warm after its first moves.
    long checksum = 0;
    for (const Slot& s : slots) checksum += Eval::classical_value(s.pos);

    counting = true;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Slot& s : slots) checksum += Eval::classical_value(s.pos);
    const auto stop = std::chrono::steady_clock::now();
    counting = false;

    const double seconds = std::chrono::duration<double>(stop - start).count();
    const double evaluations = double(slots.size()) * rounds;
    std::printf("Positions:                %zu\n", slots.size());
    std::printf("Evaluations:              %.0f\n", evaluations);
    std::printf("Time (s):                 %.3f\n", seconds);
    std::printf("Evaluations per second:   %.0f\n", evaluations / seconds);
    std::printf("Allocations while timing: %ld\n", allocations.load());
    std::printf("Checksum:                 %ld\n", checksum);
    return allocations.load() == 0 ? 0 : 1;
}
