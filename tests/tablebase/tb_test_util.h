// Helpers of the tablebase tests: the copied table directory and a scoped tablebase path; random legal
// positions of a material combination come from tools/random_position.h.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "tablebase/tablebase.h"
#include "tools/random_position.h"

namespace TbTest {

inline std::string table_dir() { return std::string(VORNHELM_TEST_DATA) + "/syzygy"; }

// Registers the tables of a directory for the length of a test, and none afterwards.
class ScopedTablebases {
public:
    explicit ScopedTablebases(const std::string& paths) { Tablebases::init(paths); }
    ~ScopedTablebases() { Tablebases::init(""); }
};

} // namespace TbTest
