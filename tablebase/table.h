// Internal records of the tablebase code: one record per table file, its decoding information per
// side to move and per leading-pawn file, the registry from material key to records, and the index
// tables shared by header parsing and position encoding.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"
#include "platform/mapped_file.h"
#include "tablebase/tablebase.h"

namespace Tablebases {

constexpr int MAX_TB_PIECES = 7;

enum TableKind { WDL, DTZ };

enum EncodingFlag : std::uint8_t {
    FLAG_STM = 1,
    FLAG_MAPPED = 2,
    FLAG_WIN_PLIES = 4,
    FLAG_LOSS_PLIES = 8,
    FLAG_WIDE_MAP = 16,
    FLAG_SINGLE_VALUE = 128,
};

// How one side/file of a table is encoded and where its compressed data lies. The pointers point
// into the mapped file; every range they describe was checked against the file length.
struct EncodingInfo {
    std::uint8_t flags = 0;
    std::uint8_t max_code_length = 0;
    std::uint8_t min_code_length = 0; // the stored value when FLAG_SINGLE_VALUE is set
    std::uint32_t block_count = 0;
    std::uint64_t block_size = 0;
    std::uint64_t span = 0;
    std::uint32_t symbol_count = 0;
    const std::uint8_t* first_symbol = nullptr; // 16-bit per code length
    const std::uint8_t* pair_tree = nullptr;    // 3 bytes per symbol
    const std::uint8_t* block_value_counts = nullptr;
    std::uint64_t block_value_counts_size = 0;
    const std::uint8_t* sparse_index = nullptr; // 6 bytes per entry
    std::uint64_t sparse_index_size = 0;
    const std::uint8_t* blocks = nullptr;
    std::uint64_t code_base[32] = {};
    std::vector<std::uint8_t> symbol_span;
    int piece_order[MAX_TB_PIECES] = {};
    std::uint64_t group_factor[MAX_TB_PIECES + 1] = {};
    int group_size[MAX_TB_PIECES + 1] = {};
    std::uint64_t table_size = 0;
    std::uint16_t dtz_map_offset[4] = {};
    std::uint16_t dtz_map_length[4] = {};
};

struct TablebaseTable {
    TableKind kind = WDL;
    std::string name; // "KRPvKB": the first side is White in the table's own orientation
    Key key = 0;
    Key key2 = 0;
    int piece_count = 0;
    bool has_pawns = false;
    bool has_unique_pieces = false;
    int pawn_count[2] = {};               // leading side first
    std::uint8_t material[PIECE_NB] = {}; // pieces per code, first side as White

    // Set with release order once the file is mapped and parsed (or found missing or damaged).
    std::atomic<bool> ready{false};
    // Set when a probe found the compressed data inconsistent; the table is then never used again.
    std::atomic<bool> broken{false};
    const std::uint8_t* base = nullptr; // first byte after the signature; null when unusable
    const std::uint8_t* end = nullptr;  // one past the last mapped byte
    Platform::MappedFile mapping;
    std::string file_name; // full name of the mapped file, for messages
    const std::uint8_t* dtz_map = nullptr;
    EncodingInfo info[2][4]; // [side to move][file of the leading pawn]

    int sides() const { return kind == WDL && key != key2 ? 2 : 1; }
    int files() const { return has_pawns ? 4 : 1; }
};

// Index tables, rebuilt by every init() that has a path.
extern int binomial[6][64];
extern int below_diagonal_index[64];
extern int triangle_index[64];
extern int king_pair_index[10][64];
extern int pawn_square_order[64];
extern int lead_pawn_index[6][64];
extern int lead_pawn_table_size[6][4];

void init_index_tables();

// The pair of records of a material key, or null.
struct RegistryEntry {
    Key key;
    TablebaseTable* wdl;
    TablebaseTable* dtz;
};
const RegistryEntry* find_tables(Key material_key);

// Locates a table file on the tablebase directories.
class TBFile {
public:
    explicit TBFile(const std::string& name);
    bool is_open() const { return found; }
    const std::string& full_name() const { return fname; }
    // Maps the file for the table and checks its size and signature; returns the first byte after
    // the signature, or null. A size that cannot be a table file ends the process.
    const std::uint8_t* map(Platform::MappedFile& mapping, TableKind kind);

private:
    bool found = false;
    std::string fname;
};

// Maps and parses the table on first use; the base address, or null when it cannot be probed.
const std::uint8_t* map_table(TablebaseTable& table);
// Parses the header of a mapped table; false when the file is inconsistent.
bool parse_table(TablebaseTable& table);
// One value of the table. False when the compressed data turns out damaged.
bool decompress_value(const TablebaseTable& table, const EncodingInfo& info, std::uint64_t idx, int* value);
// Reports a damaged file once and disables its table.
void report_broken(TablebaseTable& table);

// Writes one line to standard error and ends the process with status 1 at once, without running
// destructors that search threads may still use.
[[noreturn]] void fatal_error(const std::string& line);

// The table lookup of one position (no captures, no side-to-move alternatives).
int probe_table(const Position& pos, TableKind kind, WdlScore wdl, ProbeState* state);

} // namespace Tablebases
