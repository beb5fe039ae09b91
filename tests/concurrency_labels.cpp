// Keeps the thread-sanitizer build honest: it runs only the tests labelled "threads", which are the
// suites whose name ends in "Concurrency". A test of any other suite that starts a thread would
// silently go unchecked, so this build counts the threads each suite starts and fails the run
// that contains such a test. The count comes from pthread_create, which both the engine's threads and
// std::thread use; the sanitizer builds intercept it themselves, so only the others count.
#include <gtest/gtest.h>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::atomic<unsigned> threads_started{0};

// A test starts threads when its own body does, or when its suite's set-up did (which runs before the
// first test of the suite, also when a test runs alone).
class ConcurrencyLabels : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite&) override {
        suite_start = threads_started.load();
        first_test = true;
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        test_start = threads_started.load();
        if (first_test) suite_threads = test_start != suite_start;
        first_test = false;
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        const std::string suite = test.test_suite_name();
        const std::string marker = "Concurrency";
        const bool labelled = suite.size() >= marker.size() &&
                              suite.compare(suite.size() - marker.size(), marker.size(), marker) == 0;
        if (!labelled && (suite_threads || threads_started.load() != test_start))
            unlabelled.push_back(suite + "." + test.name());
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (unlabelled.empty()) return;
        for (const std::string& name : unlabelled)
            std::fprintf(stderr,
                         "%s starts threads, but the thread-sanitizer build runs only suites named "
                         "...Concurrency: rename its suite\n",
                         name.c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }

    unsigned suite_start = 0, test_start = 0;
    bool first_test = true, suite_threads = false;
    std::vector<std::string> unlabelled;
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ConcurrencyLabels);
    return true;
}();

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    threads_started.fetch_add(1);
    return create(thread, attributes, entry, argument);
}

#endif
