// Turns self-play shards into training chunks: counts the unique positions, drops the duplicates and
// writes the rest in a random order as chunk files of bounded size, which the trainer streams one after
// another (so the data may be far larger than memory).
//
//   vornhelm_prepare --output DIR [--chunk-positions N] [--validation N] [--exclude FILE] [--seed S]
//                    INPUT ...
//   vornhelm_prepare --count INPUT ...
//
// An INPUT is a record file or a folder, whose record files (names ending in ".bin", not beginning with a
// dot) are all read. A position is the placement of the pieces, the side to move, the castling rights
// and the en passant file; the first record of a position in the order of the inputs is kept, later ones
// are duplicates.
//
// The work is done in two passes with bounded memory: every record goes, by its position's hash, into one
// of B bucket files in DIR (B is the input size over --chunk-positions, default 16 million records,
// 512 MB), so that all copies of a position land in the same bucket; then each bucket is read whole, its
// duplicates dropped, its records shuffled and written as DIR/chunk-NNNN.bin. With --validation N (default
// 0; at most a tenth of the unique positions) the first N records of the last chunk are written to
// DIR/validation.bin instead, apart from all training chunks. Every file is written under a temporary
// name and renamed when complete.
//
// --count only counts records and unique positions (8 bytes of memory per record).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tools/datagen/training_record.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vornhelm_prepare: %s\n", message.c_str());
    std::exit(1);
}

struct Settings {
    std::string output;
    std::vector<std::string> inputs;
    std::vector<std::string> excluded;
    std::uint64_t chunk_positions = 16'000'000;
    std::uint64_t validation = 0;
    std::uint64_t seed = 1;
    bool count_only = false;
};

std::uint64_t parse_count(const std::string& name, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end || errno) fail("bad value for " + name + ": " + text);
    return v;
}

Settings parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--output")
            s.output = value();
        else if (a == "--chunk-positions")
            s.chunk_positions = std::max<std::uint64_t>(1, parse_count(a, value()));
        else if (a == "--validation")
            s.validation = parse_count(a, value());
        else if (a == "--seed")
            s.seed = parse_count(a, value());
        else if (a == "--exclude")
            s.excluded.push_back(value());
        else if (a == "--count")
            s.count_only = true;
        else if (!a.empty() && a[0] == '-')
            fail("unknown argument " + a);
        else
            s.inputs.push_back(a);
    }
    if (s.inputs.empty())
        fail("usage: vornhelm_prepare --output DIR [--chunk-positions N] [--validation N] "
             "[--exclude FILE] [--seed S] INPUT ... | --count INPUT ...");
    if (!s.count_only && s.output.empty()) fail("--output is required");
    return s;
}

bool is_record_file(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".bin") == 0;
}

// The record files of the inputs, folders expanded (their files in name order).
std::vector<std::string> record_files(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0) fail("cannot read " + input);
        if (S_ISREG(st.st_mode)) {
            files.push_back(input);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) fail(input + " is neither a file nor a folder");
        DIR* dir = ::opendir(input.c_str());
        if (!dir) fail("cannot read " + input);
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir))
            if (is_record_file(entry->d_name)) names.push_back(entry->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = input + "/" + name;
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
        }
    }
    return files;
}

std::uint64_t records_in(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) / sizeof(TrainingRecord) : 0;
}

// Calls f(records, count) for blocks of the file's whole records.
template <typename F>
void read_blocks(const std::string& path, F&& f) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) fail("cannot open " + path);
    std::vector<TrainingRecord> block(1 << 16);
    for (std::size_t n; (n = std::fread(block.data(), sizeof(TrainingRecord), block.size(), in)) > 0;)
        f(block.data(), n);
    if (std::ferror(in)) fail("cannot read " + path);
    std::fclose(in);
}

void write_file(const std::string& path, const TrainingRecord* records, std::size_t count) {
    const std::string slash = path.substr(0, path.rfind('/') + 1);
    const std::string temporary = slash + "." + path.substr(slash.size()) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out || std::fwrite(records, sizeof(TrainingRecord), count, out) != count || std::fclose(out) != 0)
        fail("cannot write " + temporary);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot rename " + temporary);
}

int count_unique(const std::vector<std::string>& files) {
    std::vector<std::uint64_t> keys;
    std::uint64_t total = 0;
    for (const std::string& path : files) total += records_in(path);
    keys.reserve(total);
    for (const std::string& path : files)
        read_blocks(path, [&](const TrainingRecord* r, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) keys.push_back(TrainingData::position_key(r[i]));
        });
    std::sort(keys.begin(), keys.end());
    const std::size_t unique = std::size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
    std::printf("files %zu  records %zu  unique positions %zu  duplicates %zu (%.1f%%)\n", files.size(),
                keys.size(), unique, keys.size() - unique,
                keys.empty() ? 0.0 : 100.0 * double(keys.size() - unique) / double(keys.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Settings s = parse(argc, argv);
    const std::vector<std::string> files = record_files(s.inputs);
    if (s.count_only) return count_unique(files);

    if (::mkdir(s.output.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot create " + s.output);
    std::uint64_t total = 0;
    for (const std::string& path : files) total += records_in(path);
    if (total == 0) fail("no records in the inputs");
    const std::size_t buckets = std::size_t((total + s.chunk_positions - 1) / s.chunk_positions);

    // The positions to leave out, as sorted keys.
    std::vector<std::uint64_t> excluded;
    for (const std::string& path : s.excluded)
        read_blocks(path, [&](const TrainingRecord* r, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) excluded.push_back(TrainingData::position_key(r[i]));
        });
    std::sort(excluded.begin(), excluded.end());
    std::uint64_t dropped = 0;

    // Pass 1: every record into the bucket of its position.
    std::vector<std::string> bucket_paths(buckets);
    std::vector<std::FILE*> bucket_files(buckets);
    std::vector<std::vector<TrainingRecord>> pending(buckets);
    constexpr std::size_t PENDING = 4096;
    for (std::size_t b = 0; b < buckets; ++b) {
        char name[48];
        std::snprintf(name, sizeof name, "/.bucket-%04zu.tmp", b);
        bucket_paths[b] = s.output + name;
        bucket_files[b] = std::fopen(bucket_paths[b].c_str(), "wb");
        if (!bucket_files[b]) fail("cannot write " + bucket_paths[b]);
        pending[b].reserve(PENDING);
    }
    auto spill = [&](std::size_t b) {
        if (std::fwrite(pending[b].data(), sizeof(TrainingRecord), pending[b].size(), bucket_files[b]) !=
            pending[b].size())
            fail("cannot write " + bucket_paths[b]);
        pending[b].clear();
    };
    for (const std::string& path : files)
        read_blocks(path, [&](const TrainingRecord* r, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t key = TrainingData::position_key(r[i]);
                if (!excluded.empty() && std::binary_search(excluded.begin(), excluded.end(), key)) {
                    ++dropped;
                    continue;
                }
                const std::size_t b = std::size_t((key >> 20) % buckets);
                pending[b].push_back(r[i]);
                if (pending[b].size() == PENDING) spill(b);
            }
        });
    for (std::size_t b = 0; b < buckets; ++b) {
        spill(b);
        if (std::fclose(bucket_files[b]) != 0) fail("cannot write " + bucket_paths[b]);
    }

    // Pass 2: each bucket without its duplicates, shuffled, as a chunk.
    std::uint64_t unique = 0, validation = 0;
    std::vector<TrainingRecord> records;
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> order;
    for (std::size_t b = 0; b < buckets; ++b) {
        records.clear();
        read_blocks(bucket_paths[b],
                    [&](const TrainingRecord* r, std::size_t n) { records.insert(records.end(), r, r + n); });
        std::remove(bucket_paths[b].c_str());
        keys.resize(records.size());
        order.resize(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) keys[i] = TrainingData::position_key(records[i]);
        std::iota(order.begin(), order.end(), 0u);
        // Equal keys stay in input order, so the first copy of a position is the one kept.
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            return keys[x] != keys[y] ? keys[x] < keys[y] : x < y;
        });
        std::vector<TrainingRecord> kept;
        kept.reserve(records.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            if (i == 0 || keys[order[i]] != keys[order[i - 1]]) kept.push_back(records[order[i]]);
        std::mt19937_64 random(s.seed * 0x9E3779B97F4A7C15ull + b);
        std::shuffle(kept.begin(), kept.end(), random);
        unique += kept.size();

        std::size_t first = 0;
        if (b + 1 == buckets && s.validation) {
            first = std::size_t(std::min<std::uint64_t>({s.validation, kept.size(), unique / 10}));
            write_file(s.output + "/validation.bin", kept.data(), first);
            validation = first;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/chunk-%04zu.bin", b);
        if (kept.size() > first) write_file(s.output + name, kept.data() + first, kept.size() - first);
        std::printf("chunk %zu of %zu: %zu records, %zu unique\n", b + 1, buckets, records.size(),
                    kept.size());
        std::fflush(stdout);
    }
    std::printf(
        "files %zu  records %llu  unique positions %llu  duplicates dropped %llu (%.1f%%)  excluded %llu  "
        "chunks %zu  validation %llu\n",
        files.size(), (unsigned long long)total, (unsigned long long)unique,
        (unsigned long long)(total - dropped - unique),
        100.0 * double(total - dropped - unique) / double(total), (unsigned long long)dropped, buckets,
        (unsigned long long)validation);
    return 0;
}
