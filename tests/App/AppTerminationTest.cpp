#include "App/AppTermination.h"
#include "App/ShellDialogs.h"
#include "ShellFixture.h"
#include "Views/Shell/WindowFrames.h"

#include <QTest>

using namespace quill;
using namespace quill::test;

namespace {

// Answers every alert with `answer`, counting them.
class ScriptedDialogs final : public ShellDialogs {
public:
    ScriptedDialogs() { setForTesting(this); }
    ~ScriptedDialogs() override { setForTesting(nullptr); }
    bool confirmQuitAfterSaveFailure() override {
        ++quitAlerts;
        return answer;
    }
    bool confirmResetAll(const QString&) override { return answer; }
    bool confirmColorizeModelRequired() override { return answer; }
    bool answer = false;
    int quitAlerts = 0;
};

// Runs shouldTerminate() and waits for its answer.
std::optional<bool> terminate() {
    auto result = std::make_shared<std::optional<bool>>();
    [](std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        auto asking = AppTermination::shouldTerminate();
        *out = co_await asking;
    }(result);
    waitUntil([&] { return result->has_value(); });
    return *result;
}

}  // namespace

class AppTerminationTest : public ShellTest {
protected:
    FlushGate gate;
    ScriptedDialogs dialogs;
};

TEST_F(AppTerminationTest, WithoutMainWindowsTheQuitGoesAheadAtOnce) {
    EXPECT_EQ(terminate(), true);
    EXPECT_EQ(gate.started, 0);
    EXPECT_EQ(dialogs.quitAlerts, 0);
}

TEST_F(AppTerminationTest, EveryWindowWritesItsSidecarInTurnBeforeTheQuit) {
    MacAppScene* a = openMain();
    waitActive(manager->openWindow(QStringLiteral("quillmarrow-preferences")));
    MacAppScene* b = openMain();
    a->workspace()->setObjectName(QStringLiteral("a"));
    b->workspace()->setObjectName(QStringLiteral("b"));
    gate.open = false;
    std::optional<bool> answer;
    [](std::optional<bool>& out) -> QCoro::Task<> {
        auto asking = AppTermination::shouldTerminate();
        out = co_await asking;
    }(answer);
    processEvents();
    ASSERT_EQ(gate.events.size(), 1);  // one at a time
    EXPECT_FALSE(answer);
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, true);
    ASSERT_EQ(gate.events.size(), 4);
    EXPECT_EQ(gate.events[1], QString(gate.events[0]).replace(QStringLiteral("flush"), QStringLiteral("written")));
    EXPECT_EQ(dialogs.quitAlerts, 0);
}

TEST_F(AppTerminationTest, AFailedWriteAsksOnceAndCancelKeepsTheApplication) {
    openMain();
    manager->openNewMainWindowTab();
    gate.succeed = false;
    for (bool quitAnyway : {false, true}) {
        dialogs.quitAlerts = 0;
        dialogs.answer = quitAnyway;
        EXPECT_EQ(terminate(), quitAnyway);
        EXPECT_EQ(dialogs.quitAlerts, 1);
    }
}

TEST_F(AppTerminationTest, OnlyAMainFrameIsStoredAsTheMainFrame) {
    MacAppScene* page = openMain();
    QWidget* preferences = manager->openWindow(QStringLiteral("quillmarrow-preferences"));
    waitActive(preferences);
    QTest::qWait(400);  // the frame's own coalesced save is done
    const QRectF stored(50, 60, 1000, 700);
    saveMainWindowFrame(stored);
    EXPECT_EQ(terminate(), true);
    EXPECT_EQ(savedMainWindowFrame(), stored);

    SceneManager::makeKey(page);
    waitActive(page->window());
    page->window()->move(page->window()->pos() + QPoint(3, 0));
    processEvents();
    saveMainWindowFrame(stored);
    EXPECT_EQ(terminate(), true);
    EXPECT_EQ(savedMainWindowFrame(), QRectF(page->window()->geometry()));
}
