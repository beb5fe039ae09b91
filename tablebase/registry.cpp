// The registry of table files: which material combinations have a WDL file on the tablebase
// directories, found by name at init() and kept in a small open-addressing hash table keyed by
// material key. Nothing is read from a file until it is first probed.
#include <deque>
#include <filesystem>

#include "board/position.h"
#include "platform/fatal.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tablebase/table.h"

namespace Tablebases {

namespace {

constexpr int REGISTRY_SIZE = 4096;

std::string tablebase_paths;
// The directories of tablebase_paths that exist, in order: a path list of many missing directories
// then costs one check each instead of one failed open per material.
std::vector<std::string> directories;
int largest_pieces = 0;
std::deque<TablebaseTable> wdl_tables, dtz_tables; // elements never move: the registry points into them
RegistryEntry registry[REGISTRY_SIZE + 1];

const char PIECE_LETTERS[] = " PNBRQK";

void insert(Key key, TablebaseTable* wdl, TablebaseTable* dtz) {
    RegistryEntry entry{key, wdl, dtz};
    int home = int(key & (REGISTRY_SIZE - 1));
    for (int slot = home; slot < REGISTRY_SIZE; ++slot) {
        RegistryEntry& here = registry[slot];
        if (here.key == entry.key || !here.wdl) {
            here = entry;
            return;
        }
        // Robin Hood: an entry that is closer to its home slot gives way.
        int other_home = int(here.key & (REGISTRY_SIZE - 1));
        if (other_home > home) {
            std::swap(here, entry);
            home = other_home;
        }
    }
    fatal_error("TB hash table size too low!");
}

// Material of a name such as "KRPvKB", the first side White.
void set_material(TablebaseTable& t) {
    Color c = WHITE;
    bool first_king = true;
    for (char ch : t.name) {
        if (ch == 'v') continue;
        int type = int(std::string(PIECE_LETTERS).find(ch));
        if (type == KING && !first_king) c = BLACK;
        if (type == KING) first_king = false;
        ++t.material[make_piece(c, PieceType(type))];
    }
}

void register_table(const std::vector<PieceType>& pieces) {
    std::string name;
    int kings = 0;
    for (PieceType pt : pieces) {
        if (pt == KING && kings++ == 1) name += 'v';
        name += PIECE_LETTERS[pt];
    }
    if (!TBFile(name + ".rtbw").is_open()) return;
    largest_pieces = std::max(largest_pieces, int(pieces.size()));

    wdl_tables.emplace_back();
    TablebaseTable& wdl = wdl_tables.back();
    wdl.kind = WDL;
    wdl.name = name;
    set_material(wdl);

    PositionState st;
    Position pos;
    wdl.key = pos.set_from_endgame_code(name, WHITE, &st).material_key();
    wdl.key2 = pos.set_from_endgame_code(name, BLACK, &st).material_key();
    wdl.piece_count = int(pieces.size());
    wdl.has_pawns = wdl.material[W_PAWN] + wdl.material[B_PAWN] > 0;
    for (Piece pc :
         {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN})
        if (wdl.material[pc] == 1) wdl.has_unique_pieces = true;
    // The leading side is the one with fewer pawns, if it has any; White when the counts are equal.
    int white = wdl.material[W_PAWN], black = wdl.material[B_PAWN];
    bool black_leads = black && (!white || black < white);
    wdl.pawn_count[0] = black_leads ? black : white;
    wdl.pawn_count[1] = black_leads ? white : black;

    dtz_tables.emplace_back();
    TablebaseTable& dtz = dtz_tables.back();
    dtz.kind = DTZ;
    dtz.name = wdl.name;
    std::copy(std::begin(wdl.material), std::end(wdl.material), std::begin(dtz.material));
    dtz.key = wdl.key;
    dtz.key2 = wdl.key2;
    dtz.piece_count = wdl.piece_count;
    dtz.has_pawns = wdl.has_pawns;
    dtz.has_unique_pieces = wdl.has_unique_pieces;
    dtz.pawn_count[0] = wdl.pawn_count[0];
    dtz.pawn_count[1] = wdl.pawn_count[1];

    insert(wdl.key, &wdl, &dtz);
    insert(wdl.key2, &wdl, &dtz);
}

// Every combination of 3 to 7 pieces, the stronger or equal side first.
void register_all() {
    constexpr PieceType K = KING;
    for (PieceType p1 = PAWN; p1 <= QUEEN; ++p1) {
        register_table({K, p1, K});
        for (PieceType p2 = PAWN; p2 <= p1; ++p2) {
            register_table({K, p1, p2, K});
            register_table({K, p1, K, p2});
            for (PieceType p3 = PAWN; p3 <= QUEEN; ++p3) register_table({K, p1, p2, K, p3});
            for (PieceType p3 = PAWN; p3 <= p2; ++p3) {
                register_table({K, p1, p2, p3, K});
                for (PieceType p4 = PAWN; p4 <= p3; ++p4) {
                    register_table({K, p1, p2, p3, p4, K});
                    for (PieceType p5 = PAWN; p5 <= p4; ++p5) register_table({K, p1, p2, p3, p4, p5, K});
                    for (PieceType p5 = PAWN; p5 <= QUEEN; ++p5) register_table({K, p1, p2, p3, p4, K, p5});
                }
                for (PieceType p4 = PAWN; p4 <= QUEEN; ++p4) {
                    register_table({K, p1, p2, p3, K, p4});
                    for (PieceType p5 = PAWN; p5 <= p4; ++p5) register_table({K, p1, p2, p3, K, p4, p5});
                }
            }
            for (PieceType p3 = PAWN; p3 <= p1; ++p3)
                for (PieceType p4 = PAWN; p4 <= (p3 == p1 ? p2 : p3); ++p4)
                    register_table({K, p1, p2, K, p3, p4});
        }
    }
}

} // namespace

int largest_piece_count() { return largest_pieces; }

void fatal_error(const std::string& line) {
    print_error_line(line);
    exit_after_fatal_error();
}

// Only a regular file (or a link to one) is a table: a directory of that name would pass for a file
// of the wrong size and end the process at its first probe, and opening a named pipe would block.
TBFile::TBFile(const std::string& name) {
    for (const std::string& dir : directories) {
        std::error_code error;
        if (std::filesystem::is_regular_file(dir + "/" + name, error)) {
            fname = dir + "/" + name;
            found = true;
            return;
        }
    }
}

const std::uint8_t* TBFile::map(Platform::MappedFile& mapping, TableKind kind) {
    if (!mapping.open(fname)) return nullptr;
    if (!mapping.has_size()) fatal_error("CreateFileMapping() failed");
    if (mapping.size() % 64 != 16) fatal_error("Corrupt tablebase file " + fname);
    const Platform::MappedFile::MapResult mapped = mapping.map();
    if (mapped == Platform::MappedFile::MAPPING_FAILED) fatal_error("CreateFileMapping() failed");
    if (mapped == Platform::MappedFile::VIEW_FAILED)
        fatal_error("MapViewOfFile() failed, name = " + fname +
                    ", error = " + std::to_string(mapping.error()));

    static const std::uint8_t SIGNATURES[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};
    const std::uint8_t* data = mapping.data();
    for (int i = 0; i < 4; ++i)
        if (data[i] != SIGNATURES[kind][i]) {
            print_error_line("Corrupted table in file " + fname);
            mapping.close();
            return nullptr;
        }
    return data + 4;
}

const RegistryEntry* find_tables(Key material_key) {
    for (int slot = int(material_key & (REGISTRY_SIZE - 1));; ++slot) {
        const RegistryEntry& entry = registry[slot];
        if (!entry.wdl) return nullptr;
        if (entry.key == material_key) return &entry;
    }
}

void init(const std::string& paths) {
    // No path over an empty registry changes nothing, so it writes nothing: engines of one process that
    // use no tablebases start new games while others probe.
    const bool no_path = paths.empty() || paths == "<empty>";
    if (no_path && wdl_tables.empty() && directories.empty()) return;

    for (RegistryEntry& entry : registry) entry = RegistryEntry{0, nullptr, nullptr};
    wdl_tables.clear();
    dtz_tables.clear();
    largest_pieces = 0;
    tablebase_paths = paths;
    directories.clear();
    if (no_path) return;

    // Directories are separated by ";" and, where it is the custom (not on Windows, whose paths hold
    // drive letters), by ":".
    for (std::size_t start = 0; start <= paths.size();) {
        std::size_t stop = std::min(paths.find_first_of(Platform::PATH_LIST_SEPARATORS, start), paths.size());
        const std::string dir = paths.substr(start, stop - start);
        start = stop + 1;
        // A NUL byte would cut the name short for the system and name another directory.
        std::error_code error;
        if (!dir.empty() && dir.find('\0') == std::string::npos && std::filesystem::is_directory(dir, error))
            directories.push_back(dir);
    }

    init_index_tables();
    register_all();
    print_line("info string Found " + std::to_string(wdl_tables.size()) + " tablebases");
}

} // namespace Tablebases
