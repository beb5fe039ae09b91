#include "platform/startup_paths.h"

#include <gtest/gtest.h>

TEST(StartupPaths, ExecutableDirectoryAlwaysEndsWithASeparator) {
    const struct {
        const char* program;
        const char* expected;
    } cases[] = {
        {"/usr/local/bin/vornhelm", "/usr/local/bin/"},
        {"build/vornhelm", "build/"},
        {"./vornhelm", "/home/user/"},
        {"./build/vornhelm", "/home/user/build/"},
        {"vornhelm", "/home/user/"},
        {"C:\\engines\\vornhelm.exe", "C:\\engines\\"},
        {"", "/home/user/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(executable_directory_of(c.program, "/home/user"), c.expected) << c.program;
}
