// The option values a search reads, filled by the front end when "go" arrives and copied into the
// search job: the command loop may change the options while the threads search, and the search never
// reads the option registry itself. The defaults and ranges of the integer settings are written here
// once, for the options that set them and for the code that reads them.
#pragma once

#include <cstdint>
#include <string>

#include "nnue/nnue.h"

// An integer setting: its default and the range its option accepts.
struct IntSetting {
    int default_value, min, max;
};

constexpr IntSetting THREADS_SETTING{1, 1, 512};
constexpr IntSetting HASH_SETTING{16, 1, 33554432}; // megabytes
constexpr IntSetting CONTEMPT_SETTING{24, -100, 100};
constexpr IntSetting MULTI_PV_SETTING{1, 1, 500};
constexpr IntSetting SKILL_LEVEL_SETTING{20, 0, 20};
constexpr IntSetting MOVE_OVERHEAD_SETTING{10, 0, 5000}; // milliseconds
constexpr IntSetting SLOW_MOVER_SETTING{100, 10, 1000};  // percent
constexpr IntSetting NODES_TIME_SETTING{0, 0, 10000};    // nodes per millisecond
constexpr IntSetting ELO_SETTING{1350, 1350, 2850};
constexpr IntSetting SYZYGY_PROBE_DEPTH_SETTING{1, 1, 100};
constexpr IntSetting SYZYGY_PROBE_LIMIT_SETTING{7, 0, 7};

// The choices of "Analysis Contempt", in the order the option lists them.
enum class AnalysisContempt { BOTH, OFF, WHITE, BLACK };

struct SearchSettings {
    int multi_pv = MULTI_PV_SETTING.default_value;
    int contempt = CONTEMPT_SETTING.default_value;
    AnalysisContempt analysis_contempt = AnalysisContempt::BOTH;
    bool analyse_mode = false;
    bool limit_strength = false;
    int elo = ELO_SETTING.default_value;
    int skill_level = SKILL_LEVEL_SETTING.default_value;
    bool show_wdl = false;

    // Time management.
    int move_overhead = MOVE_OVERHEAD_SETTING.default_value;
    int slow_mover = SLOW_MOVER_SETTING.default_value;
    bool ponder = false;                               // the "Ponder" option, not "go ponder"
    int nodes_time = NODES_TIME_SETTING.default_value; // 0: the clock is real time

    // Tablebase probing.
    bool syzygy_50_move_rule = true;
    int syzygy_probe_depth = SYZYGY_PROBE_DEPTH_SETTING.default_value;
    int syzygy_probe_limit = SYZYGY_PROBE_LIMIT_SETTING.default_value;

    // The network the search must find loaded ("Use NNUE", "EvalFile").
    bool use_nnue = true;
    std::string eval_file = Eval::NNUE::DEFAULT_NETWORK_NAME;
};
