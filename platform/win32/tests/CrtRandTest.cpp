#include "platform/win32/CrtRand.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(CrtRand, StaysInTheRuntimeRangeAndReachesBothEnds) {
    vlm::CrtSrand(7);
    std::array<int, 8> eighths{};
    int low = vlm::kCrtRandMax;
    int high = 0;
    for (int i = 0; i < 80000; ++i) {
        const int r = vlm::CrtRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, vlm::kCrtRandMax);
        low = std::min(low, r);
        high = std::max(high, r);
        ++eighths[r / 4096];
    }
    EXPECT_LT(low, 16);
    EXPECT_GT(high, vlm::kCrtRandMax - 16);
    for (int count : eighths)
        EXPECT_NEAR(count, 10000, 600);
}

TEST(CrtRand, SeedRepeatsTheSequence) {
    auto draw = [](unsigned seed) {
        vlm::CrtSrand(seed);
        std::vector<int> values;
        for (int i = 0; i < 16; ++i)
            values.push_back(vlm::CrtRand());
        return values;
    };
    EXPECT_EQ(draw(42), draw(42));
    EXPECT_NE(draw(42), draw(43));
}

// The runtime's own sequence: srand(1) gives what rand() gives unseeded there.
TEST(CrtRand, FollowsTheRuntimesSequence) {
    vlm::CrtSrand(1);
    std::vector<int> values;
    for (int i = 0; i < 5; ++i)
        values.push_back(vlm::CrtRand());
    EXPECT_EQ(values, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

} // namespace

namespace {

// Run as a child by the test below: prints its first draws when asked to.
TEST(CrtRand, ChildPrintsItsFirstDraws) {
    if (!std::getenv("VLM_CRTRAND_CHILD"))
        GTEST_SKIP() << "run by CrtRand.EachProcessDrawsItsOwnSequence";
    for (int i = 0; i < 4; ++i)
        std::printf("draw %d\n", vlm::CrtRand());
}

std::string CrtRandChildDraws() {
    const std::string command = "VLM_CRTRAND_CHILD=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=CrtRand.ChildPrintsItsFirstDraws";
    std::string draws;
    if (FILE* child = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, child))
            if (std::strncmp(line, "draw ", 5) == 0)
                draws += line;
        pclose(child);
    }
    return draws;
}

// Two processes started within the same second are seeded apart (time and process id), so names drawn
// at two host starts differ.
TEST(CrtRand, EachProcessDrawsItsOwnSequence) {
    const std::string first = CrtRandChildDraws();
    const std::string second = CrtRandChildDraws();
    ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 4) << first;
    EXPECT_NE(first, second);
}

} // namespace
