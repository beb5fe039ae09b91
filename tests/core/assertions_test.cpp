// The invariant checks: on, a failed condition ends the program with the condition and its place; off,
// the condition is not even evaluated.
#include "core/assertions.h"

#include <gtest/gtest.h>

namespace {

int evaluations = 0;
bool counted(bool value) {
    ++evaluations;
    return value;
}

#ifdef VORNHELM_ASSERTS

TEST(AssertionsDeathTest, AFailedConditionEndsTheProgramNamingIt) {
    EXPECT_DEATH(VORNHELM_ASSERT(counted(1 + 1 == 3)),
                 "assertions_test.cpp:[0-9]+: assertion failed: counted\\(1 \\+ 1 == 3\\)");
}

#else

TEST(Assertions, ConditionsAreNotEvaluatedWithoutTheChecks) {
    evaluations = 0;
    VORNHELM_ASSERT(counted(false));
    EXPECT_EQ(evaluations, 0);
}

#endif

} // namespace
