// Compiled into every test program. GoogleTest skips the tests of a suite whose SetUpTestSuite failed (a
// peer that did not start), and ctest counts a skip as no failure: the program ends failed at the first
// such test instead, before its skip is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace suite_set_up_failure {

class EndAtASkippedSuite final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed()) {
            std::printf("%s: the set-up of its suite failed (above)\n", test.name());
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
};

const bool appended = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new EndAtASkippedSuite);
    return true;
}();

} // namespace suite_set_up_failure
