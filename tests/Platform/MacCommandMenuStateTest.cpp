/*
 * Checks that the shared generation counter signals each real change once and wraps from the
 * largest qint64 to the smallest.
 */
#include "Platform/MacCommandMenuState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace quill;

TEST(MacCommandMenuState, IncrementAlwaysNotifiesAndWrapsAtTheTop) {
    auto& state = MacCommandMenuState::shared();
    QSignalSpy spy(&state, &MacCommandMenuState::generationChanged);
    const qint64 before = state.generation();
    state.increment();
    EXPECT_EQ(state.generation(), before + 1);
    // Setting the value it already has emits nothing, so the count stays at 1.
    state.setGeneration(state.generation());
    EXPECT_EQ(spy.count(), 1);

    state.setGeneration(std::numeric_limits<qint64>::max());
    state.increment();
    EXPECT_EQ(state.generation(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(spy.count(), 3);
}
