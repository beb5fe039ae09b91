// Builds the start-up tables once before any test runs, by the program's own start-up call.
#include <gtest/gtest.h>

#include "eval/startup.h"

namespace {

class StartUpTables : public ::testing::Environment {
public:
    void SetUp() override { init_startup_tables(); }
};

[[maybe_unused]] ::testing::Environment* const start_up_tables =
    ::testing::AddGlobalTestEnvironment(new StartUpTables);

} // namespace
