#include "Platform/Log.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quill;

namespace {

std::atomic<bool> gExitLoggerRunning{false};

// A thread that keeps looking its categories up, as a monitor still running does,
// while the process returns from main and runs its static destructors.
const test::Helper exitLoggerHelper("log-while-exiting", [](const QStringList&) {
    std::thread([] {
        for (;;) {
            const bool enabled = logCategory("ExitingThread").isWarningEnabled() &&
                                 logCategory("ExitingThreadToo").isWarningEnabled();
            gExitLoggerRunning.store(enabled);
        }
    }).detach();
    return test::waitUntil([] { return gExitLoggerRunning.load(); }) ? 0 : 1;
});

}  // namespace

TEST(LogCategory, OneCategoryPerComponentNamedAfterTheBundle) {
    const QLoggingCategory& inpaint = logCategory("Inpaint");
    EXPECT_EQ(&inpaint, &logCategory("Inpaint"));
    EXPECT_NE(&inpaint, &logCategory("Upscale"));
    EXPECT_STREQ(inpaint.categoryName(), "org.quillmarrow.Quillmarrow.Inpaint");
}

TEST(LogCategory, AThreadStillLoggingWhileTheProcessExitsFindsItsCategories) {
    EXPECT_EQ(test::runHelpers(QStringLiteral("log-while-exiting"), {{}, {}, {}, {}}), (std::vector<int>{0, 0, 0, 0}));
}
