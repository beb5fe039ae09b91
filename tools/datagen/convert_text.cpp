// Converts self-play positions kept as text, one "FEN;score;bestmove;result" line each (score in
// centipawns as the engine prints them or "#N" for a mate, result 1/0/-1 for White), into training
// records (training_record.h), with the data generator's filter: positions in check, positions whose
// best move is a capture or a promotion, and mate scores are dropped.
//
//   vornhelm_convert_text OUTPUT [INPUT ...]      (no input files, or "-": standard input)
//
// Compressed files are read through a pipe, for example: xz -dc part-*.txt.xz | vornhelm_convert_text out.bin
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "core/bitboard.h"
#include "eval/psqt.h"
#include "eval/startup.h"
#include "tools/datagen/training_record.h"

namespace {

struct Counts {
    long long lines = 0, written = 0, malformed = 0, filtered = 0;
};

// Splits "FEN;score;bestmove;result"; false for a line that does not have four fields.
bool split_line(const std::string& line, std::string field[4]) {
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? line.find(';', start) : line.size();
        if (end == std::string::npos) return false;
        field[i] = line.substr(start, end - start);
        start = end + 1;
    }
    return true;
}

void convert(std::istream& in, std::FILE* out, Counts& counts) {
    PositionState st;
    Position pos;
    std::vector<TrainingRecord> buffer;
    std::string field[4];
    for (std::string line; std::getline(in, line);) {
        ++counts.lines;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!split_line(line, field) || !fen_error(field[0]).empty()) {
            ++counts.malformed;
            continue;
        }
        pos.set_from_fen(field[0], false, &st);
        const Move best = text_to_move(pos, field[2]);
        const int white_result = std::atoi(field[3].c_str());
        if (best == NO_MOVE || white_result < -1 || white_result > 1 || field[1].empty()) {
            ++counts.malformed;
            continue;
        }
        if (field[1][0] == '#' || pos.checkers() || pos.is_capture_or_promotion(best)) {
            ++counts.filtered;
            continue;
        }
        // Printed centipawns are value * 100 / 208 truncated toward zero: take the middle of the values
        // that print as this number.
        const long cp = std::strtol(field[1].c_str(), nullptr, 10);
        const Value score = Value((cp * PAWN_VALUE_EG + (cp > 0 ? 104 : cp < 0 ? -104 : 0)) / 100);
        const int result = pos.side_to_move() == WHITE ? white_result : -white_result;
        buffer.push_back(TrainingData::make_record(pos, score, result));
        if (buffer.size() == 1 << 16) {
            counts.written +=
                (long long)std::fwrite(buffer.data(), sizeof(TrainingRecord), buffer.size(), out);
            buffer.clear();
        }
    }
    counts.written += (long long)std::fwrite(buffer.data(), sizeof(TrainingRecord), buffer.size(), out);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vornhelm_convert_text OUTPUT [INPUT ...]\n");
        return 2;
    }
    init_startup_tables();

    std::FILE* out = std::fopen(argv[1], "ab");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    Counts counts;
    if (argc == 2) convert(std::cin, out, counts);
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "-") {
            convert(std::cin, out, counts);
            continue;
        }
        std::ifstream in(argv[i]);
        if (!in) {
            std::perror(argv[i]);
            return 1;
        }
        convert(in, out, counts);
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(stderr, "lines %lld  written %lld  filtered %lld  malformed %lld\n", counts.lines,
                 counts.written, counts.filtered, counts.malformed);
    return counts.malformed > 0 && counts.written == 0 ? 1 : 0;
}
