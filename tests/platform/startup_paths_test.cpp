/*
 * Checks, with a table of program paths, how executable_directory_of derives a directory from the
 * program path, the working directory and the system's separator.
 */
#include "platform/startup_paths.h"

#include <gtest/gtest.h>

TEST(StartupPaths, ExecutableDirectoryAlwaysEndsWithASeparator) {
    // A leading dot is replaced by the working directory, so ./build/vornhelm gives
    // /home/user/build/, while build/vornhelm stays relative as build/. A name without a
    // directory, or an empty one, gives the working directory with the separator added.
    const struct {
        const char* program;
        const char* working_directory;
        char separator;
        const char* expected;
    } cases[] = {
        {"/usr/local/bin/vornhelm", "/home/user", '/', "/usr/local/bin/"},
        {"build/vornhelm", "/home/user", '/', "build/"},
        {"./vornhelm", "/home/user", '/', "/home/user/"},
        {"./build/vornhelm", "/home/user", '/', "/home/user/build/"},
        {"vornhelm", "/home/user", '/', "/home/user/"},
        {"", "/home/user", '/', "/home/user/"},
        // Windows: both separators split the program path; the bare name takes the system's own.
        {"C:\\engines\\vornhelm.exe", "C:\\Users\\me", '\\', "C:\\engines\\"},
        {"C:/engines/vornhelm.exe", "C:\\Users\\me", '\\', "C:/engines/"},
        {"engines\\64/vornhelm.exe", "C:\\Users\\me", '\\', "engines\\64/"},
        {".\\vornhelm.exe", "C:\\Users\\me", '\\', "C:\\Users\\me\\"},
        {"vornhelm.exe", "C:\\Users\\me", '\\', "C:\\Users\\me\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(executable_directory_of(c.program, c.working_directory, c.separator), c.expected)
            << c.program;
}
