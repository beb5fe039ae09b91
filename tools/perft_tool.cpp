// Perft from the command line, for checking the move generator and timing it without the UCI loop:
//   vornhelm_perft DEPTH [FEN] [--chess960] [--divide]
// Prints the total, the time, the leaves per second and the heap allocations made while counting (0:
// generating, making and unmaking moves never allocate).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/startup.h"
#include "tools/allocation_counter.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEPTH [FEN] [--chess960] [--divide]\n", argv[0]);
        return 2;
    }
    init_startup_tables();

    const int depth = std::atoi(argv[1]);
    std::string fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    bool chess960 = false, divide = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--chess960"))
            chess960 = true;
        else if (!std::strcmp(argv[i], "--divide"))
            divide = true;
        else
            fen = argv[i];
    }
    const std::string error = fen_error(fen, chess960);
    if (!error.empty()) {
        std::fprintf(stderr, "invalid FEN: %s\n", error.c_str());
        return 1;
    }

    PositionState st;
    Position pos;
    pos.set_from_fen(fen, chess960, &st);
    const std::function<void(Move, std::uint64_t)> report = [&](Move m, std::uint64_t count) {
        if (divide)
            std::printf("%s: %llu\n", move_text(m, chess960).c_str(), static_cast<unsigned long long>(count));
    };
    AllocationCounter::counting = true;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t nodes = perft(pos, depth, divide ? report : nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    AllocationCounter::counting = false;
    const long allocated = AllocationCounter::allocations.load();
    std::printf("nodes %llu time_ms %.0f leaves_per_second %.0f allocations %ld\n",
                static_cast<unsigned long long>(nodes), seconds * 1000, seconds > 0 ? nodes / seconds : 0.0,
                allocated);
    return 0;
}
