/*
 * Drives the one shared tool window through its static calls and checks what carries over between
 * presentations: frame, close callback and content. Since the window outlives each test, the
 * fixture resets that state before a test and dismisses the window after it. Tests present through
 * a helper that waits for the window to become active, which the key and focus checks need. The
 * counting callbacks refer to locals of the test, so the window has to be closed before those
 * locals go away.
 */
#include "Views/Tools/ToolPluginHostWindow.h"

#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/AppearancePreference.h"
#include "Views/Shell/WindowFrames.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

using namespace quill;

namespace {

// The shared window lives for the whole program: each test starts with it hidden,
// no close callback and no saved frame.
class ToolPluginHostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (ToolPluginHostWindow::window()) ToolPluginHostWindow::window()->hide();
        // Presenting with no callback replaces whatever callback an earlier test left. It also
        // creates the window if needed, so the hide after it needs no null check.
        ToolPluginHostWindow::present(QStringLiteral("reset"), nullptr, nullptr, nullptr);
        ToolPluginHostWindow::window()->hide();
        ToolPluginHostWindow::setMainWindowProvider(nullptr);
        env_ = std::make_unique<test::IsolatedEnvironment>();
    }
    void TearDown() override {
        // The provider goes first, since it may return a widget local to the test, which is gone
        // by now. env_ goes last, so the dismissal still runs inside it.
        ToolPluginHostWindow::setMainWindowProvider(nullptr);
        ToolPluginHostWindow::dismiss();
        env_.reset();
    }
    // The waits use fatal assertions, which leave only this helper: after a failed wait the
    // calling test carries on.
    static void present(const QString& title, QWidget* parent, std::function<void()> onClose,
                        QWidget* content = nullptr) {
        ToolPluginHostWindow::present(title, parent, std::move(onClose), content ? content : new QLabel(title));
        QWidget* w = ToolPluginHostWindow::window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    std::unique_ptr<test::IsolatedEnvironment> env_;
};

}  // namespace

TEST_F(ToolPluginHostWindowTest, FirstPresentationCentresOnTheParentAndMakesTheWindowKey) {
    QWidget parent;
    parent.setGeometry(0, 0, 700, 560);
    parent.show();
    int closed = 0;
    present(QStringLiteral("Multiple Exposure"), &parent, [&] { ++closed; });
    QWidget* w = ToolPluginHostWindow::window();
    const QRectF expected = defaultToolWindowFrame(QRectF(parent.geometry()), QRectF(parent.screen()->availableGeometry()),
                                                   currentScreens());
    // (The offscreen platform may nudge a window by its 2-point frame margin.)
    EXPECT_EQ(w->size(), expected.size().toSize());
    // 2 points in x plus 2 in y give the Manhattan length of 4 allowed here.
    EXPECT_LE((w->geometry().center() - expected.center().toPoint()).manhattanLength(), 4);
    EXPECT_EQ(w->windowTitle(), "Multiple Exposure");
    EXPECT_EQ(QApplication::activeWindow(), w);

    // New content while on show: the old callback once, the same window, the frame
    // set again from the saved one.
    QPointer<QWidget> firstContent = ToolPluginHostWindow::content();
    w->setGeometry(20, 30, 780, 530);
    int closedSecond = 0;
    present(QStringLiteral("Second"), &parent, [&] { ++closedSecond; });
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ToolPluginHostWindow::window(), w);
    EXPECT_EQ(w->size(), QSize(780, 530));
    test::processEvents();
    // Plain event processing may not deliver deferred deletions, so they are sent explicitly; the
    // QPointer turns null once the old content is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstContent.isNull());

    ToolPluginHostWindow::dismiss();
    ToolPluginHostWindow::dismiss();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(closedSecond, 1);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ToolPluginHostWindowTest, EscapeDismissesOnlyTheToolWindowAndFocusMovesOn) {
    QWidget main;
    main.setObjectName("main");
    main.setGeometry(0, 0, 400, 300);
    main.show();
    int closed = 0;
    present(QStringLiteral("Tool"), &main, [&] { ++closed; });
    QWidget* w = ToolPluginHostWindow::window();

    QTest::keyClick(ToolPluginHostWindow::content(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));

    // Escape in another window passes on to it.
    struct EscapeCounter : QWidget {
        int escapes = 0;
        // The comparison adds 1 for Escape and 0 for other keys; were the key swallowed before it
        // reached this window, the count would stay 0.
        void keyPressEvent(QKeyEvent* e) override { escapes += e->key() == Qt::Key_Escape; }
    } other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(other.escapes, 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(ToolPluginHostWindowTest, CloseButtonRunsTheCallbackHidesAndNeverDestroys) {
    int closed = 0;
    present(QStringLiteral("Tool"), nullptr, [&] { ++closed; });
    // A QPointer turns null when its widget is destroyed, which tells hidden from deleted.
    QPointer<QWidget> w = ToolPluginHostWindow::window();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(w->isVisible());  // only hidden, never deleted
    test::processEvents();
    EXPECT_FALSE(w.isNull());

    // With no other window visible, the main frame is brought forward.
    QWidget main;
    ToolPluginHostWindow::setMainWindowProvider([&] { return &main; });
    present(QStringLiteral("Tool"), nullptr, [&] { ++closed; });
    ASSERT_EQ(w->actions().size(), 1);
    EXPECT_EQ(w->actions().first()->shortcut(), QKeySequence(QKeySequence::Close));
    w->actions().first()->trigger();  // the close command (Ctrl+W) closes too
    EXPECT_EQ(closed, 2);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return main.isVisible(); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    // The provider captures main by reference, so it is cleared before main goes out of scope.
    ToolPluginHostWindow::setMainWindowProvider(nullptr);
}

TEST_F(ToolPluginHostWindowTest, CloseInFullScreenHidesAfterLeavingItAndSavesTheNormalFrame) {
    int closed = 0;
    present(QStringLiteral("Tool"), nullptr, [&] { ++closed; });
    QWidget* w = ToolPluginHostWindow::window();
    w->setGeometry(10, 20, 770, 525);
    const QRect normal = w->geometry();
    w->setWindowState(Qt::WindowFullScreen);
    test::processEvents();
    ASSERT_TRUE(w->windowState() & Qt::WindowFullScreen);

    // The close button runs the callback at once; leaving full screen then hides the window.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(closed, 1);
    // The close event was refused so that the window can leave full screen first; the hide comes
    // later and has to be waited for.
    EXPECT_TRUE(test::waitUntil([&] { return !w->isVisible(); }));
    EXPECT_FALSE(ToolPluginHostWindow::isClosingAfterFullScreen());
    // The frame from before full screen is the one saved, not the full-screen one.
    EXPECT_EQ(savedToolWindowFrame(), QRectF(normal));
    EXPECT_EQ(closed, 1);
}

TEST_F(ToolPluginHostWindowTest, AppearanceIsReadAtEachPresentation) {
    for (const char* raw : {"dark", "light", "other"}) {
        UserDefaults::standard().set(QString::fromLatin1(kAppearanceKey), QString::fromLatin1(raw));
        present(QStringLiteral("Tool"), nullptr, nullptr);
        QWidget* w = ToolPluginHostWindow::window();
        // raw is compared as a std::string, since == on char pointers would compare addresses.
        // "other" matches neither name and expects the application's own palette.
        const QPalette expected = std::string(raw) == "dark"    ? AppTheme::palette(true)
                                  : std::string(raw) == "light" ? AppTheme::palette(false)
                                                                : QApplication::palette();
        EXPECT_EQ(w->palette().color(QPalette::Window), expected.color(QPalette::Window)) << raw;
        EXPECT_EQ(ToolPluginHostWindow::content()->palette().color(QPalette::Window),
                  expected.color(QPalette::Window))
            << raw;
    }
}
