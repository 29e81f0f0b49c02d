#include "App/AppShell.h"

#include "App/MacWorkspaceRegistry.h"
#include "App/SceneManager.h"
#include "App/ShortcutMonitor.h"
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// A start in a process of its own: the shared LUT store is made once per process.
const test::Helper startHelper("app-start", [](const QStringList&) {
    AppShell::start();
    const bool started = test::waitUntil(
        [] { return UserDefaults::standard().integer(QStringLiteral("quillmarrow.review.launchCount")) == 1; });
    // The shared LUT store made its folder when it was created.
    const bool lutStore = QDir(AppPaths::lutsDirectory() + QStringLiteral("/files")).exists();
    AppShell::stop();
    return started && lutStore ? 0 : 1;
});

}  // namespace

TEST(AppShell, StartOpensOneActiveMainWindowAndRunsTheStartUpTask) {
    test::IsolatedEnvironment environment;
    test::TempDir dir;
    const QString photo = dir.file(QStringLiteral("IMG_0042.jpg"));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AppShell::start({dir.file(QStringLiteral("x.pdf")), photo});
    AppShell::start();  // a second call does nothing
    SceneManager* scenes = AppShell::sceneManager();
    ASSERT_NE(scenes, nullptr);
    ASSERT_EQ(scenes->mainFrames().size(), 1);
    const QList<MacAppScene*> pages = scenes->mainFrames().front()->pages();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_FALSE(pages.front()->isBlank());
    EXPECT_EQ(MacWorkspaceRegistry::liveWorkspaces(), QList<MacWorkspaceModel*>{pages.front()->workspace()});
    EXPECT_EQ(MacWorkspaceRegistry::activeWorkspace(), pages.front()->workspace());
    EXPECT_EQ(pages.front()->workspace()->selectedImageURL(), photo);  // the launch's photo
    EXPECT_NE(shortcutMonitor(), nullptr);

    const QString launches = QStringLiteral("quillmarrow.review.launchCount");
    EXPECT_TRUE(test::waitUntil([&] { return environment.defaults().integer(launches) == 1; }));
    EXPECT_EQ(test::runHelpers(QStringLiteral("app-start"), {{}}), std::vector<int>{0});

    AppShell::stop();
    test::processEvents();
    EXPECT_TRUE(MacWorkspaceRegistry::liveWorkspaces().isEmpty());
    removeShortcutMonitorForTesting();  // the other tests of this process start without it
}
