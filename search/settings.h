// The option values a search reads, filled by the front end when "go" arrives and copied by the pool:
// the command loop may change the options while the threads search, and the search never reads the
// option registry itself. The defaults are those of the options.
#pragma once

#include <cstdint>
#include <string>

struct SearchSettings {
    int multi_pv = 1;
    double contempt = 24;
    std::string analysis_contempt = "both"; // "both", "off", "white" or "black"
    bool analyse_mode = false;
    bool limit_strength = false;
    double elo = 1350;
    double skill_level = 20;
    bool show_wdl = false;

    // Time management.
    std::int64_t move_overhead = 10; // milliseconds
    std::int64_t slow_mover = 100;   // percent
    bool ponder = false;             // the "Ponder" option, not "go ponder"
    std::int64_t nodes_time = 0;     // nodes per millisecond; 0 = the clock is real time

    // Tablebase probing.
    bool syzygy_50_move_rule = true;
    int syzygy_probe_depth = 1;
    int syzygy_probe_limit = 7;
};
