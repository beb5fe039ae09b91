// The PGN reader of the record converter: any bytes are read to their end without a fault, every
// game is either converted or reported, and every record written is of a position the engine accepts
// (its FEN reads back), with a score within the records' bounds and a result of -1, 0 or 1.
//
// Input: the text of a PGN file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "board/position.h"
#include "core/bitboard.h"
#include "eval/psqt.h"
#include "tools/pgn/pgn_converter.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Eval::init_piece_square_table();
    init_bitboards();
    init_position_keys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::int64_t written = 0, reported = 0;
    PgnData::PgnConverter converter(
        [&](const std::vector<TrainingRecord>& records) {
            require(!records.empty());
            for (const TrainingRecord& r : records) {
                require(r.result >= -1 && r.result <= 1);
                require(r.score > -TB_WIN_IN_MAX_PLY && r.score < TB_WIN_IN_MAX_PLY);
                require(fen_error(TrainingData::record_fen(r)).empty() ||
                        fen_error(TrainingData::record_fen(r), true).empty());
            }
            written += std::int64_t(records.size());
        },
        [&](const std::string& line) {
            require(!line.empty() && line.find('\n') == std::string::npos);
            ++reported;
        });
    converter.convert(in, "input");
    const PgnData::Counts& c = converter.counts();
    require(c.records == written && c.converted + c.skipped == c.games);
    require(reported == std::min<std::int64_t>(c.skipped, 101));
    return 0;
}
