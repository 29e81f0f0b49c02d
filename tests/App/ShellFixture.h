#pragma once
#include "App/MacAppScene.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/MainWindowFrame.h"
#include "App/SceneManager.h"
#include "App/SidecarFlush.h"
#include "Editor/UnsavedEdits.h"
#include "Library/MacWorkspaceModel.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quill::test {

// A small grey picture to open in an editor page.
inline QImage greyImage() {
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(Qt::gray);
    return image;
}

// A sidecar flush that waits until the test opens it, and records what happened
// in which order ("flush <n>" when it starts, "written <n>" when it ends).
class FlushGate : public QObject {
    Q_OBJECT
public:
    FlushGate() {
        setSidecarFlushForTesting([this](std::shared_ptr<MacWorkspaceModel> workspace) -> QCoro::Task<bool> {
            const QString name = workspace->objectName();
            events.append(QStringLiteral("flush ") + name);
            ++started;
            if (!open) co_await qCoro(this, &FlushGate::opened);
            events.append(QStringLiteral("written ") + name);
            co_return succeed;
        });
    }
    ~FlushGate() override { setSidecarFlushForTesting({}); }
    void release() {
        open = true;
        Q_EMIT opened();
    }

    bool open = true;
    bool succeed = true;
    int started = 0;
    QStringList events;

Q_SIGNALS:
    void opened();
};

// Each test's own settings, folders and windows.
class ShellTest : public ::testing::Test {
protected:
    // Edits kept from another test's failed save are not this test's.
    ShellTest() { UnsavedEdits::shared().clearForTesting(); }
    void TearDown() override {
        manager.reset();
        processEvents();
        // A task a test started (a trash, an export) may still hold its window's
        // workspace; the next test must not find it as the active one.
        EXPECT_TRUE(waitUntil([] { return !MacWorkspaceRegistry::activeWorkspace(); }));
    }
    // Opens a main window and waits until its frame is the active window.
    MacAppScene* openMain() {
        MacAppScene* page = manager->openMainWindow();
        waitUntil([&] { return QApplication::activeWindow() == page->window(); });
        return page;
    }
    static void waitActive(QWidget* window) {
        waitUntil([&] { return QApplication::activeWindow() == window; });
    }

    IsolatedEnvironment environment;
    std::unique_ptr<SceneManager> manager = std::make_unique<SceneManager>();
};

}  // namespace quill::test
