/*
 * Checks the debug log under two threads, and the text of the statistics report. Both log tests
 * point std::cin and std::cout at string streams, start the log, let the test thread read while a
 * second thread prints or flushes, then call start_debug_log again before putting the console
 * buffers back. Only then is the log file read and counted. The statistics test captures stderr
 * and needs counters that nothing in the process has touched yet.
 */
#include "platform/log.h"

#include "platform/output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

// Input read by one thread while another prints: every line of the log is one whole input or output line.
TEST(DebugLogConcurrency, InputAndOutputLinesNeverMix) {
    const std::string input_line = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6";
    const std::string output_line = "info depth 12 seldepth 17 multipv 1 score cp 31 nodes 123456";
    const int lines = 2000;

    std::stringstream input, output;
    for (int i = 0; i < lines; ++i) input << input_line << '\n';
    std::streambuf* console_in = std::cin.rdbuf(input.rdbuf());
    std::streambuf* console_out = std::cout.rdbuf(output.rdbuf());

    // Unique per process: several builds may run their tests at once.
    const std::string path = ::testing::TempDir() + "vornhelm_log_test_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(start_debug_log(path));
    std::thread printer([&] {
        for (int i = 0; i < lines; ++i) print_line(output_line);
    });
    int read = 0;
    for (std::string line; std::getline(std::cin, line); ++read) ASSERT_EQ(line, input_line);
    printer.join();
    start_debug_log("");

    // The string streams are locals, so the console must let go of their buffers before the test
    // returns. rdbuf also clears the end-of-file state the read loop left on std::cin.
    std::cin.rdbuf(console_in);
    std::cout.rdbuf(console_out);
    EXPECT_EQ(read, lines);

    std::ifstream log(path);
    int inputs = 0, outputs = 0;
    for (std::string line; std::getline(log, line);) {
        if (line == ">> " + input_line)
            ++inputs;
        else if (line == "<< " + output_line)
            ++outputs;
        else
            FAIL() << "mixed line: " << line;
    }
    // The loop above catches mixed lines; the counts catch lost or repeated ones.
    EXPECT_EQ(inputs, lines);
    EXPECT_EQ(outputs, lines);
    // The console gets the bare line without the log's "<< " mark: 60 characters and a newline, 61
    // * 2000 = 122000.
    EXPECT_EQ(output.str().size(), (output_line.size() + 1) * lines);
    std::remove(path.c_str());
}

// The flush on the way to a fatal exit runs on a search thread while the loop thread reads input: it
// never cuts an input line in two, nor touches the line being read.
TEST(DebugLogConcurrency, FlushFromAnotherThreadLeavesInputLinesWhole) {
    const std::string input_line = "setoption name Debug Log File value unused";
    const int lines = 5000;

    std::stringstream input, output;
    for (int i = 0; i < lines; ++i) input << input_line << '\n';
    std::streambuf* console_in = std::cin.rdbuf(input.rdbuf());
    std::streambuf* console_out = std::cout.rdbuf(output.rdbuf());

    const std::string path =
        ::testing::TempDir() + "vornhelm_flush_test_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(start_debug_log(path));
    std::atomic<bool> reading{true};
    std::thread flusher([&] {
        while (reading.load()) {
            // The flush is called with the output lock held, taken afresh each round.
            std::lock_guard<std::mutex> guard(output_lock());
            flush_debug_log();
        }
    });
    int read = 0;
    for (std::string line; std::getline(std::cin, line); ++read) ASSERT_EQ(line, input_line);
    // Must come before the join, since the flusher loops until it sees false.
    reading.store(false);
    flusher.join();
    start_debug_log("");

    std::cin.rdbuf(console_in);
    std::cout.rdbuf(console_out);
    EXPECT_EQ(read, lines);

    std::ifstream log(path);
    int inputs = 0;
    for (std::string line; std::getline(log, line); ++inputs) ASSERT_EQ(line, ">> " + input_line);
    EXPECT_EQ(inputs, lines);
    std::remove(path.c_str());
}

TEST(Statistics, ReportIsSilentUntilACounterIsTouched) {
    ::testing::internal::CaptureStderr();
    print_statistics();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Only i == 0 is a hit: 1 of 4 gives 25 percent.
    for (int i = 0; i < 4; ++i) record_hit(i == 0);
    // With a false condition nothing is counted, although the second argument is true; the total
    // stays 4.
    record_hit_if(false, true);
    // Two values, (3 + 4) / 2 = 3.5.
    record_value(3);
    record_value(4);
    ::testing::internal::CaptureStderr();
    print_statistics();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Total 4 Hits 1 hit rate (%) 25\nTotal 2 Mean 3.5\n");
}
