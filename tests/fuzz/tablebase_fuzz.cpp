// The table-file reader: every input becomes one table file, which is registered, mapped, parsed and
// probed (WDL, DTZ and the ranking of root moves) from random legal positions of its material. A file
// whose size cannot be a table ends the process by design, so every input is cut or padded to a size
// that passes that check.
//
// Input: one byte choosing the material and the kind (bit 7: a DTZ file, probed beside the real WDL
// file of the test data), one byte of flags (bit 0: keep the first four bytes instead of the kind's
// signature), then the file's contents.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "board/movegen.h"
#include "board/position.h"
#include "eval/startup.h"
#include "tablebase/tablebase.h"
#include "tools/random_position.h"

namespace fs = std::filesystem;

namespace {

const char* const MATERIALS[] = {"KQvK",  "KRvK",  "KPvK",  "KBvK",  "KNvK",  "KPvKP", "KRvKR", "KQvKQ",
                                 "KBvKB", "KBvKN", "KNvKN", "KBPvK", "KRPvK", "KQvKB", "KBvKP", "KNNvK",
                                 "KBNvK", "KQQvK", "KRBvK", "KRNvK", "KRRvK", "KQBvK", "KQNvK", "KQRvK"};
constexpr std::size_t MATERIAL_COUNT = sizeof(MATERIALS) / sizeof(MATERIALS[0]);

fs::path directory;

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    init_startup_tables();
    directory = fs::temp_directory_path() / ("vornhelm_fuzz_tb_" + std::to_string(::getpid()));
    fs::create_directories(directory);
    std::atexit([] {
        std::error_code error;
        fs::remove_all(directory, error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string material = MATERIALS[(data[0] & 0x7F) % MATERIAL_COUNT];
    const bool dtz = data[0] & 0x80;
    std::string contents(reinterpret_cast<const char*>(data) + 2, size - 2);

    // A size of 16 more than a multiple of 64, and (unless asked otherwise) the kind's signature.
    contents.resize(std::max<std::size_t>(80, (contents.size() + 47) / 64 * 64 + 16), '\0');
    if (!(data[1] & 1)) contents.replace(0, 4, dtz ? "\xD7\x66\x0C\xA5" : "\x71\xE8\x23\x5D", 4);

    for (const auto& entry : fs::directory_iterator(directory)) fs::remove(entry.path());
    if (dtz)
        fs::copy_file(fs::path(VORNHELM_TEST_DATA) / "syzygy" / (material + ".rtbw"),
                      directory / (material + ".rtbw"));
    write_file(directory / (material + (dtz ? ".rtbz" : ".rtbw")), contents);
    Tablebases::init(directory.string());

    std::mt19937_64 rng(
        std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (int i = 0; i < 12; ++i) {
        const std::string fen = random_fen(material, rng() & 1 ? WHITE : BLACK, rng);
        if (fen.empty()) continue;
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, false, &st);
        Tablebases::ProbeState state;
        Tablebases::probe_wdl(pos, &state);
        Tablebases::probe_dtz(pos, &state);
        Tablebases::RankedMoves root_moves;
        if (i == 0)
            for (const ScoredMove& m : MoveList(pos)) root_moves.emplace_back(m.move);
        if (!root_moves.empty()) {
            Tablebases::ProbeSettings settings;
            settings.use_rule50 = true;
            settings.probe_depth = 1;
            settings.probe_piece_limit = 7;
            Tablebases::rank_root_moves(pos, root_moves, settings);
        }
    }
    return 0;
}
