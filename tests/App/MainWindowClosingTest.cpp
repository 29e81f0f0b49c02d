/*
 * Drives the closing of main-window tabs and frames through their user-facing routes and watches
 * the order of sidecar writes and page destruction. A fake write gate can hold a write back or
 * make it fail, which lets the tests look at the window while a close is still in progress. Pages
 * and frames are held in guarded pointers, because a successful close destroys them and a null
 * pointer is the proof. Closing runs through the event loop, so results are awaited rather than
 * read at once.
 */
#include "App/MainWindowClosing.h"

#include "App/ShellDialogs.h"
#include "Editor/UnsavedEdits.h"
#include "ShellFixture.h"

#include <QTest>

#include <qcoro/qcorotask.h>

#include <cerrno>

using namespace quill;
using namespace quill::test;

namespace {

enum class Route { CloseKey, TabButton, TitleBar };

// Asks for a close the way a user would, but returns without waiting for it. The title bar route
// addresses the whole frame, so it reaches the other tab as well as the given page.
void request(Route route, MacAppScene* page) {
    MainWindowFrame* frame = page->frame();
    switch (route) {
    case Route::CloseKey: QTest::keySequence(frame, QKeySequence::Close); break;
    case Route::TabButton: Q_EMIT frame->tabs()->tabCloseRequested(frame->tabs()->indexOf(page)); break;
    case Route::TitleBar: frame->close(); break;
    }
}

}  // namespace

class MainWindowClosingTest : public ShellTest {
protected:
    // Two tabs named "a" and "b", "b" current.
    std::pair<QPointer<MacAppScene>, QPointer<MacAppScene>> twoTabs() {
        MacAppScene* a = openMain();
        MacAppScene* b = manager->openNewMainWindowTab();
        a->workspace()->setObjectName(QStringLiteral("a"));
        b->workspace()->setObjectName(QStringLiteral("b"));
        waitActive(b->window());
        return {a, b};
    }
    // While open is false a write stays pending until release(); succeed sets its outcome. The log
    // gets "flush x" when a write starts and "written x" when it is done.
    FlushGate gate;
};

TEST_F(MainWindowClosingTest, EveryCloseWritesTheSidecarBeforeThePageGoes) {
    for (Route route : {Route::CloseKey, Route::TabButton, Route::TitleBar}) {
        SCOPED_TRACE(static_cast<int>(route));
        // The gate is shared by the three rounds, so it is shut and its log emptied before each
        // one.
        gate.open = false;
        gate.events.clear();
        auto [a, b] = twoTabs();
        QPointer<MainWindowFrame> frame = b->frame();
        request(route, b);
        processEvents();
        // Still open while its sidecar is written; the title bar closes the tabs in order.
        const QPointer<MacAppScene> first = route == Route::TitleBar ? a : b;
        EXPECT_EQ(gate.events, QStringList{QStringLiteral("flush ") + first->workspace()->objectName()});
        EXPECT_FALSE(first.isNull());
        gate.release();
        EXPECT_TRUE(waitUntil([&] { return b.isNull(); }));
        if (route == Route::TitleBar) {
            EXPECT_TRUE(waitUntil([&] { return frame.isNull(); }));
            EXPECT_TRUE(a.isNull());
            // The sequence is strict: the write for "b" starts only after the one for "a" is done.
            EXPECT_EQ(gate.events, (QStringList{"flush a", "written a", "flush b", "written b"}));
        } else {
            EXPECT_FALSE(a.isNull());
            EXPECT_EQ(frame->pages(), QList<MacAppScene*>{a.data()});
            EXPECT_EQ(gate.events, (QStringList{"flush b", "written b"}));
            // The first two routes leave "a" open, so its frame is cleared away before the next
            // round opens new tabs.
            delete frame.data();
        }
    }
}

TEST_F(MainWindowClosingTest, APageWhoseSidecarFailsStaysOpenAndSoDoesItsFrame) {
    auto [a, b] = twoTabs();
    QPointer<MainWindowFrame> frame = b->frame();
    gate.succeed = false;
    // Starts as true so that the false expected below can only come from the coroutine having
    // finished.
    bool closed = true;
    [&]() -> QCoro::Task<> { closed = co_await saveAndCloseMainWindow(b); }();
    processEvents();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(b.isNull());

    frame->close();
    processEvents();
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(frame->pages().size(), 2);

    // Once the write succeeds the pages close, and the frame with the last one.
    gate.succeed = true;
    frame->close();
    EXPECT_TRUE(waitUntil([&] { return frame.isNull(); }));
}

TEST_F(MainWindowClosingTest, RepeatedRequestsDuringAWriteAreIgnored) {
    auto [a, b] = twoTabs();
    QPointer<MainWindowFrame> frame = b->frame();
    gate.open = false;
    QTest::keySequence(frame, QKeySequence::Close);
    QTest::keySequence(frame, QKeySequence::Close);
    Q_EMIT frame->tabs()->tabCloseRequested(frame->tabs()->indexOf(b));
    frame->close();  // closes "a" in turn; "b" is already on its way
    frame->close();
    processEvents();
    // Five requests lead to two writes, one for each page: the first three aim at "b", whose write
    // is already pending, and the two frame closes only add "a".
    EXPECT_EQ(gate.started, 2);
    EXPECT_EQ(gate.events, (QStringList{"flush b", "flush a"}));
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(gate.started, 2);
}

TEST_F(MainWindowClosingTest, CloseInAnotherWindowIsLeftToThatWindow) {
    QWidget* help = manager->openWindow(QStringLiteral("quillmarrow-help"));
    // False tells the caller that the window was not handled here, and no write may have started.
    EXPECT_FALSE(closeMainWindowTab(help));
    EXPECT_EQ(gate.started, 0);
}

namespace {

// Answers the question about kept edits with `answer`, counting it.
class KeptEditsDialogs final : public ShellDialogs {
public:
    // Construction puts this object in place of the real dialogs and destruction withdraws it, so
    // a local instance answers for the span of one test.
    KeptEditsDialogs() { setForTesting(this); }
    ~KeptEditsDialogs() override { setForTesting(nullptr); }
    bool confirmQuitAfterSaveFailure() override { return false; }
    UnsavedEditsAnswer askQuitWithUnsavedEdits(const QStringList&) override {
        ++asked;
        return answer;
    }
    bool confirmResetAll(const QString&) override { return false; }
    bool confirmColorizeModelRequired() override { return false; }
    UnsavedEditsAnswer answer = UnsavedEditsAnswer::cancel;
    int asked = 0;
};

}  // namespace

// Closing the last main window ends the program: edits kept from a failed save are
// named first, and the window stays unless the answer is to quit; a tab with
// another one beside it closes without the question.
TEST_F(MainWindowClosingTest, TheLastWindowAsksAboutKeptEditsBeforeItGoes) {
    KeptEditsDialogs dialogs;
    TempDir folder;
    const QString photo = folder.file(QStringLiteral("a.jpg"));  // gone: the retry leaves it kept
    // The store of kept edits is shared by the whole program; it is emptied here and again at the
    // end so that nothing leaks between tests.
    UnsavedEdits::shared().clearForTesting();
    UnsavedEdits::shared().keep(photo, EditSidecarDocument{}, ENOSPC);
    auto [a, b] = twoTabs();
    QPointer<MainWindowFrame> frame = b->frame();
    EXPECT_TRUE(QCoro::waitFor(saveAndCloseMainWindow(b)));
    EXPECT_EQ(dialogs.asked, 0);

    // Cancel has to come first: it leaves "a" open for the second round, whereas quitting anyway
    // closes it.
    for (const auto answer : {ShellDialogs::UnsavedEditsAnswer::cancel, ShellDialogs::UnsavedEditsAnswer::quitAnyway}) {
        dialogs.answer = answer;
        const bool closed = QCoro::waitFor(saveAndCloseMainWindow(a));
        EXPECT_EQ(closed, answer == ShellDialogs::UnsavedEditsAnswer::quitAnyway);
    }
    EXPECT_EQ(dialogs.asked, 2);
    EXPECT_TRUE(waitUntil([&] { return frame.isNull(); }));
    UnsavedEdits::shared().clearForTesting();
}
