/*
 * Feeds StageTimeLeft sequences of reports and checks what remains after the last one. The result
 * of the last report() and a later estimate() must agree on whether there is a value at all; the
 * number itself is compared through estimate().
 */
#include "Editor/RestoreTimeLeft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using namespace quill;

// Report sequences (fraction, seconds) and the estimate after the last one.
TEST(StageTimeLeft, TheRateSinceTheFirstTileGivesTheSecondsLeft) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> reports;
        // Null means no estimate can be given. Example: from (0.1, 30) to (0.3, 50) is 0.2 in 20
        // s, so the remaining 0.7 takes 70 s; counting from zero would give about 117 s.
        std::optional<double> left;
    } cases[] = {
        {"nothing yet", {}, std::nullopt},
        {"the start only", {{0, 0}}, std::nullopt},
        {"one tile", {{0, 0}, {0.1, 30}}, std::nullopt},
        // The first tile took 30 s with the model's warm-up; then 10 s a tile.
        {"three of ten tiles", {{0, 0}, {0.1, 30}, {0.2, 40}, {0.3, 50}}, 70},
        {"a repeated report", {{0.1, 30}, {0.2, 40}, {0.2, 45}}, 80},
        {"a report going back", {{0.1, 30}, {0.2, 40}, {0.15, 45}}, 80},
        {"a fraction past the end", {{0.5, 10}, {1.7, 20}}, 0},
        {"not a number", {{0.5, 10}, {nan, 20}}, std::nullopt},
        {"a clock that jumps back", {{0.5, 10}, {0.75, 5}}, 0},
    };
    for (const auto& c : cases) {
        StageTimeLeft t;
        std::optional<double> last;
        for (const auto& [f, s] : c.reports) last = t.report(f, s);
        EXPECT_EQ(t.estimate().has_value(), c.left.has_value()) << c.name;
        EXPECT_EQ(last.has_value(), c.left.has_value()) << c.name;
        if (c.left && t.estimate()) {
            EXPECT_NEAR(*t.estimate(), *c.left, 1e-9) << c.name;
        }
    }
}
