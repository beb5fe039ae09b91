// Table files: the index tables shared with the position encoding, the lazy mapping, the header
// parser and the decompression of single values. Every offset, count and code length read from a
// header is checked against the mapped length and the table's material before it is used, so a
// damaged file is caught here and disabled instead of being read out of bounds.
#include <cstring>
#include <mutex>

#include "platform/output.h"
#include "tablebase/table.h"

namespace Tablebases {

int binomial[6][64];
int below_diagonal_index[64];
int triangle_index[64];
int king_pair_index[10][64];
int pawn_square_order[64];
int lead_pawn_index[6][64];
int lead_pawn_table_size[6][4];

namespace {

int rank_index(int sq) { return sq >> 3; }
int file_index(int sq) { return sq & 7; }
bool off_diagonal(int sq) { return rank_index(sq) != file_index(sq); }
bool adjacent(int a, int b) {
    int dr = rank_index(a) - rank_index(b), df = file_index(a) - file_index(b);
    return dr >= -1 && dr <= 1 && df >= -1 && df <= 1;
}

std::uint16_t read_le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Sequential reader over the mapped bytes. Once a read would pass the end, `ok` turns false and
// every further read yields zero, so the parser checks `ok` once per step.
struct Reader {
    const std::uint8_t* start;
    const std::uint8_t* end;
    const std::uint8_t* p;
    bool ok = true;

    bool has(std::uint64_t n) {
        if (!ok || std::uint64_t(end - p) < n) ok = false;
        return ok;
    }
    std::uint8_t u8() { return has(1) ? *p++ : 0; }
    std::uint16_t u16() {
        if (!has(2)) return 0;
        p += 2;
        return read_le16(p - 2);
    }
    std::uint32_t u32() {
        if (!has(4)) return 0;
        p += 4;
        return read_le32(p - 4);
    }
    const std::uint8_t* take(std::uint64_t n) {
        if (!has(n)) return nullptr;
        const std::uint8_t* q = p;
        p += n;
        return q;
    }
    void align(std::uint64_t a) {
        std::uint64_t offset = std::uint64_t(p - start);
        take((a - offset % a) % a);
    }
};

bool valid_piece_code(int pc) { return (pc & 7) >= PAWN && (pc & 7) <= KING; }

// Piece groups and their index multipliers for one side/file, from the piece bytes of the header.
bool set_groups(const TablebaseTable& t, EncodingInfo& e, const int* pieces, int lead_position,
                int second_position, int file) {
    const int n = t.piece_count;
    std::uint8_t seen[PIECE_NB] = {};
    for (int i = 0; i < n; ++i) {
        if (!valid_piece_code(pieces[i])) return false;
        e.piece_order[i] = pieces[i];
        ++seen[pieces[i]];
    }
    if (std::memcmp(seen, t.material, sizeof(seen)) != 0) return false;

    const int min_lead = t.has_pawns ? 0 : t.has_unique_pieces ? 3 : 2;
    int groups = 0;
    e.group_size[0] = 1;
    for (int k = 1; k < n; ++k) {
        if (k >= min_lead && pieces[k] != pieces[k - 1])
            e.group_size[++groups] = 1;
        else
            ++e.group_size[groups];
    }
    ++groups;
    e.group_size[groups] = 0;

    const bool pp = t.has_pawns && t.pawn_count[1] > 0;
    if (t.has_pawns) {
        // The leading pawns form the first group, the other side's pawns (if any) the second.
        if (type_of(Piece(pieces[0])) != PAWN || e.group_size[0] != t.pawn_count[0]) return false;
        if (pp && (type_of(Piece(pieces[e.group_size[0]])) != PAWN || e.group_size[1] != t.pawn_count[1]))
            return false;
    } else if (e.group_size[0] < min_lead)
        return false;
    for (int g = 0; g < groups; ++g)
        if (e.group_size[g] > 5 && (g > 0 || t.has_pawns)) return false;

    int free_squares = 64 - e.group_size[0] - (pp ? e.group_size[1] : 0);
    std::uint64_t idx = 1;
    int next = pp ? 2 : 1;
    bool assigned[MAX_TB_PIECES + 1] = {};
    for (int k = 0; k == lead_position || k == second_position || next < groups; ++k) {
        if (k == lead_position) {
            e.group_factor[0] = idx;
            idx *= t.has_pawns           ? std::uint64_t(lead_pawn_table_size[e.group_size[0]][file])
                   : t.has_unique_pieces ? 31332
                                         : 462;
            assigned[0] = true;
        } else if (k == second_position) {
            e.group_factor[1] = idx;
            idx *= std::uint64_t(binomial[e.group_size[1]][48 - e.group_size[0]]);
            assigned[1] = true;
        } else {
            e.group_factor[next] = idx;
            idx *= std::uint64_t(binomial[e.group_size[next]][free_squares]);
            free_squares -= e.group_size[next];
            assigned[next++] = true;
        }
    }
    for (int g = 0; g < groups; ++g)
        if (!assigned[g]) return false;
    e.group_factor[groups] = idx;
    e.table_size = idx;
    return idx > 0;
}

// Number of values each symbol of the pair tree expands to, minus one. The tree comes from the file,
// so children are checked to exist and the walk rejects cycles and spans that do not fit 8 bits.
bool set_symbol_spans(EncodingInfo& e) {
    const std::uint32_t count = e.symbol_count;
    e.symbol_span.assign(count, 0);
    std::vector<std::uint8_t> state(count, 0); // 0 unvisited, 1 on the stack, 2 done
    std::vector<std::uint32_t> stack;
    for (std::uint32_t root = 0; root < count; ++root) {
        if (state[root] == 2) continue;
        stack.push_back(root);
        while (!stack.empty()) {
            // The stack holds the path from the root: every entry is in progress (state 1).
            std::uint32_t sym = stack.back();
            state[sym] = 1;
            const std::uint8_t* node = e.pair_tree + 3 * sym;
            std::uint32_t left = node[0] | std::uint32_t(node[1] & 15) << 8;
            std::uint32_t right = std::uint32_t(node[1] >> 4) | std::uint32_t(node[2]) << 4;
            if (right == 4095) {
                e.symbol_span[sym] = 0;
                state[sym] = 2;
                stack.pop_back();
                continue;
            }
            if (left >= count || right >= count || state[left] == 1 || state[right] == 1) return false;
            if (state[left] == 0 || state[right] == 0) {
                stack.push_back(state[left] == 0 ? left : right);
                continue;
            }
            int span = e.symbol_span[left] + e.symbol_span[right] + 1;
            if (span > 255) return false;
            e.symbol_span[sym] = std::uint8_t(span);
            state[sym] = 2;
            stack.pop_back();
        }
    }
    return true;
}

// One encoding header: code lengths, block geometry, canonical code bases and the pair tree.
bool set_sizes(EncodingInfo& e, Reader& r) {
    e.flags = r.u8();
    if (e.flags & FLAG_SINGLE_VALUE) {
        e.min_code_length = r.u8();
        e.block_count = 0;
        e.block_value_counts_size = 0;
        e.span = 0;
        e.sparse_index_size = 0;
        return r.ok;
    }
    const int log2_block = r.u8();
    const int log2_span = r.u8();
    const int padding = r.u8();
    e.block_count = r.u32();
    e.max_code_length = r.u8();
    e.min_code_length = r.u8();
    if (!r.ok || log2_block >= 64 || log2_span >= 64) return false;
    if (e.min_code_length < 1 || e.min_code_length > e.max_code_length || e.max_code_length > 32)
        return false;
    e.block_size = std::uint64_t(1) << log2_block;
    e.span = std::uint64_t(1) << log2_span;
    e.block_value_counts_size = std::uint64_t(e.block_count) + std::uint64_t(padding);
    e.sparse_index_size = e.table_size / e.span + (e.table_size % e.span != 0);

    const int lengths = e.max_code_length - e.min_code_length + 1;
    e.first_symbol = r.take(2 * std::uint64_t(lengths));
    e.symbol_count = r.u16();
    e.pair_tree = r.take(3 * std::uint64_t(e.symbol_count));
    if (e.symbol_count & 1) r.take(1);
    if (!r.ok || e.symbol_count == 0) return false;

    e.code_base[lengths - 1] = 0;
    for (int i = lengths - 2; i >= 0; --i)
        e.code_base[i] = (e.code_base[i + 1] + read_le16(e.first_symbol + 2 * i) -
                          read_le16(e.first_symbol + 2 * (i + 1))) /
                         2;
    for (int i = 0; i < lengths; ++i) e.code_base[i] <<= 64 - (e.min_code_length + i);

    return set_symbol_spans(e);
}

// The value maps of a distance table: four maps per file, their offsets kept relative to the start.
bool set_dtz_maps(TablebaseTable& t, Reader& r) {
    t.dtz_map = r.p;
    for (int f = 0; f < t.files(); ++f) {
        EncodingInfo& e = t.info[0][f];
        if (!(e.flags & FLAG_MAPPED)) continue;
        if (e.flags & FLAG_WIDE_MAP) {
            r.align(2);
            for (int i = 0; i < 4; ++i) {
                std::uint16_t n = r.u16();
                std::uint64_t offset = std::uint64_t(r.p - t.dtz_map) / 2;
                r.take(2 * std::uint64_t(n));
                if (offset > 0xFFFF) return false;
                e.dtz_map_offset[i] = std::uint16_t(offset);
                e.dtz_map_length[i] = n;
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                std::uint8_t n = r.u8();
                std::uint64_t offset = std::uint64_t(r.p - t.dtz_map);
                r.take(n);
                if (offset > 0xFFFF) return false;
                e.dtz_map_offset[i] = std::uint16_t(offset);
                e.dtz_map_length[i] = n;
            }
        }
    }
    r.align(2);
    return r.ok;
}

} // namespace

void init_index_tables() {
    for (int n = 0; n < 64; ++n) binomial[0][n] = 1;
    for (int k = 1; k < 6; ++k) {
        binomial[k][0] = 0;
        for (int n = 1; n < 64; ++n) binomial[k][n] = binomial[k - 1][n - 1] + binomial[k][n - 1];
    }

    int code = 0;
    for (int sq = 0; sq < 64; ++sq) below_diagonal_index[sq] = rank_index(sq) < file_index(sq) ? code++ : 0;

    std::memset(triangle_index, 0, sizeof(triangle_index));
    const int triangle[10] = {SQ_B1, SQ_C1, SQ_D1, SQ_C2, SQ_D2, SQ_D3, SQ_A1, SQ_B2, SQ_C3, SQ_D4};
    for (int t = 0; t < 10; ++t) triangle_index[triangle[t]] = t;

    // Placements of two kings that are not adjacent, the first in the triangle. Pairs with both
    // kings on the diagonal come last.
    std::memset(king_pair_index, 0, sizeof(king_pair_index));
    int next = 0;
    int aside[64][2], aside_count = 0;
    for (int t = 0; t < 10; ++t) {
        int sq1 = triangle[t];
        for (int sq2 = 0; sq2 < 64; ++sq2) {
            if (sq2 == sq1 || adjacent(sq1, sq2)) continue;
            if (!off_diagonal(sq1)) {
                if (rank_index(sq2) > file_index(sq2)) continue;
                if (!off_diagonal(sq2)) {
                    aside[aside_count][0] = t;
                    aside[aside_count++][1] = sq2;
                    continue;
                }
            }
            king_pair_index[t][sq2] = next++;
        }
    }
    for (int i = 0; i < aside_count; ++i) king_pair_index[aside[i][0]][aside[i][1]] = next++;

    std::memset(pawn_square_order, 0, sizeof(pawn_square_order));
    int counter = 47;
    for (int f = 0; f < 4; ++f)
        for (int r = 1; r <= 6; ++r) {
            int sq = 8 * r + f;
            pawn_square_order[sq] = counter;
            pawn_square_order[sq ^ 7] = counter - 1;
            counter -= 2;
        }

    std::memset(lead_pawn_index, 0, sizeof(lead_pawn_index));
    std::memset(lead_pawn_table_size, 0, sizeof(lead_pawn_table_size));
    for (int k = 1; k < 6; ++k)
        for (int f = 0; f < 4; ++f) {
            int sum = 0;
            for (int r = 1; r <= 6; ++r) {
                int sq = 8 * r + f;
                lead_pawn_index[k][sq] = sum;
                sum += binomial[k - 1][pawn_square_order[sq]];
            }
            lead_pawn_table_size[k][f] = sum;
        }
}

bool parse_table(TablebaseTable& t) {
    Reader r{t.mapping.data(), t.end, t.base};
    r.take(1);

    const int sides = t.sides();
    const bool pp = t.has_pawns && t.pawn_count[1] > 0;
    int lead_colour = -1;
    for (int f = 0; f < t.files(); ++f) {
        std::uint8_t order = r.u8();
        std::uint8_t order2 = pp ? r.u8() : 0xFF;
        int pieces[2][MAX_TB_PIECES];
        for (int i = 0; i < t.piece_count; ++i) {
            std::uint8_t b = r.u8();
            pieces[0][i] = b & 15;
            pieces[1][i] = b >> 4;
        }
        if (!r.ok) return false;
        for (int s = 0; s < sides; ++s) {
            int lead_position = s == 0 ? order & 15 : order >> 4;
            int second_position = s == 0 ? order2 & 15 : order2 >> 4;
            if (!set_groups(t, t.info[s][f], pieces[s], lead_position, second_position, f)) return false;
            // Every side and file must lead with pawns of the same colour: the encoding picks that
            // colour from the first record.
            if (t.has_pawns) {
                int colour = color_of(Piece(pieces[s][0]));
                if (lead_colour >= 0 && colour != lead_colour) return false;
                lead_colour = colour;
            }
        }
    }
    r.align(2);

    for (int f = 0; f < t.files(); ++f)
        for (int s = 0; s < sides; ++s)
            if (!set_sizes(t.info[s][f], r)) return false;

    if (t.kind == DTZ && !set_dtz_maps(t, r)) return false;
    // Symmetric material with pawns is always probed with White to move: a distance table stored for
    // Black would send every probe one ply deeper to the other side, with no bound on the depth.
    if (t.kind == DTZ && t.key == t.key2 && t.has_pawns)
        for (int f = 0; f < t.files(); ++f)
            if (t.info[0][f].flags & FLAG_STM) return false;

    for (int f = 0; f < t.files(); ++f)
        for (int s = 0; s < sides; ++s) {
            EncodingInfo& e = t.info[s][f];
            if (e.sparse_index_size > std::uint64_t(t.end - r.p) / 6) return false;
            e.sparse_index = r.take(6 * e.sparse_index_size);
        }
    for (int f = 0; f < t.files(); ++f)
        for (int s = 0; s < sides; ++s) {
            EncodingInfo& e = t.info[s][f];
            if (e.block_value_counts_size > std::uint64_t(t.end - r.p) / 2) return false;
            e.block_value_counts = r.take(2 * e.block_value_counts_size);
        }
    for (int f = 0; f < t.files(); ++f)
        for (int s = 0; s < sides; ++s) {
            EncodingInfo& e = t.info[s][f];
            r.align(64);
            if (!r.ok) return false;
            if (e.flags & FLAG_SINGLE_VALUE) continue;
            if (e.block_count == 0 || e.block_size > std::uint64_t(t.end - r.p) ||
                e.block_count > std::uint64_t(t.end - r.p) / e.block_size)
                return false;
            e.blocks = r.take(std::uint64_t(e.block_count) * e.block_size);
        }
    return r.ok;
}

bool decompress_value(const TablebaseTable& t, const EncodingInfo& e, std::uint64_t idx, int* value) {
    if (e.flags & FLAG_SINGLE_VALUE) {
        *value = e.min_code_length;
        return true;
    }
    std::uint64_t k = idx / e.span;
    if (k >= e.sparse_index_size) return false;
    const std::uint8_t* entry = e.sparse_index + 6 * k;
    std::uint32_t block = read_le32(entry);
    std::int64_t lit = std::int64_t(idx % e.span) - std::int64_t(e.span / 2) + read_le16(entry + 4);
    // The last sparse entries may name a block past the data: the walk below brings it back.
    if (block >= e.block_value_counts_size) return false;

    auto values_in = [&](std::uint32_t b) { return std::int64_t(read_le16(e.block_value_counts + 2 * b)); };
    while (lit < 0) {
        if (block == 0) return false;
        --block;
        lit += values_in(block) + 1;
    }
    while (lit > values_in(block)) {
        lit -= values_in(block) + 1;
        if (++block >= e.block_value_counts_size) return false;
    }
    if (block >= e.block_count) return false;

    // Codes are read big-endian; reads past the mapping yield zero bits (only a damaged block gets there).
    const std::uint8_t* p = e.blocks + std::uint64_t(block) * e.block_size;
    auto next_byte = [&]() -> std::uint64_t { return p < t.end ? *p++ : 0; };
    std::uint64_t buffer = 0;
    for (int i = 0; i < 8; ++i) buffer = buffer << 8 | next_byte();
    int valid = 64;

    const int min_length = e.min_code_length;
    std::uint32_t sym;
    for (;;) {
        int l = 0;
        while (buffer < e.code_base[l]) ++l;
        sym = read_le16(e.first_symbol + 2 * l) +
              std::uint32_t((buffer - e.code_base[l]) >> (64 - (min_length + l)));
        if (sym >= e.symbol_count) return false;
        if (lit <= e.symbol_span[sym]) break;
        lit -= e.symbol_span[sym] + 1;
        buffer <<= min_length + l;
        valid -= min_length + l;
        if (valid <= 32) {
            valid += 32;
            std::uint64_t word = 0;
            for (int i = 0; i < 4; ++i) word = word << 8 | next_byte();
            buffer |= word << (64 - valid);
        }
    }

    const std::uint8_t* tree = e.pair_tree;
    while (e.symbol_span[sym] != 0) {
        const std::uint8_t* node = tree + 3 * sym;
        std::uint32_t left = node[0] | std::uint32_t(node[1] & 15) << 8;
        if (lit <= e.symbol_span[left])
            sym = left;
        else {
            lit -= e.symbol_span[left] + 1;
            sym = std::uint32_t(node[1] >> 4) | std::uint32_t(node[2]) << 4;
        }
    }
    const std::uint8_t* leaf = tree + 3 * sym;
    *value = leaf[0] | (leaf[1] & 15) << 8;
    return true;
}

void report_broken(TablebaseTable& t) {
    if (!t.broken.exchange(true)) print_error_line("Corrupted table in file " + t.file_name);
}

const std::uint8_t* map_table(TablebaseTable& t) {
    if (t.ready.load(std::memory_order_acquire)) return t.base;
    static std::mutex mutexes[2];
    std::lock_guard<std::mutex> lock(mutexes[t.kind]);
    if (t.ready.load(std::memory_order_relaxed)) return t.base;

    TBFile file(t.name + (t.kind == WDL ? ".rtbw" : ".rtbz"));
    const std::uint8_t* base = file.is_open() ? file.map(t.mapping, t.kind) : nullptr;
    if (base) {
        t.file_name = file.full_name();
        t.base = base;
        t.end = t.mapping.data() + t.mapping.size();
        if (!parse_table(t)) {
            print_error_line("Corrupted table in file " + t.file_name);
            t.mapping.close();
            t.base = nullptr;
        }
    }
    t.ready.store(true, std::memory_order_release);
    return t.base;
}

} // namespace Tablebases
