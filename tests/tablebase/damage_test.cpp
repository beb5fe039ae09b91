// Damaged table files: real tables truncated, padded and with bytes changed (fixed seed). Every probe
// of every material must either work, or fail with its table disabled and reported once as
// "Corrupted table in file "; a file whose size cannot be a table ends the process with the size
// message. Run under the address and undefined-behaviour sanitizers, this is the proof that header
// checks keep every read inside the mapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

#include "tablebase/table.h"
#include "tb_test_util.h"

using namespace Tablebases;
namespace fs = std::filesystem;

namespace {

std::vector<char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

class DamagedTables : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vornhelm_tb_damage_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(TbTest::table_dir())) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".rtbw" && entry.path().extension() != ".rtbz") continue;
            if (std::count_if(name.begin(), name.end(), [](char c) { return c != 'v'; }) > 9) continue;
            fs::copy_file(entry.path(), dir / name);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
    }
    void TearDown() override {
        init("");
        fs::remove_all(dir);
    }

    // Probes positions of the material of `file` with both sides to move; true when any probe failed.
    static bool probe_material(const std::string& material, std::mt19937_64& rng) {
        bool failed = false;
        for (int i = 0; i < 24; ++i) {
            const std::string fen = random_fen(material, i % 3 ? WHITE : BLACK, rng);
            if (fen.empty()) continue;
            PositionState st;
            Position pos;
            pos.set_from_fen(fen, false, &st);
            ProbeState s;
            probe_wdl(pos, &s);
            failed |= s == PROBE_FAILED;
            probe_dtz(pos, &s);
            failed |= s == PROBE_FAILED;
        }
        return failed;
    }

    // The name under which the engine reports a file: the directory as given, "/" and the file name.
    std::string full_name(const std::string& name) const { return dir.string() + "/" + name; }

    fs::path dir;
    std::vector<std::string> names;
};

} // namespace

TEST_F(DamagedTables, EveryMutationWorksOrIsDisabled) {
    ASSERT_EQ(names.size(), 70u);
    std::mt19937_64 rng(5);
    int disabled = 0, mutations = 0;
    for (; mutations < 400; ++mutations) {
        const std::string name = names[rng() % names.size()];
        const std::string material = name.substr(0, name.size() - 5);
        const std::vector<char> original = read_file(dir / name);
        std::vector<char> damaged = original;
        switch (rng() % 4) {
        case 0: // cut to a shorter length that still passes the size check
            damaged.resize(
                std::min<std::size_t>(original.size() - 64, 64 * (rng() % (original.size() / 64)) + 16));
            break;
        case 1: // pad with random bytes
            for (std::size_t n = 64 * (1 + rng() % 4); n; --n) damaged.push_back(char(rng()));
            break;
        case 2: { // change bytes of the header
            const std::size_t span = std::min<std::size_t>(damaged.size(), 160);
            for (int n = 1 + int(rng() % 3); n; --n) damaged[4 + rng() % (span - 4)] ^= char(1 + rng() % 255);
            break;
        }
        default: // change bytes anywhere
            for (int n = 1 + int(rng() % 8); n; --n) damaged[rng() % damaged.size()] ^= char(1 + rng() % 255);
            break;
        }
        write_file(dir / name, damaged);

        ::testing::internal::CaptureStdout();
        init(dir.string());
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStderr();
        const bool failed = probe_material(material, rng);
        const std::string errors = ::testing::internal::GetCapturedStderr();

        const std::string message = "Corrupted table in file " + full_name(name);
        EXPECT_LE(count_of(errors, "Corrupted table in file "), 1u) << name << " mutation " << mutations;
        if (failed) {
            EXPECT_EQ(errors, message + "\n") << name << " mutation " << mutations;
        }
        disabled += failed;
        write_file(dir / name, original);
    }
    std::printf("%d mutations, %d disabled a table\n", mutations, disabled);
    EXPECT_GT(disabled, 40);
    EXPECT_LT(disabled, mutations);
}

// Files with a right signature and size but random contents, for pawnless, pawn and symmetric tables.
TEST_F(DamagedTables, RandomContentsBehindTheSignature) {
    std::mt19937_64 rng(11);
    const char* tables[] = {"KQvK.rtbw", "KQvK.rtbz", "KPvKP.rtbw", "KPvKP.rtbz", "KRvKR.rtbw", "KBPvK.rtbz"};
    for (int round = 0; round < 120; ++round) {
        const std::string name = tables[round % 6];
        const std::vector<char> original = read_file(dir / name);
        std::vector<char> garbage(64 * (1 + rng() % 40) + 16);
        for (std::size_t i = 4; i < garbage.size(); ++i) garbage[i] = char(rng());
        std::copy(original.begin(), original.begin() + 4, garbage.begin());
        // Half of them keep the real first header bytes, so that the parser gets further.
        if (round % 2)
            std::copy(original.begin(), original.begin() + std::min<std::size_t>(24, garbage.size()),
                      garbage.begin());
        write_file(dir / name, garbage);
        ::testing::internal::CaptureStdout();
        init(dir.string());
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStderr();
        const bool failed = probe_material(name.substr(0, name.size() - 5), rng);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (failed) {
            EXPECT_EQ(errors, "Corrupted table in file " + full_name(name) + "\n") << round;
        }
        write_file(dir / name, original);
    }
}

TEST_F(DamagedTables, WrongSignatureDisablesOnlyThatTable) {
    std::vector<char> bytes = read_file(dir / "KQvK.rtbz");
    bytes[0] ^= 1;
    write_file(dir / "KQvK.rtbz", bytes);
    ::testing::internal::CaptureStdout();
    init(dir.string());
    ::testing::internal::GetCapturedStdout();
    PositionState st;
    Position pos;
    pos.set_from_fen("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", false, &st);
    ProbeState s;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(probe_wdl(pos, &s), WDL_WIN);
    EXPECT_EQ(s, PROBE_OK);
    EXPECT_EQ(probe_dtz(pos, &s), 0);
    EXPECT_EQ(s, PROBE_FAILED);
    EXPECT_EQ(probe_dtz(pos, &s), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Corrupted table in file " + full_name("KQvK.rtbz") + "\n");
}

// Symmetric pawn material is probed with White to move; a distance table claiming to hold Black to move
// would send every probe one ply deeper to the other side, with no bound on the depth.
TEST_F(DamagedTables, SymmetricDistanceTableForTheWrongSide) {
    std::vector<char> bytes = read_file(dir / "KPvKP.rtbz");
    ASSERT_EQ(bytes[30], 0x02); // the flags of the first encoding header: values mapped, White to move
    bytes[30] |= 0x01;
    write_file(dir / "KPvKP.rtbz", bytes);
    ::testing::internal::CaptureStdout();
    init(dir.string());
    ::testing::internal::GetCapturedStdout();
    PositionState st;
    Position pos;
    pos.set_from_fen("7k/8/8/3p4/3P4/1K6/8/8 w - - 0 1", false, &st); // won, no zeroing move
    ProbeState s;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(probe_dtz(pos, &s), 0);
    EXPECT_EQ(s, PROBE_FAILED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Corrupted table in file " + full_name("KPvKP.rtbz") + "\n");
}

TEST_F(DamagedTables, SizeThatCannotBeATableEndsTheProcess) {
    std::mt19937_64 rng(9);
    for (int i = 0; i < 4; ++i) {
        std::vector<char> bytes = read_file(dir / "KPvK.rtbw");
        bytes.resize(i == 0 ? 0 : i == 1 ? bytes.size() + 1 : std::size_t(rng() % bytes.size()) | 1);
        write_file(dir / "KPvK.rtbw", bytes);
        ::testing::internal::CaptureStdout();
        init(dir.string());
        ::testing::internal::GetCapturedStdout();
        PositionState st;
        Position pos;
        pos.set_from_fen("8/8/8/4k3/8/8/2KP4/8 w - - 0 1", false, &st);
        ProbeState s;
        // Any directory: where death tests start the program anew (Windows), the dying copy has its own.
        EXPECT_EXIT(probe_wdl(pos, &s), ::testing::ExitedWithCode(1),
                    "Corrupt tablebase file .*vornhelm_tb_damage_.*/KPvK\\.rtbw");
    }
}
