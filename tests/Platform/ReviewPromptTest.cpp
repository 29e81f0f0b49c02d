/*
 * Checks when the app asks for a review: the recorded launches, batches and saves are counted in
 * user defaults, and reaching a milestone stores its name and schedules one delayed request. The
 * fixture replaces both the requester and the scheduler, so a test sees each scheduled call
 * without waiting and decides whether to run it.
 */
#include "Platform/ReviewPrompt.h"

#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quill;

namespace {

struct CountingRequester : ReviewRequester {
    int calls = 0;
    void requestReview() override { ++calls; }
};

// Records each delayed call instead of starting a timer; run() plays them.
struct ReviewPromptTest : ::testing::Test {
    // Both hooks are static and point into this fixture. The members already exist when this body
    // runs, and the destructor body clears the hooks before the members go.
    ReviewPromptTest() {
        ReviewPrompt::setRequester(&requester);
        ReviewPrompt::setSchedulerForTesting([this](std::chrono::milliseconds delay, std::function<void()> call) {
            delays.push_back(delay);
            calls.push_back(std::move(call));
        });
    }
    ~ReviewPromptTest() override {
        ReviewPrompt::setSchedulerForTesting({});
        ReviewPrompt::setRequester(nullptr);
    }
    // Repeats `record` and returns the counts (1-based) at which a request was scheduled.
    std::vector<int> asksOver(int times, void (*record)()) {
        std::vector<int> asked;
        for (int i = 1; i <= times; ++i) {
            // A request shows up as growth of calls; the scheduled function itself is not run
            // here.
            const size_t before = calls.size();
            record();
            if (calls.size() != before) asked.push_back(i);
        }
        return asked;
    }
    // A missing or wrongly typed value reads as an empty list.
    QStringList fired() { return env.defaults().stringList(QStringLiteral("quillmarrow.review.firedMilestones")).value_or(QStringList{}); }

    test::IsolatedEnvironment env;
    CountingRequester requester;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> calls;
};

}  // namespace

TEST_F(ReviewPromptTest, EachMilestoneAsksOnce) {
    EXPECT_EQ(asksOver(31, ReviewPrompt::recordLaunch), std::vector<int>{30});
    // Losing the counter does not ask again: the milestone stays fired.
    ASSERT_TRUE(env.defaults().remove(QStringLiteral("quillmarrow.review.launchCount")));
    // The counter climbs from 1 to 30 again, but launches.30 is already in the fired list.
    EXPECT_EQ(asksOver(30, ReviewPrompt::recordLaunch), std::vector<int>{});

    EXPECT_EQ(asksOver(4, ReviewPrompt::recordSuccessfulBatch), std::vector<int>{3});
    EXPECT_EQ(asksOver(121, ReviewPrompt::recordManualSaveOrExport), (std::vector<int>{30, 70, 120}));
    // The order is that of text, not numbers, so saves.120 comes before saves.30.
    EXPECT_EQ(fired(), (QStringList{"batches.3", "launches.30", "saves.120", "saves.30", "saves.70"}));
}

TEST_F(ReviewPromptTest, FiredListIsSortedAndAMalformedOneIsReplaced) {
    // A plain string where a list belongs reads as no list, so launches.30 does not count as fired
    // and the launches below still ask.
    ASSERT_TRUE(env.defaults().set(QStringLiteral("quillmarrow.review.firedMilestones"), QStringLiteral("launches.30")));
    asksOver(30, ReviewPrompt::recordManualSaveOrExport);
    EXPECT_EQ(fired(), QStringList{"saves.30"});
    EXPECT_EQ(asksOver(30, ReviewPrompt::recordLaunch), std::vector<int>{30});
    EXPECT_EQ(fired(), (QStringList{"launches.30", "saves.30"}));
}

TEST_F(ReviewPromptTest, RequestFollowsAfterTheDelay) {
    // Starting at 29 makes the single launch below the thirtieth.
    ASSERT_TRUE(env.defaults().set(QStringLiteral("quillmarrow.review.launchCount"), qint64(29)));
    ReviewPrompt::recordLaunch();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(delays[0], std::chrono::milliseconds(800));
    EXPECT_EQ(requester.calls, 0);  // recorded now, asked later
    calls[0]();
    EXPECT_EQ(requester.calls, 1);
}
