// Registration of table files by name on the tablebase directories, before anything is mapped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "tablebase/table.h"
#include "tb_test_util.h"

using namespace Tablebases;
namespace fs = std::filesystem;

namespace {

// A directory owned by one test for the length of its scope. The tag keeps the directories of a
// test apart, and the process id keeps parallel test runs apart.
class TempDir {
public:
    explicit TempDir(const std::string& tag)
        : path(fs::temp_directory_path() / ("vornhelm_tb_" + tag + "_" + std::to_string(::getpid()))) {
        // Files left by an earlier process with the same id would be registered too and spoil the
        // exact counts.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // The temporary stream closes at once and leaves an empty file, which is enough for
    // registration but not for a probe.
    void touch(const std::string& name) const { std::ofstream(path / name); }
    std::string str() const { return path.string(); }
    fs::path path;
};

// The registry is global and stays filled after the return, so tests that register tables end with
// `init("")`.
std::string init_output(const std::string& paths) {
    ::testing::internal::CaptureStdout();
    init(paths);
    return ::testing::internal::GetCapturedStdout();
}

// The colour picks which side gets the pieces named first, so the two colours give both keys of a
// combination. They coincide when the sides are equal.
Key key_of(const std::string& name, Color c) {
    PositionState st;
    Position pos;
    return pos.set_from_endgame_code(name, c, &st).material_key();
}

} // namespace

TEST(TablebaseRegistry, EmptyPathsRegisterNothing) {
    for (const char* paths : {"", "<empty>"}) {
        // Nothing at all is printed here, unlike a path that names no directory, which reports 0
        // tablebases.
        EXPECT_EQ(init_output(paths), "");
        EXPECT_EQ(largest_piece_count(), 0);
        EXPECT_EQ(find_tables(key_of("KQvK", WHITE)), nullptr);
    }
}

TEST(TablebaseRegistry, CountsTheTestTables) {
    EXPECT_EQ(init_output(TbTest::table_dir()), "info string Found 37 tablebases\n");
    EXPECT_EQ(largest_piece_count(), 5);
    // Nothing is mapped at registration.
    const RegistryEntry* entry = find_tables(key_of("KRBvKR", WHITE));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->wdl->ready.load());
    EXPECT_FALSE(entry->dtz->ready.load());
    // Both colour keys lead to the same table object, not to two copies.
    EXPECT_EQ(find_tables(key_of("KRBvKR", BLACK))->wdl, entry->wdl);
    EXPECT_EQ(find_tables(key_of("KQQvKQ", WHITE)), nullptr);
    // A second call registers everything again and prints the count again.
    EXPECT_EQ(init_output(TbTest::table_dir()), "info string Found 37 tablebases\n");
    init("");
}

TEST(TablebaseRegistry, SymmetricMaterialTakesOneSlot) {
    TempDir dir("symmetric");
    // An empty file will do, because the checks below read only what follows from the name.
    dir.touch("KPvKP.rtbw");
    EXPECT_EQ(init_output(dir.str()), "info string Found 1 tablebases\n");
    const Key key = key_of("KPvKP", WHITE);
    EXPECT_EQ(key, key_of("KPvKP", BLACK));
    const RegistryEntry* entry = find_tables(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->wdl->key, entry->wdl->key2);
    EXPECT_EQ(entry->wdl->pawn_count[0], 1);
    EXPECT_EQ(entry->wdl->pawn_count[1], 1);
    init("");
}

TEST(TablebaseRegistry, SearchesTheDirectoriesInOrder) {
    TempDir first("first"), second("second");
    second.touch("KQvK.rtbw");
    second.touch("KRvK.rtbw");
    second.touch("KRvK.rtbz");
    // ";" everywhere; ":" too except on Windows, where it belongs to drive letters.
    for (const char separator : std::string(Platform::PATH_LIST_SEPARATORS)) {
        // Two, not three: only .rtbw files count, and the .rtbz beside KRvK adds nothing. `first`
        // is empty, so both hits need the text after the separator to be parsed.
        EXPECT_EQ(init_output(first.str() + separator + second.str()), "info string Found 2 tablebases\n");
        // A bare name is looked up in the directories given to the last `init`.
        TBFile file("KQvK.rtbw");
        EXPECT_TRUE(file.is_open());
        EXPECT_EQ(file.full_name(), second.str() + "/KQvK.rtbw");
        EXPECT_FALSE(TBFile("KQvK.rtbz").is_open());
        EXPECT_EQ(largest_piece_count(), 3);
    }
    init("");
}

// Only regular files are tables. A directory or a pipe named like a table is not counted, a path with a
// NUL byte names no directory, and a table file replaced by a directory after registration fails its
// probes instead of ending the process.
TEST(TablebaseRegistry, OnlyRegularFilesAreTables) {
    TempDir dir("not_files");
    // Real tables instead of touched files, since the end of this test probes them.
    for (const char* name : {"KQvK.rtbw", "KQvK.rtbz"})
        fs::copy_file(fs::path(TbTest::table_dir()) / name, dir.path / name);
    fs::create_directory(dir.path / "KRvK.rtbw");
    fs::create_directory(dir.path / "KPvK.rtbw");
    std::string found = "info string Found 1 tablebases\n";
#if !defined(_WIN32) // Windows has no named pipes in directories, and links need a privilege there
    // Opening a pipe for reading waits for a writer, so registration would hang here if it opened
    // the name before checking its type.
    ASSERT_EQ(::mkfifo((dir.path / "KBvK.rtbw").c_str(), 0600), 0);
    fs::create_symlink(dir.path / "KQvK.rtbw", dir.path / "KNvK.rtbw"); // a link to a file counts
    found = "info string Found 2 tablebases\n";
#endif
    EXPECT_EQ(init_output(dir.str()), found);
    EXPECT_EQ(find_tables(key_of("KRvK", WHITE)), nullptr);

    // The NUL needs the counted constructor, as a "\0" literal would append nothing. Cut off at
    // the NUL, this path would name the real table directory and register its tables.
    const std::string with_nul = TbTest::table_dir() + std::string(1, '\0') + "x";
    EXPECT_EQ(init_output(with_nul), "info string Found 0 tablebases\n");
    // A bad entry in the list must not cost the tables of the good one.
    EXPECT_EQ(init_output(dir.str() + ";" + with_nul), found);

    // The swap has to come after the last `init`: the table is already registered, and its file is
    // first opened by the probe.
    fs::remove(dir.path / "KQvK.rtbz");
    fs::create_directory(dir.path / "KQvK.rtbz");
    PositionState st;
    Position pos;
    pos.set_from_fen("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", false, &st);
    ProbeState state;
    // The WDL file is untouched, so this probe still succeeds. Only the distance probe meets the
    // directory.
    EXPECT_EQ(probe_wdl(pos, &state), WDL_WIN);
    EXPECT_NE(state, PROBE_FAILED);
    probe_dtz(pos, &state);
    EXPECT_EQ(state, PROBE_FAILED);
    init("");
}

// Every combination of 3 to 7 pieces fits the registry, each under both colour keys.
TEST(TablebaseRegistry, AllCombinationsFit) {
    TempDir dir("all");
    std::vector<std::string> names;
    // The space pads index 0, so 1 to 5 stand for P, N, B, R, Q; {4, 1} against {2} gives
    // "KRPvKN".
    const std::string letters = " PNBRQ";
    for (int p1 = 1; p1 <= 5; ++p1) {
        auto name = [&](std::initializer_list<int> strong, std::initializer_list<int> weak) {
            std::string n = "K";
            for (int p : strong) n += letters[p];
            n += "vK";
            for (int p : weak) n += letters[p];
            names.push_back(n);
        };
        name({p1}, {});
        // Pieces within a side never increase, so each set is named once. With one piece each, p2
        // <= p1 also yields KQvKR but not KRvKQ, which is the same table.
        for (int p2 = 1; p2 <= p1; ++p2) {
            name({p1, p2}, {});
            name({p1}, {p2});
            // Sides of different size cannot be swapped into each other, so the weaker one runs
            // over all five pieces.
            for (int p3 = 1; p3 <= 5; ++p3) name({p1, p2}, {p3});
            for (int p3 = 1; p3 <= p2; ++p3) {
                name({p1, p2, p3}, {});
                for (int p4 = 1; p4 <= p3; ++p4) {
                    name({p1, p2, p3, p4}, {});
                    for (int p5 = 1; p5 <= p4; ++p5) name({p1, p2, p3, p4, p5}, {});
                    for (int p5 = 1; p5 <= 5; ++p5) name({p1, p2, p3, p4}, {p5});
                }
                for (int p4 = 1; p4 <= 5; ++p4) {
                    name({p1, p2, p3}, {p4});
                    for (int p5 = 1; p5 <= p4; ++p5) name({p1, p2, p3}, {p4, p5});
                }
            }
            // Two against two: the second pair must not exceed the first in dictionary order. For
            // R, N the other side may be R with at most N, or B with at most B, but not R, B.
            for (int p3 = 1; p3 <= p1; ++p3)
                for (int p4 = 1; p4 <= (p3 == p1 ? p2 : p3); ++p4) name({p1, p2}, {p3, p4});
        }
    }
    // By piece count from 3 to 7: 5 + 30 + 110 + 365 + 1001.
    ASSERT_EQ(names.size(), 1511u);
    for (const std::string& n : names) dir.touch(n + ".rtbw");
    EXPECT_EQ(init_output(dir.str()), "info string Found 1511 tablebases\n");
    EXPECT_EQ(largest_piece_count(), 7);
    for (const std::string& n : names) {
        const RegistryEntry* entry = find_tables(key_of(n, WHITE));
        ASSERT_NE(entry, nullptr) << n;
        // Comparing the name catches a lookup that ends at another combination's entry, which a
        // null check would miss.
        EXPECT_EQ(entry->wdl->name, n);
        EXPECT_EQ(find_tables(key_of(n, BLACK))->wdl, entry->wdl) << n;
    }
    init("");
}
