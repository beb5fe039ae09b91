/*
 * Checks the UCI options at three levels: single options with their rules for accepting text, the
 * map that finds them by name and lists them, and the engine that turns their values into search
 * settings. The fixture builds a small map with every kind of option, each calling one counting
 * handler, so a test can see both the stored text and whether a change was announced. The later
 * tests use a whole Engine, the bare number reader, or a map shared between two threads.
 */
#include "frontend/options.h"

#include "frontend/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Shared by every option of the fixture, so it has to be zeroed before each use; SetUp does so.
int handler_calls = 0;
void count_call(const Option&) { ++handler_calls; }

struct AssignCase {
    const char* name;
    const char* value;
    bool accepted;
};

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        handler_calls = 0;
        // Replaces the whole map, so a reference to an option taken before SetUp must not be used
        // after it.
        map = OptionsMap();
        map.add("Debug Log File", Option::string_option("", count_call));
        map.add("Contempt", Option::spin(24, -100, 100, count_call));
        // The first word is the default, and each "var" introduces a choice. The default appears
        // again among the choices.
        map.add("Analysis Contempt", Option::combo("Both var Off var White var Black var Both", count_call));
        map.add("Threads", Option::spin(1, 1, 512, count_call));
        map.add("Hash", Option::spin(16, 1, 33554432, count_call));
        map.add("Clear Hash", Option::button(count_call));
        map.add("Ponder", Option::check(false, count_call));
    }
    OptionsMap map;
};

TEST_F(OptionsTest, AssignmentFollowsTheRulesOfEachKind) {
    // Ranges include both ends and are checked before the fraction is dropped: 100.5 is refused
    // for Contempt although it would cut down to 100. Spins need only a leading number, so "12abc"
    // passes. Combos ignore letter case while checks do not, and a button takes any text, even
    // none.
    const AssignCase cases[] = {
        {"Threads", "0", false},
        {"Threads", "513", false},
        {"Threads", "512", true},
        {"Threads", "abc", false},
        {"Threads", "nan", false},
        {"Threads", "inf", false},
        {"Threads", "-inf", false},
        {"Threads", "", false},
        {"Threads", "-", false},
        {"Threads", "12abc", true},
        {"Threads", "+5", true},
        {"Hash", "1", true},
        {"Hash", "33554432", true},
        {"Hash", "1e400", false},
        {"Hash", "0x10", false},
        {"Contempt", "-100", true},
        {"Contempt", "100", true},
        {"Contempt", "12.5", true},
        {"Contempt", "-101", false},
        {"Contempt", "100.5", false},
        {"Ponder", "true", true},
        {"Ponder", "false", true},
        {"Ponder", "True", false},
        {"Ponder", "1", false},
        {"Analysis Contempt", "off", true},
        {"Analysis Contempt", "var", false},
        {"Analysis Contempt", "None", false},
        {"Analysis Contempt", "Off White", false},
        {"Debug Log File", "", false},
        {"Clear Hash", "", true},
        {"Clear Hash", "anything", true},
    };
    for (const AssignCase& c : cases) {
        // Called again for each case, so that every case starts from the default values and a
        // handler count of zero.
        SetUp();
        Option& o = map[c.name];
        std::string before = o.text();
        EXPECT_EQ(o.assign(c.value), c.accepted) << c.name << " = '" << c.value << "'";
        // The handler runs exactly once for an accepted value and not at all for a refused one.
        EXPECT_EQ(handler_calls, c.accepted ? 1 : 0) << c.name << " = '" << c.value << "'";
        // A button carries no value, so there is no text to compare.
        if (o.kind() != OptionKind::BUTTON) {
            EXPECT_EQ(o.text(), c.accepted ? std::string(c.value) : before)
                << c.name << " = '" << c.value << "'";
        }
    }
}

// A value keeps the text it was given and means a whole number, a truth value or a choice.
TEST_F(OptionsTest, ValuesKeepTheirTextAndMeanWhatTheirKindSays) {
    EXPECT_EQ(map["Hash"].integer(), 16);
    // The fraction is cut towards zero, so -12.5 gives -12 and not -13. The text stays as typed:
    // "1e3" is kept while integer() gives 1000.
    struct SpinCase {
        const char* name;
        const char* text;
        int integer;
    } spins[] = {{"Contempt", "12.5", 12},
                 {"Contempt", "-12.5", -12},
                 {"Threads", "12abc", 12},
                 {"Hash", "+5", 5},
                 {"Hash", "1e3", 1000}};
    for (const SpinCase& c : spins) {
        ASSERT_TRUE(map[c.name].assign(c.text)) << c.text;
        EXPECT_EQ(map[c.name].text(), c.text);
        EXPECT_EQ(map[c.name].integer(), c.integer) << c.text;
    }

    EXPECT_FALSE(map["Ponder"].enabled());
    ASSERT_TRUE(map["Ponder"].assign("true"));
    EXPECT_TRUE(map["Ponder"].enabled());

    // Each choice counts once, in the order of the list, and is found whatever its letter case.
    EXPECT_EQ(map["Analysis Contempt"].text(), "Both");
    EXPECT_EQ(map["Analysis Contempt"].choice(), 0);
    // The numbers follow the "var" words, with the default as 0: Both 0, Off 1, White 2, Black 3.
    // The final "Both" does not get a number of its own.
    const std::pair<const char*, int> choices[] = {{"off", 1}, {"WHITE", 2}, {"Black", 3}, {"both", 0}};
    for (const auto& [text, number] : choices) {
        ASSERT_TRUE(map["Analysis Contempt"].assign(text));
        EXPECT_EQ(map["Analysis Contempt"].text(), text);
        EXPECT_EQ(map["Analysis Contempt"].choice(), number) << text;
    }
}

TEST_F(OptionsTest, NamesIgnoreLetterCase) {
    EXPECT_TRUE(map.contains("hash"));
    EXPECT_TRUE(map.contains("CLEAR HASH"));
    // Only letter case is forgiven: a second space makes it a different name, and the beginning of
    // a name is not enough.
    EXPECT_FALSE(map.contains("Clear  Hash"));
    EXPECT_FALSE(map.contains("Has"));
    ASSERT_TRUE(map["HASH"].assign("64"));
    EXPECT_EQ(map["Hash"].text(), "64");
    // Still the seven options of SetUp: the lookup as "HASH" found the existing entry and added
    // none.
    EXPECT_EQ(map.size(), 7u);

    // The order must be strict for a sorted container: names that differ only in case are not less
    // than each other in either direction, which makes them one key. A name that is the beginning
    // of another sorts first.
    CaseInsensitiveLess less;
    EXPECT_TRUE(less("Has", "hash"));
    EXPECT_FALSE(less("hash", "Has"));
    EXPECT_FALSE(less("Hash", "hASH"));
    EXPECT_TRUE(less("Hash", "MultiPV"));
}

TEST_F(OptionsTest, ListingFollowsRegistrationOrder) {
    // Sorted by name, "Analysis Contempt" would come first; here it stays third, as registered. An
    // empty string default still leaves the space after "default", and a button has no default at
    // all.
    EXPECT_EQ(map.listing(), "\noption name Debug Log File type string default "
                             "\noption name Contempt type spin default 24 min -100 max 100"
                             "\noption name Analysis Contempt type combo default Both var Off var White var "
                             "Black var Both"
                             "\noption name Threads type spin default 1 min 1 max 512"
                             "\noption name Hash type spin default 16 min 1 max 33554432"
                             "\noption name Clear Hash type button"
                             "\noption name Ponder type check default false");
}

// A lookup from inside the program of a name that no option has is a fault: it ends the program, naming
// the name, rather than making an option of it.
TEST(OptionsDeathTest, LookupOfAnUnknownNameEndsTheProgram) {
    OptionsMap map;
    map.add("Hash", Option::spin(16, 1, 33554432));
    // The lookup runs in a child process, which is the one that dies; the text is matched against
    // its standard error.
    EXPECT_DEATH(map["Hsh"], "No option is named Hsh");
    EXPECT_FALSE(map.contains("Hsh"));
}

TEST(OptionsRegistryConcurrency, RegistersEveryOptionOnce) {
    Engine engine(Engine::Output::silent());
    const OptionsMap& map = engine.options();
    // Indices count from 0 in order of registration, so the last of 23 options has index 22.
    // Adding or moving an option means changing these numbers.
    EXPECT_EQ(map.size(), 23u);
    EXPECT_EQ(map["Debug Log File"].index(), 0u);
    EXPECT_EQ(map["EvalFile"].index(), 22u);
    EXPECT_EQ(map["SyzygyPath"].text(), "<empty>");
    EXPECT_TRUE(Engine::is_option("syzygypath"));
    EXPECT_FALSE(Engine::is_option("Hsh"));
}

// Every option that the search reads reaches its own field of the search settings, and the defaults
// are those of a fresh settings record.
TEST(OptionsRegistryConcurrency, SearchSettingsComeFromTheOptions) {
    Engine engine(Engine::Output::silent());
    const SearchSettings defaults;
    // A copy taken before any option is set, so the assignments below do not alter it.
    const SearchSettings unchanged = engine.search_settings();
    EXPECT_EQ(unchanged.multi_pv, defaults.multi_pv);
    EXPECT_EQ(unchanged.contempt, defaults.contempt);
    EXPECT_EQ(unchanged.move_overhead, defaults.move_overhead);
    EXPECT_EQ(unchanged.eval_file, defaults.eval_file);
    EXPECT_EQ(unchanged.use_nnue, defaults.use_nnue);

    const std::pair<const char*, const char*> values[] = {{"MultiPV", "7"},
                                                          {"Contempt", "-13"},
                                                          {"Analysis Contempt", "black"},
                                                          {"Ponder", "true"},
                                                          {"Skill Level", "5"},
                                                          {"Move Overhead", "123"},
                                                          {"Slow Mover", "77"},
                                                          {"nodestime", "9"},
                                                          {"UCI_AnalyseMode", "true"},
                                                          {"UCI_LimitStrength", "true"},
                                                          {"UCI_Elo", "2000"},
                                                          {"UCI_ShowWDL", "true"},
                                                          {"SyzygyProbeDepth", "11"},
                                                          {"Syzygy50MoveRule", "false"},
                                                          {"SyzygyProbeLimit", "5"},
                                                          {"Use NNUE", "false"},
                                                          {"EvalFile", "other.nnue"}};
    // An ASSERT, because a refused value would leave its field at the default and make the checks
    // below misleading.
    for (const auto& [name, value] : values) ASSERT_TRUE(engine.set_option(name, value)) << name;
    // The settings are fetched again after the assignments, since the earlier copy still holds the
    // defaults.
    const SearchSettings s = engine.search_settings();
    EXPECT_EQ(s.multi_pv, 7);
    EXPECT_EQ(s.contempt, -13);
    // The choice was typed as "black", so this also shows that letter case does not matter on the
    // way to the enum.
    EXPECT_EQ(s.analysis_contempt, AnalysisContempt::BLACK);
    EXPECT_TRUE(s.ponder);
    EXPECT_EQ(s.skill_level, 5);
    EXPECT_EQ(s.move_overhead, 123);
    EXPECT_EQ(s.slow_mover, 77);
    EXPECT_EQ(s.nodes_time, 9);
    EXPECT_TRUE(s.analyse_mode);
    EXPECT_TRUE(s.limit_strength);
    EXPECT_EQ(s.elo, 2000);
    EXPECT_TRUE(s.show_wdl);
    EXPECT_EQ(s.syzygy_probe_depth, 11);
    EXPECT_FALSE(s.syzygy_50_move_rule);
    EXPECT_EQ(s.syzygy_probe_limit, 5);
    EXPECT_FALSE(s.use_nnue);
    EXPECT_EQ(s.eval_file, "other.nnue");
}

TEST(OptionsNumbers, LeadingNumberRejectsWhatIsNotAFiniteNumber) {
    // A marker that no failed read may overwrite; it is checked once after the whole loop.
    float n = -1;
    for (const char* bad :
         {"", "abc", "nan", "NaN", "inf", "infinity", "-", "+", ".", "e5", " 5", "++5", "1e39"})
        EXPECT_FALSE(read_leading_number(bad, n)) << "'" << bad << "'";
    EXPECT_EQ(n, -1);
    // All these values are exact in binary, so they can be compared with plain equality.
    const std::pair<const char*, float> good[] = {
        {"5", 5}, {"-3.25", -3.25f}, {".5", 0.5f}, {"7x", 7}, {"1e3", 1000}};
    for (const auto& [text, value] : good) {
        ASSERT_TRUE(read_leading_number(text, n)) << text;
        EXPECT_EQ(n, value) << text;
    }
}

} // namespace

namespace {

// A search reads option values while the command loop assigns them; the thread-sanitizer build runs this.
TEST(OptionsConcurrency, ReadsWhileTheLoopWrites) {
    OptionsMap map;
    map.add("MultiPV", Option::spin(1, 1, 500));
    // The reference is taken once, before the reader starts, so the threads share the option
    // itself and do no lookups in the map while they race.
    Option& multipv = map["MultiPV"];
    std::atomic<bool> started{false}, done{false};
    std::thread reader([&] {
        // Tells the main thread that the reader is running; without the wait the writes could all
        // be over before the first read.
        started = true;
        while (!done.load()) {
            const int n = multipv.integer();
            // 1 is the default and 2 and 3 are the values written, so any other number would be a
            // torn read. A failed ASSERT leaves only this lambda, and the main thread still joins
            // it.
            ASSERT_TRUE(n == 1 || n == 2 || n == 3) << n;
            ASSERT_FALSE(multipv.text().empty());
        }
    });
    while (!started.load()) std::this_thread::yield();
    // The texts alternate between one character and one too long for the usual in-place string
    // buffer, so the writes also touch heap memory that an unguarded reader could catch half
    // changed.
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(multipv.assign(i % 2 ? "3.000000000000000000000000000000000000" : "2"));
    // The reader loops until this is set, so it must come before the join, and the join must come
    // before the map and the flags go out of scope.
    done = true;
    reader.join();
}

} // namespace
