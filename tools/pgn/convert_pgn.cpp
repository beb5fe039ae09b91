// Converts games in PGN with the engine's score on every move (the files of match managers, of
// distributed testing frameworks' data workloads and of ../shared/tools/match --pgn) into training
// records appended to OUTPUT, with the self-play generator's filter (pgn_converter.h).
//
//   vornhelm_convert_pgn OUTPUT [PGN ...]      (no input files, or "-": standard input)
//
// Compressed files are read through a pipe, for example: xz -dc games-*.pgn.xz | vornhelm_convert_pgn out.bin
// Each skipped game is named on standard error with its reason; the last line sums up. The exit status
// is 1 when a file could not be read or written, or when no game converted but some were skipped.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/bitboard.h"
#include "eval/psqt.h"
#include "tools/pgn/pgn_converter.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vornhelm_convert_pgn OUTPUT [PGN ...]\n");
        return 2;
    }
    Eval::init_piece_square_table();
    init_bitboards();
    init_position_keys();

    std::FILE* out = std::fopen(argv[1], "ab");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    bool write_failed = false;
    PgnData::PgnConverter converter(
        [&](const std::vector<TrainingRecord>& records) {
            if (std::fwrite(records.data(), sizeof(TrainingRecord), records.size(), out) != records.size())
                write_failed = true;
        },
        [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

    bool read_failed = false;
    std::vector<std::string> inputs(argv + 2, argv + argc);
    if (inputs.empty()) inputs.push_back("-");
    for (const std::string& input : inputs) {
        if (input == "-") {
            converter.convert(std::cin, "standard input");
            continue;
        }
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::perror(input.c_str());
            read_failed = true;
            continue;
        }
        converter.convert(in, input);
        if (in.bad()) {
            std::fprintf(stderr, "%s: read error\n", input.c_str());
            read_failed = true;
        }
    }
    if (std::fclose(out) != 0 || write_failed) {
        std::perror(argv[1]);
        return 1;
    }

    const PgnData::Counts& c = converter.counts();
    std::fprintf(
        stderr,
        "games %lld  converted %lld  skipped %lld  moves %lld  records %lld  "
        "(not recorded: unscored %lld, in check %lld, capture or promotion %lld, mate or tablebase %lld)\n",
        (long long)c.games, (long long)c.converted, (long long)c.skipped, (long long)c.moves,
        (long long)c.records, (long long)c.unscored, (long long)c.in_check, (long long)c.capture_or_promotion,
        (long long)c.decided);
    return read_failed || (c.converted == 0 && c.skipped > 0) ? 1 : 0;
}
