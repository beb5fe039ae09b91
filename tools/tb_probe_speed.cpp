// Speed of tablebase probes: random legal positions of the materials covered by the given tables,
// probed once to map every file, then probed again for a number of rounds on one thread. Prints WDL
// and DTZ probes per second, and the heap allocations made while probing (must be zero).
//   vornhelm_tb_probe_speed PATHS [POSITIONS_PER_MATERIAL] [ROUNDS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/startup.h"
#include "tablebase/tablebase.h"
#include "tools/allocation_counter.h"
#include "tools/random_position.h"

namespace {

using AllocationCounter::allocations;
using AllocationCounter::counting;

struct Slot {
    // random positions are set up with the address of this st, so the pair has to stay together at
    // one address for as long as the position is probed.
    PositionState st{};
    Position pos;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATHS [POSITIONS_PER_MATERIAL] [ROUNDS]\n", argv[0]);
        return 1;
    }
    // Text that is not a number reads as 0 and is raised to 1, so neither count can be zero or
    // negative.
    const int per_material = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;

    init_startup_tables();
    Tablebases::init(argv[1]);

    const char* materials[] = {"KQvK",   "KRvK",   "KPvK",   "KQvKR",  "KRvKP",  "KPvKP",  "KBNvK",
                               "KRPvKR", "KPPvKP", "KBBvKP", "KRBvKR", "KQRvKR", "KRRvKR", "KRNvKR"};
    std::mt19937_64 rng(1);
    // A deque, because adding or removing at its end leaves the other slots where they are; a
    // vector would move them as it grew and leave pointers to st behind.
    std::deque<Slot> slots;
    int covered_materials = 0;
    for (const char* material : materials) {
        int kept = 0;
        // Up to three tries for each position wanted, so 2000 wanted means at most 6000 tries, and
        // a material without tables cannot loop forever.
        for (int i = 0; i < per_material * 3 && kept < per_material; ++i) {
            const std::string fen = random_fen(material, WHITE, rng);
            if (fen.empty()) break;
            slots.emplace_back();
            Slot& s = slots.back();
            s.pos.set_from_fen(fen, false, &s.st);
            Tablebases::ProbeState state;
            Tablebases::probe_wdl(s.pos, &state); // maps the tables on first use
            // DTZ is tried only after WDL has succeeded, and the slot stays only if both did, so
            // the timed loops run on positions that have already been probed once.
            if (state != Tablebases::PROBE_FAILED) Tablebases::probe_dtz(s.pos, &state);
            if (state == Tablebases::PROBE_FAILED) {
                slots.pop_back();
                continue;
            }
            ++kept;
        }
        covered_materials += kept > 0;
    }
    if (slots.empty()) {
        std::fprintf(stderr, "no covered positions: check the tablebase paths\n");
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    long failed = 0, sum = 0;
    // Counting starts after the slots are built and the tables are mapped, and stops before the
    // printing, so only the two timed loops are measured.
    counting.store(true);
    const auto wdl_start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (Slot& s : slots) {
            Tablebases::ProbeState state;
            sum += Tablebases::probe_wdl(s.pos, &state);
            failed += state == Tablebases::PROBE_FAILED;
        }
    const double wdl_seconds = std::chrono::duration<double>(Clock::now() - wdl_start).count();
    const auto dtz_start = Clock::now();
    // One pass whatever the number of rounds, which is why the DTZ rate divides the slot count
    // alone.
    for (Slot& s : slots) {
        Tablebases::ProbeState state;
        sum += Tablebases::probe_dtz(s.pos, &state);
    }
    const double dtz_seconds = std::chrono::duration<double>(Clock::now() - dtz_start).count();
    counting.store(false);

    const double wdl_probes = double(slots.size()) * rounds;
    std::printf("Positions          : %zu (%d materials)\n", slots.size(), covered_materials);
    std::printf("WDL probes         : %.0f in %.3f s, %d failed\n", wdl_probes, wdl_seconds, int(failed));
    std::printf("WDL probes/second  : %.0f\n", wdl_probes / wdl_seconds);
    std::printf("DTZ probes/second  : %.0f\n", double(slots.size()) / dtz_seconds);
    std::printf("Allocations        : %ld\n", allocations.load());
    std::printf("Checksum           : %ld\n", sum);
    // The exit status reflects allocations only; failed probes are just printed.
    return allocations.load() == 0 ? 0 : 1;
}
