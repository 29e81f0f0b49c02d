/*
 * Drives AppTermination::shouldTerminate() through real windows and checks the decision together
 * with what was asked, written or stored on the way. Each test first sets how writes behave,
 * through the gate or an injected write fault, and how the scripted dialogs will answer, and then
 * awaits the decision. The dialogs, the write fault and the kept edits are shared by the whole
 * process, so what one step leaves there is seen by the next.
 */
#include "App/AppTermination.h"
#include "App/ShellDialogs.h"
#include "Editor/UnsavedEdits.h"
#include "Platform/AtomicFile.h"
#include "ShellFixture.h"
#include "Views/Shell/WindowFrames.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <cerrno>

using namespace quill;
using namespace quill::test;

namespace {

// Answers every alert with `answer`, counting them.
class ScriptedDialogs final : public ShellDialogs {
public:
    // Installs itself for as long as it lives; the destructor puts null back, so no later test
    // reaches a destroyed object.
    ScriptedDialogs() { setForTesting(this); }
    ~ScriptedDialogs() override { setForTesting(nullptr); }
    bool confirmQuitAfterSaveFailure() override {
        ++quitAlerts;
        return answer;
    }
    UnsavedEditsAnswer askQuitWithUnsavedEdits(const QStringList& photos) override {
        unsavedAsked.append(photos);
        return unsavedAnswer;
    }
    // With cancel as the default, a question that a test did not expect turns the quit into false
    // instead of passing unnoticed.
    UnsavedEditsAnswer unsavedAnswer = UnsavedEditsAnswer::cancel;
    QList<QStringList> unsavedAsked;
    bool confirmResetAll(const QString&) override { return answer; }
    bool confirmColorizeModelRequired() override { return answer; }
    bool answer = false;
    int quitAlerts = 0;
};

// Runs shouldTerminate() and waits for its answer.
std::optional<bool> terminate() {
    // The result is shared with the coroutine because waitUntil() can give up first; the coroutine
    // may then still write its answer after this function has returned. A timeout gives an empty
    // optional, which equals neither true nor false.
    auto result = std::make_shared<std::optional<bool>>();
    // The pointer is passed as a parameter because parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the first suspension.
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
    // The closed gate holds the first window's write, so the log must show one flush and the
    // answer must still be unset; flushing both windows at once would log two.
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
    // Two main windows give four events, a flush and a written entry for each; the preferences
    // window opened between them adds none.
    ASSERT_EQ(gate.events.size(), 4);
    // The first flush is followed by its own written entry, so the second window starts only after
    // the first has finished.
    EXPECT_EQ(gate.events[1], QString(gate.events[0]).replace(QStringLiteral("flush"), QStringLiteral("written")));
    EXPECT_EQ(dialogs.quitAlerts, 0);
}

TEST_F(AppTerminationTest, AFailedWriteAsksOnceAndCancelKeepsTheApplication) {
    openMain();
    manager->openNewMainWindowTab();
    gate.succeed = false;
    // Two pages fail to write, yet each quit shows one alert, and its answer is the decision. The
    // refused quit comes first and leaves the pages open for the second round.
    for (bool quitAnyway : {false, true}) {
        dialogs.quitAlerts = 0;
        dialogs.answer = quitAnyway;
        EXPECT_EQ(terminate(), quitAnyway);
        EXPECT_EQ(dialogs.quitAlerts, 1);
    }
}

// Edits kept from a failed save are written at the quit when the disk takes them
// again; otherwise the question names their photos: Cancel and Export Copies keep
// the program running, the export asking where the copies go.
TEST_F(AppTerminationTest, PhotosWithUnsavedEditsAreNamedAndCanBeExportedBeforeTheQuit) {
    openMain();
    TempDir folder;
    const QString photo = folder.file(QStringLiteral("a.jpg"));
    ASSERT_TRUE(writeFile(photo, "photo"));
    EditSidecarDocument edits;
    edits.sourceFileName = QStringLiteral("a.jpg");
    edits.adjustments.exposure = 1.1;
    UnsavedEdits& kept = UnsavedEdits::shared();
    kept.clearForTesting();
    // Failing at the create step with EROFS makes each atomic write behave as on a read-only disk.
    setAtomicWriteFaultForTesting([](const QString&, AtomicWriteStep step) { return step == AtomicWriteStep::create ? EROFS : 0; });
    kept.keep(photo, edits, EROFS);

    using Answer = ShellDialogs::UnsavedEditsAnswer;
    // Neither answer drops the kept edits: the second round must name the photo again, and the
    // last quit of this test must still find them to write.
    for (const Answer answer : {Answer::cancel, Answer::quitAnyway}) {
        dialogs.unsavedAsked.clear();
        dialogs.unsavedAnswer = answer;
        EXPECT_EQ(terminate(), answer == Answer::quitAnyway);
        EXPECT_EQ(dialogs.unsavedAsked, QList<QStringList>{QStringList{photo}});
    }
    EXPECT_EQ(dialogs.quitAlerts, 0);

    dialogs.unsavedAnswer = Answer::exportCopies;
    EXPECT_EQ(terminate(), false);
    QFileDialog* panel = nullptr;
    // The quit is already refused by now, without waiting for a folder to be chosen, so the panel
    // has to be looked for among the top-level windows.
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* files = qobject_cast<QFileDialog*>(w); files && files->isVisible()) panel = files;
        return panel != nullptr;
    })) << "no folder was asked for the copies";
    if (panel) panel->reject();

    // With the fault gone, the same quit that had to ask before writes the edits itself and asks
    // nothing.
    setAtomicWriteFaultForTesting(nullptr);
    dialogs.unsavedAsked.clear();
    EXPECT_EQ(terminate(), true);  // the last try wrote them
    EXPECT_TRUE(dialogs.unsavedAsked.isEmpty());
    EXPECT_TRUE(kept.isEmpty());
    // If no sidecar could be loaded, the fallback document would fail the comparison instead of an
    // empty optional being dereferenced.
    EXPECT_EQ(EditSidecarDocument::load(photo).document.value_or(EditSidecarDocument{}).adjustments.exposure, 1.1);
}

TEST_F(AppTerminationTest, OnlyAMainFrameIsStoredAsTheMainFrame) {
    MacAppScene* page = openMain();
    QWidget* preferences = manager->openWindow(QStringLiteral("quillmarrow-preferences"));
    waitActive(preferences);
    QTest::qWait(400);  // the frame's own coalesced save is done
    const QRectF stored(50, 60, 1000, 700);
    // A known frame is planted so that a write during the quit would show; with the preferences
    // window active it must stay as it is.
    saveMainWindowFrame(stored);
    EXPECT_EQ(terminate(), true);
    EXPECT_EQ(savedMainWindowFrame(), stored);

    SceneManager::makeKey(page);
    waitActive(page->window());
    page->window()->move(page->window()->pos() + QPoint(3, 0));
    processEvents();
    // Planted again after the move, so that a frame stored while moving does not count as the
    // quit's own write.
    saveMainWindowFrame(stored);
    EXPECT_EQ(terminate(), true);
    EXPECT_EQ(savedMainWindowFrame(), QRectF(page->window()->geometry()));
}
